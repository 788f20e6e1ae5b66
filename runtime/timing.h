// The console clock: time moves only at safe points, by one step of 2000 CPU
// cycles (33.8688 MHz); every 564480 cycles the vertical blank comes. The root
// counters count along, and pending interrupts are delivered into the game's
// own handlers at each safe point.
#pragma once

#include <cstdint>

#include "runtime/cpu_context.h"

constexpr uint32_t kCyclesPerStep = 2000;
constexpr uint64_t kCyclesPerFrame = 564480;
constexpr uint32_t kCyclesPerHblank = 2146;

// Shared with the plugin by address: the SDK's loop helpers count into
// rt_loop_cycles and run a safe point each time rt_loop_step is reached.
extern uint32_t rt_loop_cycles;
extern uint32_t rt_loop_step;
extern uint32_t rt_cpu_speed;

// Called at every vertical blank when set; reset leaves it alone.
extern void (*rt_frame_hook)(void);

// One step of the console, then interrupt delivery.
void rt_safe_point();
// The context that delivery and the hook work on.
void rt_set_context(CPUContext* ctx);
// Speed factor 1 to 8 (anything else gives 1): more loop cycles per safe point.
void rt_set_cpu_speed(int n);
// Cycles since the last reset.
uint64_t rt_cycles();
// Called by io_reset.
void timing_reset();

// Root counter registers, 0x1F801100 + 16 * n: +0 count, +4 mode, +8 target.
constexpr uint32_t kTimerFirst = 0x1F801100;
constexpr uint32_t kTimerLast = 0x1F80112C;
uint32_t timer_read(uint32_t addr);
void timer_write(uint32_t addr, uint32_t value);

// BIOS event slots, interrupt-handler chains and the exception-return hook:
// the records the BIOS services keep and interrupt delivery walks.
struct EventSlot {
    uint32_t event_class;
    uint32_t spec;
    uint32_t mode;     // kEventCallbackMode, or ready mode
    uint32_t handler;  // game address of the callback; 0 = none
    int32_t status;    // kEventFree, kEventDisabled, kEventEnabled, kEventReady
    int32_t callback_pending;
};

constexpr int kEventSlots = 32;
constexpr uint32_t kEventCallbackMode = 0x1000;
constexpr int32_t kEventFree = 0, kEventDisabled = 1, kEventEnabled = 2, kEventReady = 4;
constexpr uint32_t kEventClassTimer0 = 0xF2000000;  // root counter n: + n
constexpr uint32_t kEventClassVblank = 0xF2000003;
constexpr int kChains = 4;
constexpr int kChainNodeLimit = 64;

EventSlot* timing_events();
// Fires one slot: only an enabled slot fires; it gets a pending callback in
// callback mode (with a handler), otherwise it becomes ready. This is the only
// way a callback becomes pending, which the idle safe point relies on.
void event_fire(EventSlot* slot);
// Heads of the four interrupt-handler chains (priority 0-3), game addresses.
uint32_t* timing_queue();
// Game address of the hook's register buffer; 0 = no hook.
void timing_set_hook_buf(uint32_t buf);
uint32_t timing_hook_buf();
// Leaves the hook's game code back into the delivery, when inside the hook.
// Answers 0 when not inside the hook (nothing happens then).
int timing_return_from_exception();
