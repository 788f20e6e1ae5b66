/*
 * Drives the BIOS text formatter, heap and longjmp by placing arguments in the CPU context's
 * registers and strings or buffers in emulated memory. Memory is reset first, so a test does not
 * depend on what an earlier one wrote. The longjmp call ends the process, so it runs in a child
 * whose output and signal are checked.
 */
#include "runtime/bios.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/common/child.h"
#include "runtime/memory.h"

namespace {

void put_string(uint32_t addr, const char* s) {
    for (size_t i = 0; i <= std::strlen(s); ++i) mem_write8(addr + static_cast<uint32_t>(i), uint8_t(s[i]));
}

TEST(BiosFormat, OutputIsBoundedByTheBufferButCountsTheWholeText) {
    mem_reset();
    CPUContext ctx{};
    put_string(0x80100000, "%d-%s-%x");
    put_string(0x80100100, "string");
    ctx.r[4] = 0x80100000;
    ctx.r[5] = 12345;
    ctx.r[6] = 0x80100100;
    ctx.r[7] = 0xABC;
    struct Case {
        size_t cap;
        std::string stored;
    };
    for (const Case& c : {Case{64, "12345-string-abc"}, Case{6, "12345"}, Case{1, ""}}) {
        char out[80];
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(rt_bios_format(&ctx, out, c.cap), 16u) << c.cap;
        EXPECT_EQ(std::string(out), c.stored) << c.cap;
        EXPECT_EQ(out[c.cap], '#') << c.cap;  // nothing past the buffer
    }
    char untouched = '#';
    EXPECT_EQ(rt_bios_format(&ctx, &untouched, 0), 16u);
    EXPECT_EQ(untouched, '#');
}

TEST(BiosFormat, ArgumentsBeyondTheThirdComeFromTheStack) {
    mem_reset();
    CPUContext ctx{};
    put_string(0x80100000, "%d %d %d %d %d %c");
    ctx.r[4] = 0x80100000;
    ctx.r[5] = 1;
    ctx.r[6] = 2;
    ctx.r[7] = 3;
    ctx.r[29] = 0x801FFF00;
    // The fourth argument after the format lies at the stack pointer plus 0x10, past the 16 bytes
    // reserved for the four register arguments. 0xFFFFFFFB prints as -5, and %c uses the low byte
    // of 0x1141, 0x41.
    mem_write32(0x801FFF10, 4);
    mem_write32(0x801FFF14, 0xFFFFFFFB);
    mem_write32(0x801FFF18, 0x1141);
    char out[64];
    EXPECT_EQ(rt_bios_format(&ctx, out, sizeof out), 12u);
    EXPECT_STREQ(out, "1 2 3 4 -5 A");
}

TEST(BiosHeap, SetUpSplitAndMerge) {
    mem_reset();
    CPUContext ctx{};
    ctx.r[4] = 0x80001001;
    ctx.r[5] = 0x100;
    ctx.r[9] = 0x39;
    bios_a0(&ctx, 0x39);
    // The base rounds up to 0x80001004 and the end down to 0x80001100; less a four-byte header,
    // that leaves 0xF8. The one-byte request then takes four bytes plus a new header, hence 0xF0.
    EXPECT_EQ(mem_read32(0x80001004), 0xF8u);
    EXPECT_EQ(heap_alloc(1), 0x80001008u);
    EXPECT_EQ(mem_read32(0x8000100C), 0xF0u);
    const uint32_t b = heap_alloc(8);
    heap_free(0x80001008);
    // The space on both sides of this block is free by now, so after this call all of it must be
    // one block of 0xF8 again.
    heap_free(b);
    EXPECT_EQ(mem_read32(0x80001004), 0xF8u);
    EXPECT_EQ(heap_alloc(0x1000), 0u);
    heap_free(0x90000000);  // outside: ignored
    // Too small a region makes no heap.
    bios_libc_reset();
    EXPECT_EQ(heap_alloc(4), 0u);
}

TEST(BiosLongjmp, StopsTheProcessAfterTheGameOutput) {
    const ChildResult r = run_in_child([] {
        mem_reset();
        CPUContext ctx{};
        mem_write32(0x80100000, 0x80012345);
        ctx.r[4] = 0x80100000;
        ctx.r[9] = 0x14;
        // There is no newline, and abort need not flush stdio, so this text appears only if it is
        // flushed before the stop.
        std::printf("so far");
        rt_bios_call(&ctx, 0xA0);
    });
    EXPECT_FALSE(r.exited);
    EXPECT_EQ(r.status, SIGABRT);
    EXPECT_EQ(r.out, "so far");
    EXPECT_EQ(r.err, "[kelvarin] longjmp to 80012345 is not supported\n");
}

}  // namespace
