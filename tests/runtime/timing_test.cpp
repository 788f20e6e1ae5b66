#include "runtime/timing.h"

#include <gtest/gtest.h>

#include "common/mips_regs.h"
#include "gpu/gpu.h"
#include "runtime/console.h"
#include "runtime/events.h"
#include "runtime/irq.h"
#include "runtime/memory.h"
#include "runtime/timers.h"
#include "tests/common/child.h"

namespace {

int s_hook_calls = 0;
void count_hook() { ++s_hook_calls; }

class ClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        console_fresh();
        ctx_ = CPUContext{};
        rt_set_context(&ctx_);
        s_hook_calls = 0;
        rt_frame_hook = count_hook;
    }
    void TearDown() override {
        rt_frame_hook = nullptr;
        rt_set_context(nullptr);
    }
    CPUContext ctx_{};
};

TEST_F(ClockTest, FirstVerticalBlankComesAtThe283rdSafePoint) {
    for (int i = 0; i < 282; ++i) rt_safe_point();
    EXPECT_EQ(irq_read(kIStat) & 1, 0u);
    EXPECT_EQ(s_hook_calls, 0);
    rt_safe_point();
    EXPECT_EQ(irq_read(kIStat) & 1, 1u);
    EXPECT_EQ(s_hook_calls, 1);
    EXPECT_EQ(rt_cycles(), 283u * 2000u);
    // 282 or 283 steps apart: 60 frames take 16934.4 steps.
    for (int i = 0; i < 16934 - 283; ++i) rt_safe_point();
    EXPECT_EQ(s_hook_calls, 59);
    rt_safe_point();
    EXPECT_EQ(s_hook_calls, 60);
    mem_reset();  // the clock starts again, the hook stays
    EXPECT_EQ(rt_cycles(), 0u);
    EXPECT_EQ(rt_frame_hook, count_hook);
}

TEST_F(ClockTest, SpeedFactorChangesOnlyTheLoopStep) {
    struct Case {
        int n;
        uint32_t speed, step;
    };
    for (const Case& c : {Case{0, 1, 2000}, Case{9, 1, 2000}, Case{4, 4, 8000}, Case{8, 8, 16000}, Case{-3, 1, 2000}}) {
        rt_set_cpu_speed(c.n);
        EXPECT_EQ(rt_cpu_speed, c.speed) << c.n;
        EXPECT_EQ(rt_loop_step, c.step) << c.n;
    }
    rt_set_cpu_speed(4);
    rt_safe_point();
    EXPECT_EQ(rt_cycles(), 2000u);
    rt_loop_cycles = 77;
    mem_reset();
    EXPECT_EQ(rt_loop_cycles, 0u);
    EXPECT_EQ(rt_loop_step, 8000u);  // reset keeps the factor
    rt_set_cpu_speed(1);
}

