/*
 * Checks the guest memory map by address, access size and segment, then the loader that fills it
 * from an executable image. Most tests write through one address and read back through another, or
 * look straight into g_ram and g_scratch. Accesses whose messages matter run inside
 * run_capturing_output, and the text is compared as a whole. Memory is global state, so the tests
 * rely on the reset done before each of them.
 */
#include "runtime/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/mips_regs.h"
#include "runtime/console.h"
#include "tests/common/child.h"

namespace {

// Some tests expect untouched bytes to read zero; without this reset, a word left by an earlier
// test would fail them.
class MemoryTest : public ::testing::Test {
protected:
    void SetUp() override { console_fresh(); }
};

TEST_F(MemoryTest, RamWordIsTheSameThroughEverySegmentAndMirror) {
    mem_write32(0x80012340, 0xCAFEF00D);
    for (uint32_t seg : {0x00000000u, 0x80000000u, 0xA0000000u}) {
        for (uint32_t mirror : {0u, 0x200000u, 0x400000u, 0x600000u}) {
            // The last round gives 0xA0000000 + 0x600000 + 0x12340 = 0xA0612340, which must still
            // reach RAM offset 0x12340: RAM repeats every 0x200000 bytes within each segment.
            const uint32_t a = seg + mirror + 0x12340;
            EXPECT_EQ(mem_read32(a), 0xCAFEF00Du) << std::hex << a;
        }
    }
    // Little-endian byte and halfword views of the same word.
    EXPECT_EQ(mem_read8(0xA0012340), 0x0D);
    EXPECT_EQ(mem_read8(0x00012343), 0xCA);
    EXPECT_EQ(mem_read16(0x80612342), 0xCAFE);
    EXPECT_EQ(g_ram[0x12341], 0xF0);
}

TEST_F(MemoryTest, ScratchpadIsSeparateFromRamInEverySegment) {
    mem_write16(0x1F800010, 0xBEEF);
    EXPECT_EQ(mem_read16(0x9F800010), 0xBEEF);
    EXPECT_EQ(mem_read16(0xBF800010), 0xBEEF);
    EXPECT_EQ(mem_read16(0x80000010), 0);
    mem_write8(0xDF8003FF, 0x5A);  // the last byte, through the fourth segment
    EXPECT_EQ(g_scratch[0x3FF], 0x5A);
}

TEST_F(MemoryTest, MisalignedAccessAtTheEndOfAnAreaStaysInsideIt) {
    // RAM: a word in the last two bytes must not wrap into or past anything.
    mem_write32(0x801FFFFE, 0x11223344);
    // The bytes 44 33 fill the last two of RAM, while 22 11 go into the guard bytes behind the
    // array, so the word reads back whole and offset 0 stays zero.
    EXPECT_EQ(mem_read32(0x801FFFFE), 0x11223344u);
    EXPECT_EQ(g_ram[kRamSize - 2], 0x44);
    EXPECT_EQ(g_ram[kRamSize - 1], 0x33);
    EXPECT_EQ(g_ram[0], 0);
    EXPECT_EQ(g_ram[1], 0);
    mem_write16(0x001FFFFF, 0xABCD);
    EXPECT_EQ(mem_read8(0x801FFFFF), 0xCD);
    // Scratchpad.
    mem_write32(0x1F8003FD, 0xA1B2C3D4);
    EXPECT_EQ(mem_read32(0x1F8003FD), 0xA1B2C3D4u);
    EXPECT_EQ(g_scratch[0], 0);
    // I/O shadow: the last register bytes of an unhandled register.
    const ChildResult r = run_capturing_output([] {
        mem_write32(0x1F802FFE, 0x55667788);
        std::printf("%08X", mem_read32(0x1F802FFE));
    });
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.out, "55667788");
}

