
/*
 * Calls the syscall, break, coprocessor 0 and invalid-instruction handlers directly on a zeroed
 * CPUContext. Tests of plain register effects compare the context in this process. Tests that
 * expect log text or an abort run in a child, whose output and ending are then compared.
 */
#include <gtest/gtest.h>

#include "common/mips_regs.h"
#include "runtime/console.h"
#include "runtime/log.h"
#include "tests/common/child.h"

namespace {

TEST(Syscall, CriticalSectionsFollowTheStatusRegister) {
    struct Case {
        uint32_t a0;
        uint32_t sr_before;
        uint32_t v0_after;
        uint32_t sr_after;
    };
    // Entering answers 1 only if bits 0 and 10 were both set, then clears them: 0xFF0F & ~0x401 =
    // 0xFB0E.
    const Case cases[] = {
        {1, 0x401, 1, 0x000},       // enter with interrupts on
        {1, 0x400, 0, 0x000},       // bit 0 clear: they were not on
        {1, 0x001, 0, 0x000},       // bit 10 clear
        {1, 0xFF0F, 1, 0xFB0E},     // only bits 0 and 10 change
        {2, 0x000, 0xDEAD, 0x401},  // leave: v0 untouched
        {2, 0x40000000, 0xDEAD, 0x40000401},
    };
    for (const Case& c : cases) {
        CPUContext ctx{};
        ctx.r[kRegA0] = c.a0;
        ctx.r[kRegV0] = 0xDEAD;
        ctx.cop0[kCop0Sr] = c.sr_before;
        rt_syscall(&ctx, 0x80010000);
        EXPECT_EQ(ctx.r[kRegV0], c.v0_after) << c.a0 << " " << std::hex << c.sr_before;
        EXPECT_EQ(ctx.cop0[kCop0Sr], c.sr_after) << c.a0 << " " << std::hex << c.sr_before;
    }
}

TEST(Syscall, OtherNumbersAndBreakOnlyLogOnce) {
    const ChildResult r = run_capturing_output([] {
        console_fresh();
        CPUContext ctx{};
        ctx.r[kRegA0] = 7;
        ctx.r[kRegV0] = 5;
        ctx.cop0[kCop0Sr] = 0x401;
        rt_syscall(&ctx, 0);
        rt_syscall(&ctx, 4);
        rt_break(&ctx, 0x80011230, 0x7);
        // Same address with another code: still no second line.
        rt_break(&ctx, 0x80011230, 0x8);
        std::printf("%u %X", ctx.r[kRegV0], ctx.cop0[kCop0Sr]);
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.out, "5 401");
    EXPECT_EQ(r.err, "[kelvarin] unhandled syscall, a0 = 7\n[kelvarin] break instruction reached at 80011230\n");
}

TEST(Cop0, MovesAddressTheRegisterModulo32AndRfePopsTheModeStack) {
    CPUContext ctx{};
    rt_mtc0(&ctx, 12 + 32, 0x3C);
    EXPECT_EQ(ctx.cop0[kCop0Sr], 0x3Cu);
    EXPECT_EQ(rt_mfc0(&ctx, 12), 0x3Cu);
    rt_rfe(&ctx);
    EXPECT_EQ(ctx.cop0[kCop0Sr], 0x3Fu);
    // The low six bits go from 10 01 10 to 10 10 01: each pair moves down one place and the top
    // pair stays, so 0x26 becomes 0x29.
    ctx.cop0[kCop0Sr] = 0x40000426;  // old bits 2-3 = 01, bits 4-5 = 10
    rt_rfe(&ctx);
    EXPECT_EQ(ctx.cop0[kCop0Sr], 0x40000429u);
}

TEST(InvalidInstruction, StopsTheProcessAfterTheGameOutput) {
    const ChildResult r = run_in_child([] {
        // The child's stdout is a file, and run_in_child flushes only after the body returns,
        // which it never does here. The text arrives only if rt_invalid flushes before aborting.
        std::printf("last words");  // still buffered when the process stops
        CPUContext ctx{};
        rt_invalid(&ctx, 0x80012000, 0xFC000000);
    });
    EXPECT_FALSE(r.exited);
    EXPECT_EQ(r.status, SIGABRT);
    EXPECT_EQ(r.out, "last words");
    EXPECT_EQ(r.err, "[kelvarin] invalid instruction FC000000 at 80012000\n");
}

}  // namespace
