/*
 * Exercises the BIOS functions the runtime supplies to guest code: text formatting, the heap, file
 * calls and longjmp. Each test resets the console, puts strings and arguments into guest memory
 * and registers, and calls either a helper directly or the dispatcher with a vector and the
 * function number in T1. Tests that check printed text or an abort run in a child process, whose
 * output and exit state are then compared.
 */
#include "runtime/bios.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/mips_regs.h"
#include "runtime/console.h"
#include "runtime/memory.h"
#include "tests/common/child.h"

namespace {

void put_string(uint32_t addr, const char* s) {
    // The <= copies the terminating zero as well.
    for (size_t i = 0; i <= std::strlen(s); ++i) mem_write8(addr + static_cast<uint32_t>(i), uint8_t(s[i]));
}

TEST(BiosFormat, OutputIsBoundedByTheBufferButCountsTheWholeText) {
    console_fresh();
    CPUContext ctx{};
    put_string(0x80100000, "%d-%s-%x");
    put_string(0x80100100, "string");
    ctx.r[kRegA0] = 0x80100000;
    ctx.r[kRegA1] = 12345;
    ctx.r[kRegA2] = 0x80100100;
    ctx.r[kRegA3] = 0xABC;
    struct Case {
        size_t cap;
        std::string stored;
    };
    for (const Case& c : {Case{64, "12345-string-abc"}, Case{6, "12345"}, Case{1, ""}}) {
        char out[80];
        std::memset(out, '#', sizeof out);
        // The full text is 5 + 1 + 6 + 1 + 3 = 16 characters, and the count leaves out the
        // terminator. A capacity of 6 therefore stores five characters and a zero.
        EXPECT_EQ(rt_bios_format(&ctx, out, c.cap), 16u) << c.cap;
        EXPECT_EQ(std::string(out), c.stored) << c.cap;
        EXPECT_EQ(out[c.cap], '#') << c.cap;  // nothing past the buffer
    }
    char untouched = '#';
    // With no room at all, not even the terminator may be written.
    EXPECT_EQ(rt_bios_format(&ctx, &untouched, 0), 16u);
    EXPECT_EQ(untouched, '#');
}

TEST(BiosFormat, ArgumentsBeyondTheThirdComeFromTheStack) {
    console_fresh();
    CPUContext ctx{};
    put_string(0x80100000, "%d %d %d %d %d %c");
    ctx.r[kRegA0] = 0x80100000;
    ctx.r[kRegA1] = 1;
    ctx.r[kRegA2] = 2;
    ctx.r[kRegA3] = 3;
    ctx.r[kRegSp] = 0x801FFF00;
    // The first 16 bytes at the stack pointer are the home slots of the four register arguments,
    // so the fourth value after the format is at sp + 0x10. 0xFFFFFFFB prints as -5, and %c takes
    // the low byte of 0x1141, which is 'A'.
    mem_write32(0x801FFF10, 4);
    mem_write32(0x801FFF14, 0xFFFFFFFB);
    mem_write32(0x801FFF18, 0x1141);
    char out[64];
    EXPECT_EQ(rt_bios_format(&ctx, out, sizeof out), 12u);
    EXPECT_STREQ(out, "1 2 3 4 -5 A");
}

TEST(BiosHeap, SetUpSplitAndMerge) {
    console_fresh();
    CPUContext ctx{};
    // The odd base is rounded up to 0x80001004, where a 4-byte header goes. The space up to
    // 0x80001100 leaves 0xF8 bytes for data.
    ctx.r[kRegA0] = 0x80001001;
    ctx.r[kRegA1] = 0x100;
    ctx.r[kRegT1] = 0x39;
    bios_a0(&ctx, 0x39);
    EXPECT_EQ(mem_read32(0x80001004), 0xF8u);
    EXPECT_EQ(heap_alloc(1), 0x80001008u);
    // One byte is rounded up to 4, and the next header takes 4 more: 0xF8 - 8 = 0xF0.
    EXPECT_EQ(mem_read32(0x8000100C), 0xF0u);
    const uint32_t b = heap_alloc(8);
    heap_free(0x80001008);
    heap_free(b);
    // Freeing both blocks must join them with the remainder, giving back the first size.
    EXPECT_EQ(mem_read32(0x80001004), 0xF8u);
    EXPECT_EQ(heap_alloc(0x1000), 0u);
    heap_free(0x90000000);  // outside: ignored
    // Too small a region makes no heap.
    bios_libc_reset();
    // After the reset there is no heap, so even a small request gets 0.
    EXPECT_EQ(heap_alloc(4), 0u);
}

TEST(BiosFiles, ThereAreNoneToOpenOrWriteButStandardOutput) {
    const ChildResult r = run_capturing_output([] {
        console_fresh();
        put_string(0x80100000, "hello");
        // Static, so that the lambda below can use it without a capture.
        static CPUContext ctx{};
        auto call = [](uint32_t vector, uint32_t fn, uint32_t a0, uint32_t a1 = 0, uint32_t a2 = 0) {
            ctx.r[kRegT1] = fn;
            ctx.r[kRegA0] = a0;
            ctx.r[kRegA1] = a1;
            ctx.r[kRegA2] = a2;
            // A marker value, so a call that leaves V0 alone is seen as 99 in the output.
            ctx.r[kRegV0] = 0x99;
            rt_bios_call(&ctx, vector);
            return ctx.r[kRegV0];
        };
        const uint32_t opened[] = {call(0xA0, 0x00, 0x80100000, 1), call(0xA0, 0x00, 0x80100000, 2),
                                   call(0xB0, 0x32, 0x80100000, 1)};
        std::printf("|");
        // The bars printed around these calls show that the text came out once, from descriptor 1.
        // Descriptor 3 is refused even for a length of 0.
        const uint32_t written[] = {call(0xB0, 0x35, 1, 0x80100000, 5), call(0xB0, 0x35, 2, 0x80100000, 5),
                                    call(0xB0, 0x35, 0, 0x80100000, 5), call(0xB0, 0x35, 3, 0x80100000, 0)};
        std::printf("|%X %X %X %X %X %X %X\n", opened[0], opened[1], opened[2], written[0], written[1], written[2],
                    written[3]);
    });
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.out, "|hello|FFFFFFFF FFFFFFFF FFFFFFFF 5 FFFFFFFF FFFFFFFF FFFFFFFF\n");
    // Function A0:00 is called twice but reported once.
    EXPECT_EQ(r.err,
              "[kelvarin] BIOS function A0:00 (open) has no files to open; answered -1\n"
              "[kelvarin] BIOS function B0:32 (open) has no files to open; answered -1\n");
}

