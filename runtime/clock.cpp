/*
 * Keeps the cycle count that device events are timed by, the vertical blank schedule checked
 * against it, and the loop counters shared with the plugin.
 */
#include "runtime/clock.h"

uint32_t rt_loop_cycles = 0;
uint32_t rt_loop_step = kCyclesPerStep;
uint32_t rt_cpu_speed = 1;

namespace {

struct ClockState {
    uint64_t cycles = 0;
    uint64_t next_vblank = kCyclesPerFrame;
};

ClockState s_clock;

}  // namespace

uint64_t rt_cycles() { return s_clock.cycles; }

void rt_set_cpu_speed(int n) {
    if (n < 1 || n > 8) n = 1;
    rt_cpu_speed = static_cast<uint32_t>(n);
    rt_loop_step = kCyclesPerStep * static_cast<uint32_t>(n);
}

void clock_reset() {
    s_clock = ClockState{};
    rt_loop_cycles = 0;
}

void clock_step() { s_clock.cycles += kCyclesPerStep; }

uint64_t clock_next_vblank() { return s_clock.next_vblank; }

bool clock_take_vblank() {
    // 564480 is no multiple of 2000: blanks fall 282 or 283 steps apart.
    if (s_clock.cycles < s_clock.next_vblank) return false;
    // Added to the planned time, not the current one, so the step rounding never accumulates:
    // 564480, 1128960, 1693440.
    s_clock.next_vblank += kCyclesPerFrame;
    return true;
}