// Nine accesses leave four messages: ROM reads and the cache control write are silent, and a
// repeat of the same access at the same address is not reported again.
TEST_F(MemoryTest, RomAreaAndCacheControlAnswerWithoutOrWithOneMessage) {
    const ChildResult r = run_capturing_output([] {
        std::printf("%08X ", mem_read32(0xBFC00000));
        std::printf("%08X ", mem_read32(0x1FC7FFFC));
        mem_write32(0xBFC00000, 1);
        mem_write32(0xBFC00000, 2);
        mem_write32(0xFFFE0130, 0x1E988);
        std::printf("%08X ", mem_read32(0xFFFE0130));
        std::printf("%08X", mem_read32(0xFFFE0130));
        mem_write8(0x1F900000, 1);     // between the I/O area and the ROM: unmapped
        (void)mem_read16(0x1F800400);  // just past the scratchpad
    });
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.out, "00000000 00000000 00000000 00000000");
    EXPECT_EQ(r.err,
              "[kelvarin] write to unmapped address BFC00000\n"
              "[kelvarin] read from unmapped address FFFE0130\n"
              "[kelvarin] write to unmapped address 1F900000\n"
              "[kelvarin] read from unmapped address 1F800400\n");
}

TEST_F(MemoryTest, UnhandledRegisterActsAsMemoryAfterOneMessage) {
    // Messages go by address and direction: the second write to 1F801050 is silent, but the first
    // read there is reported, and so are the reads at 1F801052 and 1F801051, although they fall in
    // the same word.
    const ChildResult r = run_capturing_output([] {
        mem_write32(0x1F801050, 0x12345678);
        mem_write32(0x1F801050, 0x9ABCDEF0);
        std::printf("%08X ", mem_read32(0x1F801050));
        std::printf("%04X ", mem_read16(0x1F801052));
        std::printf("%02X ", mem_read8(0x1F801051));
        // Memory control registers are plain storage with no message.
        mem_write32(0x1F801060, 0xB88);
        mem_write16(0xBF801010, 0x1234);
        std::printf("%08X %08X", mem_read32(0x1F801060), mem_read32(0x1F801010));
    });
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.out, "9ABCDEF0 9ABC DE 00000B88 00001234");
    EXPECT_EQ(r.err,
              "[kelvarin] unhandled I/O write at 1F801050\n"
              "[kelvarin] unhandled I/O read at 1F801050\n"
              "[kelvarin] unhandled I/O read at 1F801052\n"
              "[kelvarin] unhandled I/O read at 1F801051\n");
}

TEST_F(MemoryTest, WhileTheCacheIsIsolatedCpuStoresReachNoRamButDmaDoes) {
    CPUContext ctx{};
    mem_write32(0x80100000, 0x01020304);
    rt_mtc0(&ctx, kCop0Sr, kSrIsc);
    mem_write32(0x80100000, 0xFFFFFFFF);
    mem_write16(0x00100000, 0xFFFF);
    // 0x300003 is a mirror of 0x100003, the top byte of the word, so a store that got through
    // would change 0x01020304 to 0xFF020304.
    mem_write8(0xA0300003, 0xFF);
    EXPECT_EQ(mem_read32(0x80100000), 0x01020304u);
    mem_write32(0x1F800000, 0x600D);  // the scratchpad is no cached RAM
    EXPECT_EQ(mem_read32(0x1F800000), 0x600Du);
    ram_write32(0x80100004, 0xD3A);  // a device's transfer is no CPU store
    EXPECT_EQ(mem_read32(0x80100004), 0xD3Au);
    // Sets a second status bit while isolation stays on, then drops only the isolate bit; stores
    // must work again from that moment, and the byte 7F replaces 04.
    rt_mtc0(&ctx, kCop0Sr, kSrIsc | kSrIec);
    rt_mtc0(&ctx, kCop0Sr, kSrIec);
    mem_write8(0x80100000, 0x7F);
    EXPECT_EQ(mem_read32(0x80100000), 0x0102037Fu);
    EXPECT_EQ(ctx.cop0[kCop0Sr], kSrIec);
}

TEST_F(MemoryTest, ResetClearsRamAndScratchpad) {
    mem_write32(0x80100000, 7);
    mem_write32(0x1F800000, 7);
    mem_reset();
    EXPECT_EQ(mem_read32(0x80100000), 0u);
    EXPECT_EQ(mem_read32(0x1F800000), 0u);
}