TEST_F(ClockTest, RootCounterTargetsModesAndLines) {
    // Counter 0 reset at target 999 with repeat: two passes per step, one line.
    timer_write(0x1F801108, 999);
    timer_write(0x1F801104, 0x58);
    for (int i = 0; i < 3; ++i) {
        irq_write(kIStat, 0);
        rt_safe_point();
        EXPECT_EQ(irq_read(kIStat), 1u << 4);
    }
    // Without repeat: once after the mode write.
    timer_write(0x1F801104, 0x18);
    irq_write(kIStat, 0);
    rt_safe_point();
    EXPECT_EQ(irq_read(kIStat), 1u << 4);
    irq_write(kIStat, 0);
    rt_safe_point();
    EXPECT_EQ(irq_read(kIStat), 0u);
    // Reading the mode answers bit 10 and the sticky flags, then clears them.
    EXPECT_EQ(timer_read(0x1F801104), 0x18u | 0x800u | 0x400u);
    EXPECT_EQ(timer_read(0x1F801104), 0x18u | 0x400u);
    // Interrupt at 0xFFFF: the first step whose values pass 65535 is the 33rd.
    timer_write(0x1F801104, 0x60);
    irq_write(kIStat, 0);
    for (int i = 0; i < 32; ++i) rt_safe_point();
    EXPECT_EQ(irq_read(kIStat), 0u);
    rt_safe_point();
    EXPECT_EQ(irq_read(kIStat), 1u << 4);
    EXPECT_EQ(timer_read(0x1F801104) & 0x1000, 0x1000u);
    EXPECT_EQ(timer_read(0x1F801104) & 0x1000, 0u);
    // Count write, then a count read after its own safe point.
    timer_write(0x1F801104, 0);
    timer_write(0x1F801100, 0x1234);
    EXPECT_EQ(timer_read(0x1F801100), 0x1234u + 2000u);
    // Counter 0 with source 2 still counts cycles (sources 1 and 3 are the dot
    // clock); counter 1 with bit 8, hblanks.
    timer_write(0x1F801104, 0x200);
    timer_write(0x1F801114, 0x100);
    timer_write(0x1F801124, 0x200);
    for (int i = 0; i < 3; ++i) rt_safe_point();  // 6000 cycles
    EXPECT_EQ(timer_read(0x1F801110), 8000u / 2146u);
    EXPECT_EQ(timer_read(0x1F801120), 10000u / 8u);
    EXPECT_EQ(timer_read(0x1F801100), 12000u);
    EXPECT_EQ(timer_read(0x1F80110C), 0u);
    EXPECT_EQ(timer_read(0x1F801108), 999u);
}

TEST_F(ClockTest, CounterZeroCountsTheDotClockOfTheDisplayWidth) {
    // Over 50 steps (100000 cycles): the video clock over the width's divider,
    // 53.693175 MHz NTSC and 53.203425 MHz PAL, against 33.8688 MHz.
    const struct {
        uint32_t display_mode, source;
        uint32_t dots;
    } cases[] = {
        {0x00, 0x100, 100000ull * 53693175 / (33868800ull * 10)},  // 256 wide
        {0x01, 0x100, 100000ull * 53693175 / (33868800ull * 8)},   // 320
        {0x02, 0x100, 100000ull * 53693175 / (33868800ull * 5)},   // 512
        {0x03, 0x100, 100000ull * 53693175 / (33868800ull * 4)},   // 640
        {0x40, 0x100, 100000ull * 53693175 / (33868800ull * 7)},   // 368
        {0x41, 0x300, 100000ull * 53693175 / (33868800ull * 7)},   // 368 whatever bits 0-1; source 3
        {0x09, 0x300, 100000ull * 53203425 / (33868800ull * 8)},   // 320 PAL
        {0x01, 0x200, 100000},                                     // source 2: the CPU clock
        {0x01, 0x000, 100000},
    };
    for (const auto& c : cases) {
        SetUp();
        gpu_gp1_write(0x08000000 | c.display_mode);
        timer_write(0x1F801104, c.source);
        for (int i = 0; i < 49; ++i) rt_safe_point();
        EXPECT_EQ(timer_read(0x1F801100), c.dots & 0xFFFF) << std::hex << c.display_mode << " " << c.source;
    }
    // A new width counts on from the count reached.
    gpu_gp1_write(0x08000001);
    timer_write(0x1F801104, 0x100);
    for (int i = 0; i < 25; ++i) rt_safe_point();
    gpu_gp1_write(0x08000003);
    for (int i = 0; i < 24; ++i) rt_safe_point();
    EXPECT_EQ(timer_read(0x1F801100),
              50000ull * 53693175 / (33868800ull * 8) + 50000ull * 53693175 / (33868800ull * 4));
    // A target in dots: 320 wide, reset at 999 with its interrupt, passed once
    // in every 5047 cycles or so.
    gpu_gp1_write(0x08000001);
    timer_write(0x1F801108, 999);
    timer_write(0x1F801104, 0x158);
    int lines = 0;
    for (int i = 0; i < 1000; ++i) {
        irq_write(kIStat, 0);
        rt_safe_point();
        lines += (irq_read(kIStat) >> 4) & 1;
    }
    EXPECT_EQ(lines, static_cast<int>(2000000ull * 53693175 / (33868800ull * 8) / 1000));
}

