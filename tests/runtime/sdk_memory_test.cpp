// The plugin's memory accessors against the runtime's own path, access by
// access: the SDK answers main RAM and the scratchpad inside the plugin and
// must do exactly what the runtime's path does, in every segment and mirror,
// at the ends of both areas (misaligned halfwords and words included), around
// them (I/O, ROM, unmapped space, which reach the record), with the cache
// isolated and not. A small plugin built with the real zig and the SDK makes
// each access as generated code does.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "common/mips_regs.h"
#include "runtime/console.h"
#include "runtime/memory.h"
#include "runtime/plugin.h"
#include "runtime/timing.h"
#include "tests/common/child.h"

#ifdef RT_FIXTURE_DIR

namespace {

// The fixture's operations, in its order.
enum Op { kRead8, kRead16, kRead32, kWrite8, kWrite16, kWrite32, kLwl, kLwr, kSwl, kSwr, kOps };
const char* const kOpNames[kOps] = {"lb", "lh", "lw", "sb", "sh", "sw", "lwl", "lwr", "swl", "swr"};
bool is_unaligned_op(int op) { return op >= kLwl; }

// Main RAM and the scratchpad in every segment, their mirrors and both ends.
const uint32_t kMemory[] = {
    0x80012340, 0x00012342, 0xA0012341, 0x80612343, 0xC0012340, 0xE0212340,  // RAM in each segment, mirrors
    0x80000000, 0x80000001, 0x801FFFFC, 0x801FFFFD, 0x801FFFFE, 0x801FFFFF,  // its ends
    0x001FFFFF, 0xA07FFFFE,                                                  // the last bytes of the last mirrors
    0x1F800000, 0x9F800011, 0xBF8003FC, 0x1F8003FD, 0x1F8003FE, 0xDF8003FF,  // the scratchpad
};
// Everything the accessors hand to the record.
const uint32_t kOther[] = {
    0x1F800400,  // just past the scratchpad: unmapped
    0x1F801050,  // an unhandled register: the shadow, with a message
    0x1F801060,  // memory control: plain storage
    0x1F801070,  // I_STAT: a safe point on every read
    0x1F801074,  // I_MASK
    0xBFC00100,  // the ROM: zeros, writes unmapped
    0x1F900000,  // between I/O and ROM
    0xFFFE0130,  // cache control: writes ignored, reads unmapped
};

uint64_t fnv(const uint8_t* p, size_t n) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

// The byte-wise meaning of the unaligned instructions (little-endian MIPS I),
// on the runtime's byte accessors: lwl/swl cover the address and the bytes
// below it to the word's start, into or from the register's high bytes;
// lwr/swr the address and the bytes above it to the word's end, from the low.
uint32_t model_lwl(uint32_t reg, uint32_t a) {
    for (uint32_t i = 0; i <= (a & 3); ++i) {
        const uint32_t shift = 8 * (3 - i);
        reg = (reg & ~(0xFFu << shift)) | uint32_t(mem_read8(a - i)) << shift;
    }
    return reg;
}
uint32_t model_lwr(uint32_t reg, uint32_t a) {
    for (uint32_t i = 0; i < 4 - (a & 3); ++i) reg = (reg & ~(0xFFu << 8 * i)) | uint32_t(mem_read8(a + i)) << 8 * i;
    return reg;
}
void model_swl(uint32_t reg, uint32_t a) {
    for (uint32_t i = 0; i <= (a & 3); ++i) mem_write8(a - i, uint8_t(reg >> 8 * (3 - i)));
}
void model_swr(uint32_t reg, uint32_t a) {
    for (uint32_t i = 0; i < 4 - (a & 3); ++i) mem_write8(a + i, uint8_t(reg >> 8 * i));
}

uint32_t through_runtime(CPUContext*, int op, uint32_t a, uint32_t v) {
    switch (op) {
    case kRead8: return mem_read8(a);
    case kRead16: return mem_read16(a);
    case kRead32: return mem_read32(a);
    case kWrite8: mem_write8(a, uint8_t(v)); return 0;
    case kWrite16: mem_write16(a, uint16_t(v)); return 0;
    case kWrite32: mem_write32(a, v); return 0;
    case kLwl: return model_lwl(v, a);
    case kLwr: return model_lwr(v, a);
    case kSwl: model_swl(v, a); return 0;
    default: model_swr(v, a); return 0;
    }
}

uint32_t through_sdk(CPUContext* ctx, int op, uint32_t a, uint32_t v) {
    ctx->r[kRegV0] = 0;
    ctx->r[kRegA0] = uint32_t(op);
    ctx->r[kRegA1] = a;
    ctx->r[kRegA2] = v;
    recomp_lookup(0x80010000)(ctx);
    return ctx->r[kRegV0];
}

using Path = uint32_t (*)(CPUContext*, int, uint32_t, uint32_t);

// Every case from a fresh console with patterned RAM and scratchpad, one line
// each: the answer, the word read back at the aligned address the same way,
// both areas with their guard bytes, and console time.
void run_cases(Path path) {
    static CPUContext ctx;
    rt_set_context(&ctx);
    auto one = [&](int op, uint32_t a, bool isolated) {
        mem_reset();
        for (uint32_t i = 0; i < kRamSize + kAreaGuard; ++i) g_ram[i] = uint8_t(i * 131 + 7);
        for (uint32_t i = 0; i < kScratchSize + kAreaGuard; ++i) g_scratch[i] = uint8_t(i * 29 + 3);
        rt_mtc0(&ctx, kCop0Sr, isolated ? kSrIsc : 0);
        const uint32_t value = path(&ctx, op, a, 0xA1B2C3D4);
        const uint32_t back = path(&ctx, kRead32, a & ~3u, 0);
        std::printf("%-3s %08X%s: %08X %08X ram %016llX scratch %016llX at %llu\n", kOpNames[op], a,
                    isolated ? " isolated" : "", value, back,
                    static_cast<unsigned long long>(fnv(g_ram, kRamSize + kAreaGuard)),
                    static_cast<unsigned long long>(fnv(g_scratch, kScratchSize + kAreaGuard)),
                    static_cast<unsigned long long>(rt_cycles()));
    };
    for (bool isolated : {false, true}) {
        for (uint32_t a : kMemory)
            for (int op = 0; op < kOps; ++op) one(op, a, isolated);
        for (uint32_t a : kOther)
            for (int op = 0; op < kOps; ++op)
                if (!is_unaligned_op(op)) one(op, a, isolated);
    }
}

ChildResult run_path(bool sdk) {
    return run_in_child([sdk] {
        if (sdk) {
            char err[512];
            if (plugin_load((std::string(RT_FIXTURE_DIR) + "/sdk_access.so").c_str(), err, sizeof err) != 0) {
                std::printf("load failed: %s\n", err);
                return;
            }
        }
        run_cases(sdk ? through_sdk : through_runtime);
    });
}

TEST(SdkMemory, EveryAccessDoesWhatTheRuntimesPathDoes) {
    const ChildResult runtime = run_path(false);
    const ChildResult sdk = run_path(true);
    ASSERT_TRUE(runtime.exited) << runtime.err;
    ASSERT_TRUE(sdk.exited) << sdk.err;
    const std::vector<std::string> want = test_common::lines_of(runtime.out);
    const std::vector<std::string> got = test_common::lines_of(sdk.out);
    ASSERT_EQ(got.size(), want.size()) << sdk.out;
    ASSERT_EQ(want.size(), 2 * (std::size(kMemory) * kOps + std::size(kOther) * (kOps - 4)));
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]);
    // The same messages, once each, in the same order: the unmapped-access
    // log and the unhandled registers are the runtime's.
    EXPECT_EQ(sdk.err, runtime.err);
    EXPECT_NE(runtime.err.find("[kelvarin] write to unmapped address BFC00100\n"), std::string::npos) << runtime.err;
}