// A PS-X EXE header with the fields the loader reads.
std::vector<uint8_t> make_exe(uint32_t pc, uint32_t gp, uint32_t addr, const std::vector<uint8_t>& text,
                              uint32_t fill_addr, uint32_t fill_size, uint32_t stack, uint32_t stack_off) {
    // The header takes 2048 bytes and starts zeroed, so fields not set below read as zero. The
    // text size at 0x1C comes from the text itself; a test that wants a mismatch cuts the finished
    // file.
    std::vector<uint8_t> f(2048 + text.size());
    std::memcpy(f.data(), "PS-X EXE", 8);
    auto put = [&](size_t o, uint32_t v) { std::memcpy(f.data() + o, &v, 4); };
    put(0x10, pc);
    put(0x14, gp);
    put(0x18, addr);
    put(0x1C, static_cast<uint32_t>(text.size()));
    put(0x28, fill_addr);
    put(0x2C, fill_size);
    put(0x30, stack);
    put(0x34, stack_off);
    std::memcpy(f.data() + 2048, text.data(), text.size());
    return f;
}

TEST_F(MemoryTest, LoadExeCopiesTextClearsFillAndSetsRegisters) {
    // RAM is zero after SetUp, so the fill range is first set to ones; otherwise a loader that
    // skipped the clearing would pass.
    mem_write32(0x80020000, 0xFFFFFFFF);
    mem_write32(0x80020004, 0xFFFFFFFF);
    const std::vector<uint8_t> exe =
        make_exe(0x80010008, 0x80018000, 0x80010000, {1, 2, 3, 4, 5, 6, 7, 8}, 0x80020000, 6, 0x801FF000, 0x100);
    CPUContext ctx{};
    ASSERT_EQ(mem_load_exe(exe.data(), exe.size(), &ctx), 0);
    EXPECT_EQ(mem_read32(0x80010000), 0x04030201u);
    EXPECT_EQ(mem_read32(0x80010004), 0x08070605u);
    EXPECT_EQ(mem_read32(0x80020000), 0u);
    EXPECT_EQ(mem_read32(0x80020004), 0xFFFF0000u);  // only six fill bytes
    EXPECT_EQ(ctx.pc, 0x80010008u);
    EXPECT_EQ(ctx.r[kRegGp], 0x80018000u);
    // The stack pointer is base plus offset, 0x801FF000 + 0x100, and the frame pointer gets the
    // same value.
    EXPECT_EQ(ctx.r[kRegSp], 0x801FF100u);
    EXPECT_EQ(ctx.r[kRegFp], 0x801FF100u);
    EXPECT_EQ(ctx.r[kRegRa], 0u);
}

TEST_F(MemoryTest, LoadExeRefusesBadFilesAndDefaultsTheStack) {
    const std::vector<uint8_t> good = make_exe(0x80010000, 0, 0x80010000, {9, 9, 9, 9}, 0, 0, 0, 0x100);
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        int expected;
    };
    std::vector<uint8_t> short_file(good.begin(), good.begin() + 2047);
    std::vector<uint8_t> bad_magic = good;
    bad_magic[3] = 'Y';
    std::vector<uint8_t> truncated = good;
    // The header still promises four text bytes but three remain, which has its own result, 2,
    // apart from the 1 for a bad header.
    truncated.pop_back();
    const Case cases[] = {
        {"2047 bytes", short_file, 1},
        {"wrong magic", bad_magic, 1},
        {"text past the end", truncated, 2},
        {"stack base 0", good, 0},
    };
    for (const Case& c : cases) {
        CPUContext ctx{};
        ctx.r[kRegSp] = 0x1234;
        mem_reset();
        EXPECT_EQ(mem_load_exe(c.file.data(), c.file.size(), &ctx), c.expected) << c.name;
        if (c.expected != 0) {
            EXPECT_EQ(ctx.r[kRegSp], 0x1234u) << c.name;
            EXPECT_EQ(mem_read32(0x80010000), 0u) << c.name;
        } else {
            // With a base of 0 the default 0x801FFFF0 is used as it is; the header's offset of
            // 0x100 is not added.
            EXPECT_EQ(ctx.r[kRegSp], 0x801FFFF0u) << c.name;
            EXPECT_EQ(ctx.r[kRegFp], 0x801FFFF0u) << c.name;
        }
    }
}

}  // namespace
