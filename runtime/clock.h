// Console time: cycles of the 33.8688 MHz CPU since the last reset, moved only by
// the console step, one step of 2000 cycles at a time; the vertical blank falls
// every 564480 cycles. Devices schedule their events by rt_cycles.
#pragma once

#include <cstdint>

constexpr uint32_t kCyclesPerStep = 2000;
constexpr uint64_t kCyclesPerFrame = 564480;
constexpr uint32_t kCyclesPerHblank = 2146;

// Shared with the plugin by address: the SDK's loop helpers count into
// rt_loop_cycles and run a safe point each time rt_loop_step is reached.
extern uint32_t rt_loop_cycles;
extern uint32_t rt_loop_step;
extern uint32_t rt_cpu_speed;

// Cycles since the last reset.
uint64_t rt_cycles();
// Speed factor 1 to 8 (anything else gives 1): more loop cycles per safe point.
void rt_set_cpu_speed(int n);

// Time 0, the first vertical blank one frame ahead, no loop cycles counted; the
// speed factor stays.
void clock_reset();
// Moves time on by one step.
void clock_step();
// The cycle of the next vertical blank.
uint64_t clock_next_vblank();
// True once for every vertical blank time has reached, which it then schedules
// one frame further.
bool clock_take_vblank();

// Console time's record; the console holds it.
struct ClockState {
    uint64_t cycles = 0;
    uint64_t next_vblank = kCyclesPerFrame;
};
extern ClockState& g_clock;