// What both paths do, said outright, so that they cannot agree on a wrong
// answer: the fixture's accesses against the console's own rules.
class SdkMemoryFacts : public ::testing::Test {
protected:
    void SetUp() override {
        char err[512];
        ASSERT_EQ(plugin_load((std::string(RT_FIXTURE_DIR) + "/sdk_access.so").c_str(), err, sizeof err), 0) << err;
        console_fresh();
        ctx_ = CPUContext{};
        rt_set_context(&ctx_);
    }
    uint32_t sdk(int op, uint32_t a, uint32_t v = 0) { return through_sdk(&ctx_, op, a, v); }
    CPUContext ctx_{};
};

TEST_F(SdkMemoryFacts, OneWordInEverySegmentAndMirrorAndTheScratchpadApart) {
    sdk(kWrite32, 0xA0612340, 0xCAFEF00D);
    for (uint32_t seg : {0x00000000u, 0x80000000u, 0xA0000000u})
        for (uint32_t mirror : {0u, 0x200000u, 0x400000u, 0x600000u})
            EXPECT_EQ(sdk(kRead32, seg + mirror + 0x12340), 0xCAFEF00Du) << std::hex << seg + mirror;
    EXPECT_EQ(g_ram[0x12340], 0x0D);
    EXPECT_EQ(sdk(kRead16, 0x00012342), 0xCAFEu);
    sdk(kWrite16, 0xBF800010, 0xBEEF);
    EXPECT_EQ(g_scratch[0x10], 0xEF);
    EXPECT_EQ(g_ram[0x10], 0);  // the scratchpad is not RAM
    EXPECT_EQ(sdk(kRead16, 0x1F800010), 0xBEEFu);
}

