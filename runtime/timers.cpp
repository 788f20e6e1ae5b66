#include "runtime/timers.h"

#include <algorithm>
#include <array>

#include "runtime/clock.h"
#include "runtime/irq_lines.h"
#include "sdk/include/psx_runtime.h"

namespace {

// Mode register bits.
constexpr uint32_t kModeWritable = 0x3FF;
constexpr uint32_t kModeResetAtTarget = 1u << 3;
constexpr uint32_t kModeIrqAtTarget = 1u << 4;
constexpr uint32_t kModeIrqAtMax = 1u << 5;
constexpr uint32_t kModeRepeat = 1u << 6;
constexpr uint32_t kModeHblankSource = 1u << 8;  // counter 1
constexpr uint32_t kModeDiv8Source = 1u << 9;    // counter 2
constexpr int kModeSourceShift = 8;              // bits 8-9: 1 or 3 is counter 0's dot clock
constexpr uint32_t kModeAlwaysSet = 1u << 10;
constexpr uint32_t kReachedTarget = 0x800;
constexpr uint32_t kReachedMax = 0x1000;

constexpr uint64_t kCpuHz = 33868800;
constexpr TimerRate kCpuRate = kTimerCpuRate;

using Rate = TimerRate;
using RootCounter = TimerCounter;

bool counts_dots(int n, const RootCounter& t) {
    const uint32_t source = (t.mode >> kModeSourceShift) & 3;
    return n == 0 && (source == 1 || source == 3);
}

Rate rate_of(int n, const RootCounter& t) {
    if (counts_dots(n, t)) return g_timers.dot;
    if (n == 1 && (t.mode & kModeHblankSource)) return {1, kCyclesPerHblank};
    if (n == 2 && (t.mode & kModeDiv8Source)) return {1, 8};
    return kCpuRate;
}

// Counter value before wrapping, in its source units, at cycle c.
uint64_t units(int n, const RootCounter& t, uint64_t c) {
    const uint64_t d = c - t.base_cycles;
    const Rate r = rate_of(n, t);
    if (r.num == 1) return r.den == 1 ? d : d / r.den;
    return static_cast<uint64_t>(static_cast<unsigned __int128>(d) * r.num / r.den);
}

// Cycles from the base until the counter has counted u units.
uint64_t cycles_for(int n, const RootCounter& t, uint64_t u) {
    const Rate r = rate_of(n, t);
    if (r.num == 1) return u * r.den;
    return static_cast<uint64_t>((static_cast<unsigned __int128>(u) * r.den + r.num - 1) / r.num);
}

// The first value above v that is congruent to r modulo p and at least r.
uint64_t next_value(uint64_t v, uint64_t r, uint64_t p) { return v < r ? r : r + ((v - r) / p + 1) * p; }

uint32_t counter_value(int n, const RootCounter& t) {
    const uint64_t v = t.base_count + units(n, t, rt_cycles());
    if (t.mode & kModeResetAtTarget) return static_cast<uint32_t>(v % (uint64_t(t.target) + 1));
    return static_cast<uint32_t>(v & 0xFFFF);
}

// Whether some v in (a, b] is congruent to r modulo p and at least r.
bool passes(uint64_t a, uint64_t b, uint64_t r, uint64_t p) {
    if (b < r) return false;
    if (a < r) return true;
    if (p == 0x10000) return ((b - r) >> 16) != ((a - r) >> 16);  // the common case, without a division
    return (b - r) / p != (a - r) / p;
}

void update_counter(int n, uint64_t step_start, uint64_t step_end) {
    RootCounter& t = g_timers.counters[n];
    if (step_end < t.quiet_until) return;
    const uint64_t from = units(n, t, step_start);
    const uint64_t to = units(n, t, step_end);
    if (n != 0 && from == to) return;
    const uint64_t a = t.base_count + from;
    const uint64_t b = t.base_count + to;
    const bool reset_at_target = t.mode & kModeResetAtTarget;
    const bool hit_target = passes(a, b, t.target, reset_at_target ? uint64_t(t.target) + 1 : 0x10000);
    const bool max_counts = !reset_at_target || t.target == 0xFFFF;
    const bool hit_max = max_counts && passes(a, b, 0xFFFF, 0x10000);
    // The next value that could hit, and the cycle its source unit begins.
    uint64_t next = next_value(b, t.target, reset_at_target ? uint64_t(t.target) + 1 : 0x10000);
    if (max_counts) next = std::min(next, next_value(b, 0xFFFF, 0x10000));
    t.quiet_until = t.base_cycles + cycles_for(n, t, next - t.base_count);
    if (hit_target) t.reached |= kReachedTarget;
    if (hit_max) t.reached |= kReachedMax;
    if ((hit_target && (t.mode & kModeIrqAtTarget)) || (hit_max && (t.mode & kModeIrqAtMax))) {
        // One-shot counters interrupt once per mode write.
        if ((t.mode & kModeRepeat) || !t.fired) {
            t.fired = 1;
            irq_line_raise(kIrqTimer0 + n);
        }
    }
}

}  // namespace

void timers_reset() { g_timers = TimersState{}; }

void timers_set_dot_clock(uint32_t video_hz, uint32_t divider) {
    const Rate dot{video_hz, kCpuHz * divider};
    if (dot == g_timers.dot) return;
    // Counter 0 goes on from the count it reached, at the new rate from now on.
    RootCounter& t = g_timers.counters[0];
    if (counts_dots(0, t)) {
        const uint64_t now = rt_cycles();
        const uint64_t v = t.base_count + units(0, t, now);
        const uint64_t period = (t.mode & kModeResetAtTarget) ? uint64_t(t.target) + 1 : 0x10000;
        t.base_count = static_cast<uint32_t>(v % period);
        t.base_cycles = now;
        t.quiet_until = 0;
    }
    g_timers.dot = dot;
}

void timers_update() {
    const uint64_t end = rt_cycles();
    for (int n = 0; n < 3; ++n) update_counter(n, end - kCyclesPerStep, end);
}

uint32_t timer_read(uint32_t addr) {
    const int n = static_cast<int>((addr >> 4) & 3);
    if (n > 2) return 0;
    RootCounter& t = g_timers.counters[n];
    switch (addr & 0xC) {
    case 0x0: rt_safe_point(); return counter_value(n, t);
    case 0x4: {
        const uint32_t v = t.mode | t.reached | kModeAlwaysSet;
        t.reached = 0;
        return v;
    }
    case 0x8: return t.target;
    default: return 0;
    }
}

void timer_write(uint32_t addr, uint32_t value) {
    const int n = static_cast<int>((addr >> 4) & 3);
    if (n > 2) return;
    RootCounter& t = g_timers.counters[n];
    switch (addr & 0xC) {
    case 0x0:
        t.base_count = value & 0xFFFF;
        t.base_cycles = rt_cycles();
        t.quiet_until = 0;
        break;
    case 0x4:
        t.mode = value & kModeWritable;
        t.base_count = 0;
        t.reached = 0;
        t.base_cycles = rt_cycles();
        t.fired = 0;
        t.quiet_until = 0;
        break;
    case 0x8:
        t.target = value & 0xFFFF;
        t.quiet_until = 0;
        break;
    default: break;
    }
}