// Game code called by delivery: BIOS vectors stand in for handlers, so every
// call shows on standard output (B0:3D prints a0 and answers it in v0).
// The root counters stepped one console step at a time with nothing skipped,
// straight from the rules: the counters' own bookkeeping may skip quiet steps,
// and must still agree with this on every flag and every interrupt.
struct ModelCounter {
    uint32_t mode = 0, target = 0;
    uint64_t base_count = 0;
    uint32_t reached = 0, fired = 0;
    uint64_t base_cycles = 0;
};

struct CounterModel {
    ModelCounter c[3];
    uint64_t cycles = 0;
    uint32_t lines = 0;
    uint64_t dot_divider = 10;  // the display's width: 256 after reset

    bool dots(int n, const ModelCounter& t) const {
        return n == 0 && (((t.mode >> 8) & 3) == 1 || ((t.mode >> 8) & 3) == 3);
    }
    // The counter's value before wrapping at cycle c.
    uint64_t value(int n, const ModelCounter& t, uint64_t c) const {
        const uint64_t d = c - t.base_cycles;
        if (dots(n, t)) return t.base_count + d * 53693175 / (33868800 * dot_divider);
        if (n == 1 && (t.mode & 0x100)) return t.base_count + d / 2146;
        if (n == 2 && (t.mode & 0x200)) return t.base_count + d / 8;
        return t.base_count + d;
    }
    // A new display width: counter 0 counts on from the value it reads.
    void width(uint64_t divider) {
        ModelCounter& t = c[0];
        if (divider != dot_divider && dots(0, t)) {
            const uint64_t v = value(0, t, cycles);
            t.base_count = (t.mode & 8) ? v % (t.target + 1ull) : v & 0xFFFF;
            t.base_cycles = cycles;
        }
        dot_divider = divider;
    }
    static bool any_in(uint64_t a, uint64_t b, uint64_t r, uint64_t p) {
        for (uint64_t v = a + 1; v <= b; ++v)
            if (v >= r && (v - r) % p == 0) return true;
        return false;
    }
    void step() {
        for (int n = 0; n < 3; ++n) {
            ModelCounter& t = c[n];
            const uint64_t a = value(n, t, cycles);
            const uint64_t b = value(n, t, cycles + 2000);
            const bool rat = t.mode & 8;
            const bool target = any_in(a, b, t.target, rat ? t.target + 1ull : 0x10000);
            const bool max = (!rat || t.target == 0xFFFF) && any_in(a, b, 0xFFFF, 0x10000);
            if (target) t.reached |= 0x800;
            if (max) t.reached |= 0x1000;
            if (((target && (t.mode & 0x10)) || (max && (t.mode & 0x20))) && ((t.mode & 0x40) || !t.fired)) {
                t.fired = 1;
                lines |= 0x10u << n;
            }
        }
        cycles += 2000;
    }
};

