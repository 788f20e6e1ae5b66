#include "runtime/timing.h"

#include <csetjmp>
#include <cstring>

#include "runtime/dispatch.h"
#include "runtime/irq.h"
#include "runtime/memory.h"

uint32_t rt_loop_cycles = 0;
uint32_t rt_loop_step = kCyclesPerStep;
uint32_t rt_cpu_speed = 1;
void (*rt_frame_hook)(void) = nullptr;

namespace {

struct RootCounter {
    uint32_t mode;
    uint32_t target;
    uint64_t base_cycles;
    uint32_t base_count;
    uint32_t reached;
    uint32_t fired;
};

// Mode register bits.
constexpr uint32_t kModeResetAtTarget = 1u << 3;
constexpr uint32_t kModeIrqAtTarget = 1u << 4;
constexpr uint32_t kModeIrqAtMax = 1u << 5;
constexpr uint32_t kModeRepeat = 1u << 6;
constexpr uint32_t kModeHblankSource = 1u << 8;  // counter 1
constexpr uint32_t kModeDiv8Source = 1u << 9;    // counter 2
constexpr uint32_t kModeAlwaysSet = 1u << 10;
constexpr uint32_t kReachedTarget = 0x800;
constexpr uint32_t kReachedMax = 0x1000;

constexpr uint32_t kSrIec = 1u << 0;
constexpr uint32_t kSrIm2 = 1u << 10;
constexpr uint32_t kHandlerStack = 0x8000FF00;
constexpr int kRegV0 = 2, kRegS0 = 16, kRegGp = 28, kRegSp = 29, kRegFp = 30, kRegRa = 31;

uint64_t s_cycles = 0;
uint64_t s_next_vblank = kCyclesPerFrame;
CPUContext* s_ctx = nullptr;
uint32_t s_in_irq = 0;
uint32_t s_in_hook = 0;
std::jmp_buf s_hook_exit;
RootCounter s_timers[3];

EventSlot s_events[kEventSlots];
// Set whenever a callback may be pending: only event_fire sets one, so the
// idle safe point need not look at every slot.
bool s_maybe_callbacks = false;
uint32_t s_queue[kChains];
uint32_t s_hook_buf = 0;

// Counter value before wrapping, in its source units, at cycle c.
uint64_t units(int n, const RootCounter& t, uint64_t c) {
    const uint64_t d = c - t.base_cycles;
    if (n == 1 && (t.mode & kModeHblankSource)) return d / kCyclesPerHblank;
    if (n == 2 && (t.mode & kModeDiv8Source)) return d / 8;
    return d;
}

uint32_t counter_value(int n, const RootCounter& t) {
    const uint64_t v = t.base_count + units(n, t, s_cycles);
    if (t.mode & kModeResetAtTarget) return static_cast<uint32_t>(v % (uint64_t(t.target) + 1));
    return static_cast<uint32_t>(v & 0xFFFF);
}

void fire_class(uint32_t event_class, bool any_spec) {
    for (EventSlot& e : s_events)
        if (e.status == kEventEnabled && e.event_class == event_class && (any_spec || e.spec == 2)) event_fire(&e);
}

// Whether some v in (a, b] is congruent to r modulo p and at least r.
bool passes(uint64_t a, uint64_t b, uint64_t r, uint64_t p) {
    if (b < r) return false;
    if (a < r) return true;
    if (p == 0x10000) return ((b - r) >> 16) != ((a - r) >> 16);  // the common case, without a division
    return (b - r) / p != (a - r) / p;
}

void step_counter(int n) {
    RootCounter& t = s_timers[n];
    const uint64_t from = units(n, t, s_cycles);
    const uint64_t to = units(n, t, s_cycles + kCyclesPerStep);
    if (n != 0 && from == to) return;
    const uint64_t a = t.base_count + from;
    const uint64_t b = t.base_count + to;
    const bool reset_at_target = t.mode & kModeResetAtTarget;
    const bool hit_target = passes(a, b, t.target, reset_at_target ? uint64_t(t.target) + 1 : 0x10000);
    const bool hit_max = (!reset_at_target || t.target == 0xFFFF) && passes(a, b, 0xFFFF, 0x10000);
    if (hit_target) t.reached |= kReachedTarget;
    if (hit_max) t.reached |= kReachedMax;
    if ((hit_target && (t.mode & kModeIrqAtTarget)) || (hit_max && (t.mode & kModeIrqAtMax))) {
        // One-shot counters interrupt once per mode write.
        if ((t.mode & kModeRepeat) || !t.fired) {
            t.fired = 1;
            irq_raise(kIrqTimer0 + n);
            fire_class(kEventClassTimer0 + n, false);
        }
    }
}

void advance() {
    for (int n = 0; n < 3; ++n) step_counter(n);
    s_cycles += kCyclesPerStep;
    // 564480 is no multiple of 2000: blanks fall 282 or 283 steps apart.
    while (s_cycles >= s_next_vblank) {
        s_next_vblank += kCyclesPerFrame;
        irq_raise(kIrqVblank);
        fire_class(kEventClassVblank, true);
        if (rt_frame_hook) rt_frame_hook();
    }
}

void call_handler(uint32_t addr) {
    s_ctx->r[kRegSp] = kHandlerStack;
    s_ctx->r[kRegRa] = 0;
    rt_call_indirect(s_ctx, addr);
}

// The game's hook continues where its register save recorded, as if that save
// had returned 1. ReturnFromException comes back here by a non-local jump over
// game and runtime frames, none of which owns anything.
void run_hook() {
    const uint32_t b = s_hook_buf;
    s_ctx->r[kRegSp] = mem_read32(b + 4);
    s_ctx->r[kRegFp] = mem_read32(b + 8);
    for (int i = 0; i < 8; ++i) s_ctx->r[kRegS0 + i] = mem_read32(b + 12 + 4 * i);
    s_ctx->r[kRegGp] = mem_read32(b + 44);
    s_in_hook = 1;
    s_ctx->r[kRegRa] = 0;
    s_ctx->r[kRegV0] = 1;
    if (setjmp(s_hook_exit) == 0) rt_call_indirect(s_ctx, mem_read32(b));
    s_in_hook = 0;
}

void deliver() {
    if (!s_ctx || s_in_irq) return;
    const uint32_t sr = s_ctx->cop0[12];
    if ((sr & (kSrIec | kSrIm2)) != (kSrIec | kSrIm2)) return;
    const uint32_t lines = irq_pending();
    bool callbacks = false;
    if (s_maybe_callbacks) {
        for (const EventSlot& e : s_events) callbacks |= e.callback_pending != 0;
        s_maybe_callbacks = callbacks;
    }
    if (lines == 0 && !callbacks) return;

    s_in_irq = 1;
    irq_mark_raises();
    CPUContext saved;
    std::memcpy(&saved, s_ctx, sizeof saved);
    if (lines) {
        for (int p = 0; p < kChains; ++p) {
            uint32_t node = s_queue[p];
            for (int visited = 0; node != 0 && visited < kChainNodeLimit; ++visited) {
                const uint32_t next = mem_read32(node);
                const uint32_t handler = mem_read32(node + 4);
                const uint32_t verifier = mem_read32(node + 8);
                if (verifier) {
                    call_handler(verifier);
                    if (s_ctx->r[kRegV0] != 0 && handler) call_handler(handler);
                }
                node = next;
            }
        }
    }
    for (EventSlot& e : s_events) {
        if (e.callback_pending) {
            e.callback_pending = 0;
            call_handler(e.handler);
        }
    }
    if (lines && s_hook_buf) run_hook();
    // Only the lines served here: a line raised again while its handlers ran
    // stays pending for the next delivery, as does any other line.
    irq_write(kIStat, ~(lines & ~irq_raised_since_mark()));
    s_in_irq = 0;
    std::memcpy(s_ctx, &saved, sizeof saved);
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
    std::memset(s_events, 0, sizeof s_events);
    s_maybe_callbacks = false;
    rt_loop_cycles = 0;
    std::memset(s_queue, 0, sizeof s_queue);
    std::memset(s_timers, 0, sizeof s_timers);
    s_next_vblank = kCyclesPerFrame;
    s_in_irq = 0;
    s_hook_buf = 0;
    s_in_hook = 0;
}

uint32_t timer_read(uint32_t addr) {
    const int n = static_cast<int>((addr >> 4) & 3);
    if (n > 2) return 0;
    RootCounter& t = s_timers[n];
    switch (addr & 0xC) {
    case 0x0:
        rt_safe_point();
        return counter_value(n, t);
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
    RootCounter& t = s_timers[n];
    switch (addr & 0xC) {
    case 0x0:
        t.base_count = value & 0xFFFF;
        t.base_cycles = s_cycles;
        break;
    case 0x4:
        t.mode = value & 0x3FF;
        t.base_count = 0;
        t.reached = 0;
        t.base_cycles = s_cycles;
        t.fired = 0;
        break;
    case 0x8: t.target = value & 0xFFFF; break;
    default: break;
    }
}

EventSlot* timing_events() { return s_events; }

void event_fire(EventSlot* e) {
    if (e->status != kEventEnabled) return;
    if (e->mode == kEventCallbackMode) {
        if (e->handler) {
            e->callback_pending = 1;
            s_maybe_callbacks = true;
        }
    } else {
        e->status = kEventReady;
    }
}

uint32_t* timing_queue() { return s_queue; }

void timing_set_hook_buf(uint32_t buf) { s_hook_buf = buf; }

uint32_t timing_hook_buf() { return s_hook_buf; }

int timing_return_from_exception() {
    if (!s_in_hook) return 0;
    std::longjmp(s_hook_exit, 1);
}