TEST(BiosHeap, CallocWhoseProductPasses32BitsGivesNothing) {
    console_fresh();
    CPUContext ctx{};
    ctx.r[kRegA0] = 0x80010000;
    ctx.r[kRegA1] = 0x10000;
    bios_a0(&ctx, 0x39);
    // The second product is 0x100010000, which would wrap to 0x10000; the third would wrap to 1
    // and look like a tiny request.
    const struct {
        uint32_t count, size;
        bool given;
    } cases[] = {
        {0x40000001, 4, false},  // 4 once wrapped
        {0x10000, 0x10001, false},
        {0xFFFFFFFF, 0xFFFFFFFF, false},
        {0x4000, 1, true},
        {0, 0xFFFFFFFF, true},  // nothing asked: the smallest block, as malloc(0)
        {4, 4, true},
    };
    for (const auto& c : cases) {
        ctx.r[kRegA0] = c.count;
        ctx.r[kRegA1] = c.size;
        ctx.r[kRegV0] = 0x99;
        bios_a0(&ctx, 0x37);
        EXPECT_EQ(ctx.r[kRegV0] != 0, c.given) << std::hex << c.count << " x " << c.size;
        // Returning the block gives the next case the whole heap again.
        if (ctx.r[kRegV0]) heap_free(ctx.r[kRegV0]);
    }
}

TEST(BiosLongjmp, StopsTheProcessAfterTheGameOutput) {
    const ChildResult r = run_in_child([] {
        console_fresh();
        CPUContext ctx{};
        // The first word of the jump buffer is the address to resume at, which the message must
        // name.
        mem_write32(0x80100000, 0x80012345);
        ctx.r[kRegA0] = 0x80100000;
        ctx.r[kRegT1] = 0x14;
        std::printf("so far");
        rt_bios_call(&ctx, 0xA0);
    });
    EXPECT_FALSE(r.exited);
    EXPECT_EQ(r.status, SIGABRT);
    // The text has no newline and abort need not flush stdio, so it must be flushed before the
    // process stops.
    EXPECT_EQ(r.out, "so far");
    EXPECT_EQ(r.err, "[kelvarin] longjmp to 80012345 is not supported\n");
}

}  // namespace