TEST(RootCounters, AgreeWithAStepByStepModelOverRandomWrites) {
    console_fresh();
    rt_set_context(nullptr);
    irq_write(kIMask, 0x70);
    CounterModel m;
    uint32_t seed = 12345;
    auto rnd = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    const uint32_t modes[] = {0x00, 0x08, 0x10, 0x18, 0x20, 0x28, 0x50, 0x58, 0x60, 0x78, 0x158, 0x250, 0x370, 0x118};
    for (int round = 0; round < 3000; ++round) {
        const int n = static_cast<int>(rnd() % 3);
        const uint32_t reg = 0x1F801100 + 16 * n;
        ModelCounter& t = m.c[n];
        switch (rnd() % 8) {
        case 0: {
            const uint32_t mode = modes[rnd() % (sizeof modes / sizeof modes[0])];
            timer_write(reg + 4, mode);
            t = ModelCounter{mode & 0x3FF, t.target, 0, 0, 0, m.cycles};
            break;
        }
        case 1: {
            const uint32_t target = rnd() % 4 == 0 ? 0xFFFF : rnd() % 6000;
            timer_write(reg + 8, target);
            t.target = target;
            break;
        }
        case 2: {
            const uint32_t count = rnd() & 0xFFFF;
            timer_write(reg, count);
            t.base_count = count;
            t.base_cycles = m.cycles;
            break;
        }
        case 3: {
            const uint32_t v = timer_read(reg + 4);
            ASSERT_EQ(v, t.mode | t.reached | 0x400) << "round " << round << " counter " << n;
            t.reached = 0;
            break;
        }
        case 4: {
            // The display's width, which counter 0 counts the dots of.
            const struct {
                uint32_t mode, divider;
            } widths[] = {{0x00, 10}, {0x01, 8}, {0x02, 5}, {0x03, 4}, {0x40, 7}};
            const auto& w = widths[rnd() % 5];
            gpu_gp1_write(0x08000000 | w.mode);
            m.width(w.divider);
            break;
        }
        default: {
            const int steps = static_cast<int>(rnd() % 40);
            for (int i = 0; i < steps; ++i) {
                rt_safe_point();
                m.step();
            }
            ASSERT_EQ(irq_read(kIStat) & 0x70, m.lines) << "round " << round;
            irq_write(kIStat, ~0x70u);
            m.lines = 0;
        }
        }
    }
}

TEST(Delivery, CallbackAloneRunsWithoutChainsHookOrAcknowledge) {
    const ChildResult r = run_capturing_output([] {
        console_fresh();
        static CPUContext ctx{};
        rt_set_context(&ctx);
        ctx.cop0[kCop0Sr] = 0x401;
        ctx.r[kRegT1] = 0x3D;
        ctx.r[kRegA0] = 'c';
        ctx.r[kRegV0] = 0x1234;
        EventSlot& e = events_slots()[5];
        e = EventSlot{0xF0000001, 0, kEventCallbackMode, 0xB0, kEventEnabled, 0};
        event_fire(&e);
        // A chain node and a hook that must not run without a pending line.
        mem_write32(0x80100000, 0);
        mem_write32(0x80100004, 0xB0);
        mem_write32(0x80100008, 0xB0);
        events_chains()[0] = 0x80100000;
        mem_write32(0x80100100, 0xB0);
        events_set_hook_buf(0x80100100);
        irq_raise(2);  // pending but not enabled
        rt_safe_point();
        std::printf("|%d %X %X %X", e.callback_pending, e.status, ctx.r[kRegV0], irq_read(kIStat));
        rt_safe_point();  // nothing pending any more
        std::printf("|");
    });
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.out, "c|0 2 1234 4|");
}

TEST(Delivery, StatusRegisterGatesEverythingAndChainsStopAt64Nodes) {
    const ChildResult r = run_capturing_output([] {
        console_fresh();
        static CPUContext ctx{};
        rt_set_context(&ctx);
        ctx.r[kRegT1] = 0x3D;
        ctx.r[kRegA0] = 'v';
        // A chain of 70 nodes whose verifiers print.
        for (uint32_t i = 0; i < 70; ++i) {
            const uint32_t node = 0x80100000 + 16 * i;
            mem_write32(node, i + 1 < 70 ? node + 16 : 0);
            mem_write32(node + 4, 0);
            mem_write32(node + 8, 0xB0);
        }
        events_chains()[2] = 0x80100000;
        irq_write(kIMask, 1u << 4);
        irq_raise(4);
        ctx.cop0[kCop0Sr] = 0x400;  // bit 0 clear
        rt_safe_point();
        ctx.cop0[kCop0Sr] = 0x001;  // bit 10 clear
        rt_safe_point();
        std::printf("|%X|", irq_read(kIStat));
        ctx.cop0[kCop0Sr] = 0x401;
        rt_safe_point();
        std::printf("|%X %c", irq_read(kIStat), ctx.r[kRegA0]);
    });
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.out, "|10|" + std::string(64, 'v') + "|0 v");
}

}  // namespace
