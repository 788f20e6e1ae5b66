// The console clock: time moves only at safe points, by one step of 2000 CPU
// cycles (33.8688 MHz), and every 564480 cycles the vertical blank comes.
#pragma once

#include <cstdint>

#include "runtime/cpu_context.h"

constexpr uint32_t kCyclesPerStep = 2000;
constexpr uint64_t kCyclesPerFrame = 564480;

// Shared with the plugin by address: the SDK's loop helpers count into
// rt_loop_cycles and run a safe point each time rt_loop_step is reached.
extern uint32_t rt_loop_cycles;
extern uint32_t rt_loop_step;
extern uint32_t rt_cpu_speed;

// Called at every vertical blank when set; reset leaves it alone.
extern void (*rt_frame_hook)(void);

// One step of the console, then interrupt delivery.
void rt_safe_point();
// The context that delivery works on.
void rt_set_context(CPUContext* ctx);
// Speed factor 1 to 8 (anything else gives 1): more loop cycles per safe point.
void rt_set_cpu_speed(int n);
// Cycles since the last reset.
uint64_t rt_cycles();
// Called by io_reset.
void timing_reset();
