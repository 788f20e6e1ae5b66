/*
 * Tests what happens when the game calls or jumps to code that has no recompiled function. The
 * capture routine takes the run of non-zero 4 KiB pages around the address and writes it to a
 * file, which the tests parse and compare with RAM. The dispatch tests then go through indirect
 * calls and register jumps, which end in a BIOS call, a return, a capture with its own exit
 * status, or an abort. Those that may end the process run in a child, and the parent looks at its
 * output, status and capture folder.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/exit_status.h"
#include "common/mips_regs.h"
#include "runtime/capture.h"
#include "runtime/console.h"
#include "runtime/dispatch.h"
#include "runtime/memory.h"
#include "runtime/ram.h"
#include "tests/common/child.h"

namespace fs = std::filesystem;

namespace {

// A parsed capture: 8 bytes of magic, three 32-bit words, then the block itself from byte 20 on.
struct CaptureFile {
    std::string magic;
    uint32_t entry = 0, base = 0, length = 0;
    std::vector<uint8_t> data;
};

uint32_t get32(const std::string& s, size_t o) {
    uint32_t v;
    // Copying avoids an unaligned read; the value is taken in the host's byte order.
    std::memcpy(&v, s.data() + o, 4);
    return v;
}

CaptureFile parse(const fs::path& p) {
    const std::string s = slurp(p.string());
    CaptureFile c;
    // A file shorter than its header gives an empty result, so the checks on magic and data fail
    // without reading past the end.
    if (s.size() < 20) return c;
    c.magic = s.substr(0, 8);
    c.entry = get32(s, 8);
    c.base = get32(s, 12);
    c.length = get32(s, 16);
    c.data.assign(s.begin() + 20, s.end());
    return c;
}

// The name a block is captured under: the called address and the block's
// hash, FNV-1a over its bytes seeded with its base (the recompiler names the
// block's code by the same hash).
std::string capture_name(uint32_t addr, uint32_t base, const uint8_t* bytes, uint32_t len) {
    // Unsigned arithmetic wraps at 32 bits, as the hash needs. Since the base is mixed in first,
    // the same bytes at another base get another name.
    uint32_t h = 2166136261u ^ base;
    for (uint32_t i = 0; i < len; ++i) h = (h ^ bytes[i]) * 16777619u;
    char name[64];
    std::snprintf(name, sizeof name, "ovl_%08X_%08X.bin", addr, h);
    return name;
}

std::vector<fs::path> files_in(const fs::path& dir) {
    std::vector<fs::path> out;
    // A folder that was never created counts as empty, so callers can check for no files after a
    // refusal.
    if (fs::exists(dir))
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
    return out;
}

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        console_fresh();
        // The process id and the test name keep tests running side by side out of each other's
        // folder.
        dir_ = fs::temp_directory_path() / ("rt_capture_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears leftovers and does not create the folder again: making it is part of what a
        // capture must do.
        fs::remove_all(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Marks a 4 KiB page of RAM as holding code.
    static void fill_page(uint32_t offset, uint8_t v = 0x11) { g_ram[offset & ~0xFFFu] = v; }
    fs::path dir_;
};

TEST_F(CaptureTest, BlockSpansTheNonZeroPagesAroundTheEntry) {
    struct Case {
        const char* name;
        std::vector<uint32_t> pages;  // RAM offsets of non-zero pages
        uint32_t addr;
        uint32_t base;
        uint32_t length;
    };
    std::vector<uint32_t> three_below_ten_above;
    // Pages -3 to 10 are 14 pages, so the length is 0xE000 and the base lies 0x3000 below the
    // entry's page.
    for (int i = -3; i <= 10; ++i) three_below_ten_above.push_back(0x100000 + i * 0x1000);
    std::vector<uint32_t> everywhere;
    // With all of RAM filled, the block stops at 256 pages. The walk down is done first and uses
    // up the 255 pages besides the entry's own, so nothing above the entry is taken.
    for (uint32_t p = 0; p < kRamSize; p += 0x1000) everywhere.push_back(p);
    std::vector<uint32_t> top;
    // The last five pages: the walk up has to stop at the end of RAM.
    for (uint32_t p = kRamSize - 0x5000; p < kRamSize; p += 0x1000) top.push_back(p);
    const Case cases[] = {
        {"three below, ten above", three_below_ten_above, 0x80100010, 0x800FD000, 0xE000},
        {"the downward walk wins", everywhere, 0x80100000, 0x80100000 - 255 * 0x1000, 0x100000},
        {"last page of RAM", top, 0x801FFFF0, 0x801FB000, 0x5000},
        {"first page of RAM", {0x0000, 0x1000}, 0x80000040, 0x80000000, 0x2000},
    };
    for (const Case& c : cases) {
        // Pages left from the case before would widen this block, and an old file would spoil the
        // count of one.
        mem_reset();
        fs::remove_all(dir_);
        for (uint32_t p : c.pages) fill_page(p);
        g_ram[(c.addr & kRamMask) + 1] = 0x42;
        ASSERT_EQ(rt_capture_code(c.addr, dir_.c_str()), 0) << c.name;
        const auto files = files_in(dir_);
        ASSERT_EQ(files.size(), 1u) << c.name;
        const CaptureFile f = parse(files[0]);
        // The length is given because the eighth byte of the magic is a zero, which a plain C
        // string would drop.
        EXPECT_EQ(f.magic, std::string("KVROVL1\0", 8)) << c.name;
        EXPECT_EQ(f.entry, c.addr) << c.name;
        EXPECT_EQ(f.base, c.base) << c.name;
        EXPECT_EQ(f.length, c.length) << c.name;
        ASSERT_EQ(f.data.size(), c.length) << c.name;
        EXPECT_EQ(std::memcmp(f.data.data(), g_ram + (c.base & kRamMask), c.length), 0) << c.name;
        EXPECT_EQ(files[0].filename().string(), capture_name(c.addr, c.base, g_ram + (c.base & kRamMask), c.length))
            << c.name;
    }
}

TEST_F(CaptureTest, RefusesWhatIsNoCode) {
    fill_page(0x100000);
    // The page below it is filled, but the page holding the address decides.
    EXPECT_EQ(rt_capture_code(0x80101000, dir_.c_str()), 1);  // an all-zero page
    EXPECT_EQ(rt_capture_code(0x1F800000, dir_.c_str()), 1);  // scratchpad
    EXPECT_EQ(rt_capture_code(0xBFC00000, dir_.c_str()), 1);  // ROM
    EXPECT_TRUE(files_in(dir_).empty());
    // A folder that cannot be made.
    EXPECT_EQ(rt_capture_code(0x80100000, "/proc/no/such/folder"), 1);
}

TEST_F(CaptureTest, CallsThroughOtherSegmentsRecordTheEntryInsideTheBlock) {
    fill_page(0x100000);
    // The first two are the same RAM through the uncached and the low segment, in the other order;
    // the third is a mirror 2 MiB up, as 0x300020 masked to RAM is 0x100020. All three must be
    // recorded as 80100020.
    for (uint32_t a : {0x00100020u, 0xA0100020u, 0x80300020u}) {
        fs::remove_all(dir_);
        ASSERT_EQ(rt_capture_code(a, dir_.c_str()), 0);
        const auto files = files_in(dir_);
        ASSERT_EQ(files.size(), 1u);
        const CaptureFile f = parse(files[0]);
        EXPECT_EQ(f.base, 0x80100000u);
        EXPECT_EQ(f.entry, 0x80100020u) << std::hex << a;
    }
}

TEST_F(CaptureTest, TwoDifferentBlocksAtOneAddressKeepTwoFiles) {
    fill_page(0x100000, 0x11);
    ASSERT_EQ(rt_capture_code(0x80100000, dir_.c_str()), 0);
    ASSERT_EQ(rt_capture_code(0x80100000, dir_.c_str()), 0);  // the same block again: same file
    EXPECT_EQ(files_in(dir_).size(), 1u);
    // Changing one byte changes the hash and with it the file name, so the first capture is not
    // overwritten.
    fill_page(0x100000, 0x22);  // other code loaded at the same place
    ASSERT_EQ(rt_capture_code(0x80100000, dir_.c_str()), 0);
    const auto files = files_in(dir_);
    ASSERT_EQ(files.size(), 2u);
    std::vector<uint8_t> first_bytes;
    for (const auto& p : files) {
        const std::string name = p.filename().string();
        EXPECT_EQ(name.rfind("ovl_80100000", 0), 0u) << name;
        EXPECT_EQ(p.extension(), ".bin");
        first_bytes.push_back(parse(p).data.at(0));
    }
    // A directory is listed in no fixed order, so the bytes are sorted before the comparison.
    std::sort(first_bytes.begin(), first_bytes.end());
    EXPECT_EQ(first_bytes, (std::vector<uint8_t>{0x11, 0x22}));
}

TEST_F(CaptureTest, PathThatDoesNotFitIsRefusedNotCut) {
    // A folder whose name leaves too little room for the file name: cutting the
    // path to the buffer would open a wrongly named file inside it.
    std::string deep = dir_.string();
    while (deep.size() < 4096 - 20) deep += "/" + std::string(std::min<size_t>(200, 4096 - 20 - deep.size()), 'd');
    // The path is now 4076 or 4077 characters long, still short enough to create. A slash and the
    // 25-character file name bring it past 4096.
    fs::create_directories(deep);
    ASSERT_TRUE(fs::is_directory(deep));
    fill_page(0x100000);
    EXPECT_EQ(rt_capture_code(0x80100000, deep.c_str()), 1);
    EXPECT_TRUE(files_in(deep).empty());
}

// rt_call_indirect with no plugin loaded: every address but a BIOS vector is
// code the plugin lacks.
TEST_F(CaptureTest, MissingCodeIsCapturedAndEndsWithStatus75) {
    const std::string dir = dir_.string();
    const ChildResult r = run_in_child([&] {
        // One non-zero byte is enough to make the page count as code.
        g_ram[0x100000] = 0x11;
        dispatch_set_capture_dir(dir.c_str());
        std::printf("game output ");
        CPUContext ctx{};
        rt_call_indirect(&ctx, 0x80100008);
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, kExitCaptured);
    // The game's own text must come first and must not be lost when the process exits.
    EXPECT_EQ(r.out, "game output [kelvarin] captured new game code at 80100008\n");
    const auto files = files_in(dir_);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(parse(files[0]).entry, 0x80100008u);
}

TEST_F(CaptureTest, WithoutACaptureFolderTheStopNamesTheAddress) {
    struct Case {
        const char* name;
        const char* dir;  // the capture folder setting; null: none
        uint32_t page_value;
    };
    const Case cases[] = {
        {"none", nullptr, 0x11},
        {"empty counts as none", "", 0x11},
        {"an all-zero page is not captured", "capture", 0},
    };
    for (const Case& c : cases) {
        // The word "capture" in the table stands for the test's real folder, whose path is known
        // only at run time.
        const std::string dir = c.dir && *c.dir ? dir_.string() : std::string();
        const ChildResult r = run_in_child([&] {
            g_ram[0x100000] = c.page_value;
            // Null and the empty string are passed on as they are, since both must mean that there
            // is no folder.
            dispatch_set_capture_dir(c.dir && *c.dir ? dir.c_str() : c.dir);
            std::printf("before the stop");
            CPUContext ctx{};
            // The address is in the low segment, and the message must show it as called, not
            // changed to 80100004.
            rt_call_indirect(&ctx, 0x00100004);
        });
        EXPECT_FALSE(r.exited) << c.name;
        EXPECT_EQ(r.status, SIGABRT) << c.name;
        EXPECT_EQ(r.out, "before the stop") << c.name;
        EXPECT_EQ(r.err, "[kelvarin] no recompiled function at 00100004 (add it as an entry in the game config)\n")
            << c.name;
        EXPECT_TRUE(files_in(dir_).empty()) << c.name;
    }
}

TEST(IndirectCall, BiosVectorsInEverySegmentReachTheDispatcher) {
    const ChildResult r = run_in_child([] {
        console_fresh();
        dispatch_set_capture_dir(nullptr);
        CPUContext ctx{};
        // The same vector through the three segments. Each call must set V0 to 0, but the missing
        // function is logged once.
        for (uint32_t a : {0xA0u, 0x800000A0u, 0xA00000A0u}) {
            ctx.r[kRegT1] = 0x1AB;  // only the low byte is the function number
            ctx.r[kRegV0] = 99;
            rt_call_indirect(&ctx, a);
            std::printf("%u ", ctx.r[kRegV0]);
        }
        // Function B0:3D writes the character in A0, which is the k in the expected output.
        ctx.r[kRegT1] = 0x3D;
        ctx.r[kRegA0] = 'k';
        rt_call_indirect(&ctx, 0xB0);
        ctx.r[kRegT1] = 0x55;
        rt_call_indirect(&ctx, 0x800000C0);
        ctx.r[kRegT1] = 0x55;
        // The word 8 bytes before the target is looked at, because a call is followed by its delay
        // slot and returns after that.
        ram_write32(0x80012338, 0x0C000000u);  // a jal: 80012340 is where it returns
        rt_jr_external(&ctx, 0x80012340);      // unknown: a return
        std::printf("| ");
        // This call aborts, so it has to be the last one in the child.
        rt_call_indirect(&ctx, 0xA4);  // no vector: looked up, missing
    });
    EXPECT_FALSE(r.exited);
    EXPECT_EQ(r.out, "0 0 0 k| ");
    EXPECT_EQ(r.err,
              "[kelvarin] BIOS function A0:AB not implemented\n"
              "[kelvarin] BIOS function C0:55 not implemented\n"
              "[kelvarin] jr to 80012340 treated as a return\n"
              "[kelvarin] no recompiled function at 000000A4 (add it as an entry in the game config)\n");
}

// A jump through a register to an address the plugin has no function for: the
// address after a call (and its delay slot) is a return to that caller; any
// other is code the plugin lacks, captured as a call would be, or the stop.
TEST_F(CaptureTest, AJumpOutOfAFunctionReturnsOnlyToTheAddressAfterACall) {
    struct Case {
        const char* name;
        uint32_t word;  // at the target - 8
        bool returns;
    };
    // What matters is whether the instruction stores a return address: jalr counts with ra or s1
    // as its link register, and bltzal and bgezal count while plain bltz does not. The jump jr ra
    // leaves no return address, so what follows it is not a return point.
    const Case cases[] = {
        {"after jal", 0x0C004000u, true},           {"after jalr ra, t0", 0x0100F809u, true},
        {"after jalr s1, s0", 0x02008809u, true},   {"after bltzal", 0x04100003u, true},
        {"after bgezal (bal)", 0x04110003u, true},  {"after j", 0x08004000u, false},
        {"after jr ra", 0x03E00008u, false},        {"after bltz", 0x04000003u, false},
        {"after a plain word", 0x24020001u, false}, {"after zeros", 0, false},
    };
    const std::string dir = dir_.string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        const ChildResult r = run_in_child([&] {
            console_fresh();
            // Keeps the target's page non-zero, so it can be captured even when the word before it
            // is 0.
            ram_write32(0x80100008, 0x24020005u);  // the code jumped to
            ram_write32(0x80100008 - 8, c.word);
            dispatch_set_capture_dir(dir.c_str());
            CPUContext ctx{};
            rt_jr_external(&ctx, 0x80100008);
            std::printf("went on");
        });
        ASSERT_TRUE(r.exited);
        if (c.returns) {
            EXPECT_EQ(r.status, 0);
            // This text shows that the jump came back to its caller; in the other branch it must
            // be missing.
            EXPECT_EQ(r.out, "went on");
            EXPECT_EQ(r.err, "[kelvarin] jr to 80100008 treated as a return\n");
            EXPECT_TRUE(files_in(dir_).empty());
        } else {
            EXPECT_EQ(r.status, kExitCaptured);
            EXPECT_EQ(r.out, "[kelvarin] captured new game code at 80100008\n");
            EXPECT_EQ(r.err, "");
            const auto files = files_in(dir_);
            ASSERT_EQ(files.size(), 1u);
            EXPECT_EQ(parse(files[0]).entry, 0x80100008u);
        }
    }

    // Without a capture folder, or outside RAM, the stop names the address.
    for (uint32_t a : {0x80100008u, 0x1F800010u}) {
        // The RAM address is tried without a folder, and the scratchpad address with one, since
        // scratchpad code cannot be captured. The word placed 8 bytes before the RAM target is no
        // call, so that jump is not taken for a return.
        const ChildResult r = run_in_child([&] {
            console_fresh();
            ram_write32(0x80100000, 0x24020005u);
            dispatch_set_capture_dir(a == 0x1F800010u ? dir.c_str() : nullptr);
            CPUContext ctx{};
            rt_jr_external(&ctx, a);
        });
        EXPECT_FALSE(r.exited);
        EXPECT_EQ(r.status, SIGABRT);
        char want[128];
        std::snprintf(want, sizeof want,
                      "[kelvarin] no recompiled function at %08X (add it as an entry in the game config)\n", a);
        EXPECT_EQ(r.err, want);
    }
}

}  // namespace