TEST_F(SdkMemoryFacts, MisalignedAccessesAtTheEndOfAnAreaStayInItsHostArray) {
    sdk(kWrite32, 0x801FFFFE, 0x11223344);
    EXPECT_EQ(g_ram[kRamSize - 2], 0x44);
    EXPECT_EQ(g_ram[kRamSize - 1], 0x33);
    EXPECT_EQ(g_ram[kRamSize], 0x22);  // the guard bytes, not the start of RAM
    EXPECT_EQ(g_ram[kRamSize + 1], 0x11);
    EXPECT_EQ(g_ram[0], 0);
    EXPECT_EQ(sdk(kRead32, 0x001FFFFE), 0x11223344u);
    EXPECT_EQ(sdk(kRead16, 0xA07FFFFF), 0x2233u);
    sdk(kWrite32, 0x1F8003FF, 0x55667788);
    EXPECT_EQ(g_scratch[kScratchSize - 1], 0x88);
    EXPECT_EQ(g_scratch[kScratchSize + 2], 0x55);
    EXPECT_EQ(g_scratch[0], 0);
    // The unaligned instructions touch only the word they name: an swl at the
    // first byte of the next mirror writes the start of RAM, as the console.
    sdk(kSwr, 0x801FFFFE, 0xA1B2C3D4);
    sdk(kSwl, 0x80200001, 0xA1B2C3D4);
    EXPECT_EQ(g_ram[kRamSize - 2], 0xD4);
    EXPECT_EQ(g_ram[kRamSize - 1], 0xC3);
    EXPECT_EQ(g_ram[0], 0xB2);
    EXPECT_EQ(g_ram[1], 0xA1);
    EXPECT_EQ(sdk(kLwl, 0x80200001, 0) | sdk(kLwr, 0x801FFFFE, 0), 0xA1B2C3D4u);
}

TEST_F(SdkMemoryFacts, WhileTheCacheIsIsolatedStoresReachNoRamAndLoadsStillDo) {
    sdk(kWrite32, 0x80100000, 0x01020304);
    rt_mtc0(&ctx_, kCop0Sr, kSrIsc | kSrIec);
    for (int op : {kWrite8, kWrite16, kWrite32, kSwl, kSwr})
        for (uint32_t a : {0x80100000u, 0x00100001u, 0xA0300002u}) sdk(op, a, 0xFFFFFFFF);
    EXPECT_EQ(sdk(kRead32, 0x80100000), 0x01020304u);
    EXPECT_EQ(g_ram[0x100000], 0x04);
    // The scratchpad and the I/O area are no cached RAM: they still take stores.
    sdk(kWrite32, 0x1F800020, 0x600D);
    EXPECT_EQ(sdk(kRead32, 0x1F800020), 0x600Du);
    sdk(kWrite32, 0x1F801060, 0xB88);
    EXPECT_EQ(sdk(kRead32, 0x1F801060), 0xB88u);
    // Another COP0 register with the same bit isolates nothing, and clearing
    // the bit lets stores through again.
    rt_mtc0(&ctx_, kCop0Sr, 0);
    rt_mtc0(&ctx_, 13, kSrIsc);
    sdk(kWrite8, 0x80100000, 0x7F);
    EXPECT_EQ(g_ram[0x100000], 0x7F);
}

TEST_F(SdkMemoryFacts, IsolationFollowsTheStatusRegisterOfTheInstalledContext) {
    CPUContext other{};
    other.cop0[kCop0Sr] = kSrIsc;
    rt_set_context(&other);
    sdk(kWrite32, 0x80100000, 1);
    mem_reset();  // memory and devices; the CPU keeps its status register
    sdk(kWrite32, 0x80100000, 2);
    EXPECT_EQ(g_ram[0x100000], 0);
    rt_set_context(&ctx_);
    sdk(kWrite32, 0x80100000, 3);
    EXPECT_EQ(g_ram[0x100000], 3);
}

}  // namespace

#endif
