/*
 * Keeps the console's cycle count in g_clock, which clock_step() advances and clock_take_vblank()
 * compares with the next blank's time.
 */
#include "runtime/clock.h"

uint32_t rt_loop_cycles = 0;
uint32_t rt_loop_step = kCyclesPerStep;
uint32_t rt_cpu_speed = 1;

uint64_t rt_cycles() { return g_clock.cycles; }

void rt_set_cpu_speed(int n) {
    if (n < 1 || n > 8) n = 1;
    rt_cpu_speed = static_cast<uint32_t>(n);
    rt_loop_step = kCyclesPerStep * static_cast<uint32_t>(n);
}

void clock_reset() {
    g_clock = ClockState{};
    rt_loop_cycles = 0;
}

void clock_step() { g_clock.cycles += kCyclesPerStep; }

uint64_t clock_next_vblank() { return g_clock.next_vblank; }

bool clock_take_vblank() {
    // 564480 is no multiple of 2000: blanks fall 282 or 283 steps apart.
    if (g_clock.cycles < g_clock.next_vblank) return false;
    // Adding to the old due time, not the current one, keeps step rounding from building up.
    g_clock.next_vblank += kCyclesPerFrame;
    return true;
}
