// The console step and interrupt delivery: at every safe point (rt_safe_point,
// declared with the plugin contract) console time moves one step, the devices
// update in a fixed order, the vertical blank comes when due, and pending
// interrupts are delivered into the game's own handlers.
#pragma once

#include <cstdint>

#include "runtime/clock.h"
#include "sdk/include/psx_runtime.h"

// Called at every vertical blank when set; reset leaves it alone.
extern void (*rt_frame_hook)(void);

// The context that delivery and the hook work on.
void rt_set_context(CPUContext* ctx);
// No delivery under way; the context and the frame hook stay.
void timing_reset();

// Delivery's record; the console holds it.
struct DeliveryState {
    CPUContext* ctx = nullptr;
    bool in_irq = false;
};
extern DeliveryState& g_delivery;
