// Shared helpers of the GTE tests: a zeroed context and readable register setters.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "sdk/include/psx_cpu_ops.h"
#include "runtime/gte.h"

namespace gtetest {

// Data registers.
enum : uint32_t {
    // Each vertex takes two registers, the XY pair and then Z; vertex() relies on this to reach
    // vertex n at VXY0 + 2 * n and VZ0 + 2 * n.
    VXY0 = 0,
    VZ0 = 1,
    VXY1 = 2,
    VZ1 = 3,
    VXY2 = 4,
    VZ2 = 5,
    RGBC = 6,
    OTZ = 7,
    IR0 = 8,
    IR1 = 9,
    IR2 = 10,
    IR3 = 11,
    SXY0 = 12,
    SXY1 = 13,
    SXY2 = 14,
    SXYP = 15,
    SZ0 = 16,
    SZ1 = 17,
    SZ2 = 18,
    SZ3 = 19,
    RGB0 = 20,
    RGB1 = 21,
    RGB2 = 22,
    RES1 = 23,
    MAC0 = 24,
    MAC1 = 25,
    MAC2 = 26,
    MAC3 = 27,
    IRGB = 28,
    ORGB = 29,
    LZCS = 30,
    LZCR = 31,
};
// Control registers.
enum : uint32_t {
    // These numbers overlap the data registers and both enums convert to uint32_t, so passing a
    // control name to data() compiles and reaches a different register.
    RT11RT12 = 0,
    RT13RT21 = 1,
    RT22RT23 = 2,
    RT31RT32 = 3,
    RT33 = 4,
    TRX = 5,
    TRY = 6,
    TRZ = 7,
    L11L12 = 8,
    L33 = 12,
    RBK = 13,
    LR1LR2 = 16,
    LB3 = 20,
    RFC = 21,
    GFC = 22,
    BFC = 23,
    OFX = 24,
    OFY = 25,
    H = 26,
    DQA = 27,
    DQB = 28,
    ZSF3 = 29,
    ZSF4 = 30,
    FLAG = 31,
};

// Command numbers.
enum : uint32_t {
    kRTPS = 0x01,
    kNCLIP = 0x06,
    kOP = 0x0C,
    kDPCS = 0x10,
    kINTPL = 0x11,
    kMVMVA = 0x12,
    kNCDS = 0x13,
    kCDP = 0x14,
    kNCDT = 0x16,
    kNCCS = 0x1B,
    kCC = 0x1C,
    kNCS = 0x1E,
    kNCT = 0x20,
    kSQR = 0x28,
    kDCPL = 0x29,
    kDPCT = 0x2A,
    kAVSZ3 = 0x2D,
    kAVSZ4 = 0x2E,
    kRTPT = 0x30,
    kGPF = 0x3D,
    kGPL = 0x3E,
    kNCCT = 0x3F,
};

// The COP2 instruction word of a command, as the game's code holds it.
inline uint32_t cop2(uint32_t op, bool sf = true, bool lm = false, uint32_t mx = 0, uint32_t v = 0, uint32_t cv = 0) {
    // cop2(kRTPS) gives 0x4A080001. The selectors are not masked: mx, v and cv must be 0..3, or
    // they spill into the neighbouring field.
    return 0x4A000000u | op | (sf ? 1u << 19 : 0) | (lm ? 1u << 10 : 0) | (mx << 17) | (v << 15) | (cv << 13);
}

inline uint32_t pack16(int32_t lo, int32_t hi) {
    // The mask stops the sign bits of a negative lo from overwriting hi: pack16(-1, 0) is
    // 0x0000FFFF.
    return (static_cast<uint32_t>(lo) & 0xFFFF) | (static_cast<uint32_t>(hi) << 16);
}

// Registers are reached through the runtime's own move functions, so a test sees their extension
// and side effects; ctx.gte shows the raw words. data() and ctrl() write with two arguments and
// read with one.
class GteTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&ctx, 0, sizeof ctx);
        // The widescreen setting lives outside ctx, so clearing ctx does not reset it.
        gte_set_widescreen(0);
    }
    void TearDown() override { gte_set_widescreen(0); }

    void data(uint32_t reg, uint32_t v) { rt_mtc2(&ctx, reg, v); }
    void ctrl(uint32_t reg, uint32_t v) { rt_ctc2(&ctx, reg, v); }
    uint32_t data(uint32_t reg) { return rt_mfc2(&ctx, reg); }
    uint32_t ctrl(uint32_t reg) { return rt_cfc2(&ctx, reg); }
    void run(uint32_t word) { rt_gte_command(&ctx, word); }

    void identity_rotation() {
        // 0x1000 is 1.0. The translation is left as it was.
        ctrl(RT11RT12, pack16(0x1000, 0));
        ctrl(RT13RT21, 0);
        ctrl(RT22RT23, pack16(0x1000, 0));
        ctrl(RT31RT32, 0);
        ctrl(RT33, 0x1000);
    }
    void vertex(int n, int32_t x, int32_t y, int32_t z) {
        data(VXY0 + 2 * n, pack16(x, y));
        data(VZ0 + 2 * n, static_cast<uint32_t>(z));
    }
    // 1 and the position when precise entry k is valid.
    int precise(int k, int32_t* x, int32_t* y) { return gte_precise_sxy(&ctx.gte, k, x, y); }

    CPUContext ctx;
};

}  // namespace gtetest
