#include "runtime/timing.h"

uint32_t rt_loop_cycles = 0;
uint32_t rt_loop_step = kCyclesPerStep;
uint32_t rt_cpu_speed = 1;
void (*rt_frame_hook)(void) = nullptr;

namespace {

uint64_t s_cycles = 0;
uint64_t s_next_vblank = kCyclesPerFrame;
CPUContext* s_ctx = nullptr;
uint32_t s_in_irq = 0;

void advance() {
    s_cycles += kCyclesPerStep;
    // 564480 is no multiple of 2000: blanks fall 282 or 283 steps apart.
    while (s_cycles >= s_next_vblank) {
        s_next_vblank += kCyclesPerFrame;
        if (rt_frame_hook) rt_frame_hook();
    }
}

void deliver() {
    if (!s_ctx || s_in_irq) return;
}

}  // namespace

void rt_safe_point() {
    advance();
    deliver();
}

void rt_set_context(CPUContext* ctx) { s_ctx = ctx; }

void rt_set_cpu_speed(int n) {
    if (n < 1 || n > 8) n = 1;
    rt_cpu_speed = static_cast<uint32_t>(n);
    rt_loop_step = kCyclesPerStep * static_cast<uint32_t>(n);
}

uint64_t rt_cycles() { return s_cycles; }

void timing_reset() {
    s_cycles = 0;
    s_next_vblank = kCyclesPerFrame;
    rt_loop_cycles = 0;
    s_in_irq = 0;
}
