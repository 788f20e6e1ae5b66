// Hand-worked GTE command vectors: the perspective divide, the precise position,
// widescreen, the average-Z and NCLIP outcomes and the FLAG summary.
#include <cstring>

#include "tests/runtime/gte/gte_fixture.h"

using namespace gtetest;

namespace {

class GteCommands : public GteTest {
protected:
    // A camera looking down z: identity rotation, the screen centred at (160, 120).
    void camera(int32_t trz, uint32_t h) {
        identity_rotation();
        ctrl(TRZ, static_cast<uint32_t>(trz));
        ctrl(H, h);
        ctrl(OFX, 160u << 16);
        ctrl(OFY, 120u << 16);
    }
};

TEST_F(GteCommands, RtpsProjectsWithSubPixelPosition) {
    camera(1000, 200);
    ctrl(DQA, static_cast<uint32_t>(-0x100));
    ctrl(DQB, 0x00C00000);
    vertex(0, 100, 50, 0);
    run(cop2(kRTPS));

    EXPECT_EQ(data(SZ3), 1000u);
    EXPECT_EQ(data(IR1), 100u);
    EXPECT_EQ(data(IR2), 50u);
    EXPECT_EQ(data(IR3), 1000u);
    // The console's reciprocal lands just under 200/1000: whole pixels truncate
    // to 179,129 where the exact projection is 180,130.
    EXPECT_EQ(data(SXY2), pack16(179, 129));
    int32_t x, y;
    ASSERT_EQ(precise(2, &x, &y), 1);
    EXPECT_EQ(x, 180 * 16);
    EXPECT_EQ(y, 130 * 16);
    // Depth cue: D = n * DQA + DQB with n = 0x3333.
    EXPECT_EQ(data(MAC0), static_cast<uint32_t>(0x3333 * -0x100 + 0x00C00000));
    EXPECT_EQ(data(IR0), static_cast<uint32_t>((0x3333 * -0x100 + 0x00C00000) >> 12));
    EXPECT_EQ(ctrl(FLAG), 0u);
}

TEST_F(GteCommands, DivideOverflowUsesTheLargestQuotient) {
    struct Case {
        const char* what;
        int32_t trz;
        uint32_t h;
    };
    const Case cases[] = {
        {"SZ3 = 0", 0, 200},
        {"H = 2 x SZ3", 100, 200},
        {"H > 2 x SZ3", 10, 0xFFFF},
        {"H 0x8000 is unsigned", 0x4000, 0x8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(&ctx, 0, sizeof ctx);
        camera(c.trz, c.h);
        ctrl(OFX, 0);
        ctrl(OFY, 0);
        vertex(0, 1, -1, 0);
        run(cop2(kRTPS));
        EXPECT_TRUE(ctrl(FLAG) & (1u << 17));
        EXPECT_TRUE(ctrl(FLAG) & 0x80000000u);
        // 0x1FFFF x 1 and 0x1FFFF x -1 in 1/65536 pixel.
        EXPECT_EQ(data(SXY2), pack16(1, -2));
        int32_t x, y;
        EXPECT_EQ(precise(2, &x, &y), 0);
    }
    // Just inside the limit the same H divides.
    std::memset(&ctx, 0, sizeof ctx);
    camera(0x4001, 0x8000);
    vertex(0, 0, 0, 0);
    run(cop2(kRTPS));
    EXPECT_EQ(ctrl(FLAG) & (1u << 17), 0u);
}

TEST_F(GteCommands, CentredVertexLandsOnTheScreenOffset) {
    // U1 = U2 = 0: the screen offset alone, and an exact precise position.
    camera(500, 300);
    ctrl(OFY, 0);
    vertex(0, 0, 0, 0);
    run(cop2(kRTPS));
    EXPECT_EQ(data(SXY2), pack16(160, 0));
    int32_t x, y;
    ASSERT_EQ(precise(2, &x, &y), 1);
    EXPECT_EQ(x, 2560);
    EXPECT_EQ(y, 0);
}

TEST_F(GteCommands, WidescreenNarrowsProjectedX) {
    // SZ3 = 0x8000 and H = 0x8000 give the quotient 0x10000: X = IR1 x 65536.
    ctrl(RT11RT12, pack16(0x1000, 0));
    ctrl(RT22RT23, pack16(0x1000, 0));
    ctrl(RT33, 0x1000);
    ctrl(TRZ, 0x8000);
    ctrl(H, 0x8000);
    vertex(0, 4, 0, 0);
    run(cop2(kRTPS));
    EXPECT_EQ(data(SXY2) & 0xFFFF, 4u) << "the quotient must be exactly 0x10000 for this case";

    std::memset(&ctx.gte.data, 0, sizeof ctx.gte.data);
    vertex(0, 4, 0, 0);
    gte_set_widescreen(1);
    run(cop2(kRTPS));
    EXPECT_EQ(data(SXY2) & 0xFFFF, 3u);
    int32_t x, y;
    ASSERT_EQ(precise(2, &x, &y), 1);
    EXPECT_EQ(x, 3 * 16);

    // Toward zero on the left as well: -4 x 3/4 = -3.
    vertex(0, -4, 0, 0);
    run(cop2(kRTPS));
    EXPECT_EQ(data(SXY2) & 0xFFFF, static_cast<uint32_t>(-3) & 0xFFFF);

    // With H = 1 at SZ3 = 0xFFFF the quotient is 1: X = -1 narrows to 0, not -1.
    ctrl(TRZ, 0xFFFF);
    ctrl(H, 1);
    vertex(0, -1, 0, 0);
    run(cop2(kRTPS));
    EXPECT_EQ(data(SXY2) & 0xFFFF, 0u);
    gte_set_widescreen(0);
    run(cop2(kRTPS));
    EXPECT_EQ(data(SXY2) & 0xFFFF, 0xFFFFu);
}

TEST_F(GteCommands, RtptDivideOverflowOnV0InvalidatesAllThreePreciseEntries) {
    camera(0, 200);
    vertex(0, 0, 0, -100);  // behind the camera: SZ3 = 0
    vertex(1, 10, 10, 1000);
    vertex(2, -10, 10, 1000);
    run(cop2(kRTPT));
    EXPECT_TRUE(ctrl(FLAG) & (1u << 17));
    int32_t x, y;
    for (int k = 0; k < 3; k++) EXPECT_EQ(precise(k, &x, &y), 0) << "entry " << k;

    // The same three vertices with V0 in front all project precisely.
    vertex(0, 0, 0, 1000);
    run(cop2(kRTPT));
    EXPECT_EQ(ctrl(FLAG), 0u);
    for (int k = 0; k < 3; k++) EXPECT_EQ(precise(k, &x, &y), 1) << "entry " << k;
    EXPECT_EQ(data(SZ1), 1000u);
    EXPECT_EQ(data(SZ2), 1000u);
    EXPECT_EQ(data(SZ3), 1000u);
}

TEST_F(GteCommands, PreciseEntryOfAClampedScreenPositionIsInvalid) {
    camera(100, 0xFFFF);  // H well beyond 2 x SZ3: divide overflow
    vertex(0, 0, 0, 0x3000);
    run(cop2(kRTPS));
    int32_t x, y;
    EXPECT_EQ(precise(2, &x, &y), 0);

    // SX clamps to 0x3FF without any divide overflow.
    std::memset(&ctx, 0, sizeof ctx);
    camera(1000, 1000);
    ctrl(OFX, 0);
    vertex(0, 0x7000, 0, 0);
    run(cop2(kRTPS));
    EXPECT_EQ(ctrl(FLAG) & (1u << 17), 0u);
    EXPECT_TRUE(ctrl(FLAG) & (1u << 14));
    EXPECT_EQ(data(SXY2) & 0xFFFF, 0x3FFu);
    EXPECT_EQ(precise(2, &x, &y), 0);

    // Clamped by a single pixel: the floating-point x (1024.0) is within the
    // window around 0x3FF, yet the clamp alone makes the entry untrusted.
    std::memset(&ctx, 0, sizeof ctx);
    camera(1000, 200);
    ctrl(OFX, 0x400u << 16);
    vertex(0, 0, 0, 0);
    run(cop2(kRTPS));
    EXPECT_EQ(ctrl(FLAG), 0x80000000u | (1u << 14));
    EXPECT_EQ(precise(2, &x, &y), 0);
}

TEST_F(GteCommands, FarOffProjectionIsNeverConvertedToAPosition) {
    // IR1 held at 0 by lm while U1 = -2^43: the floating-point x is near -2^32,
    // outside what a 1/16-pixel int32 can hold. It must come out invalid, and
    // without an out-of-range conversion (the sanitized build traps on one).
    ctrl(TRX, 0x80000000u);
    ctrl(TRZ, 0x8000);
    ctrl(RT33, 0x1000);
    ctrl(H, 0xFFFF);
    vertex(0, 0, 0, 0);
    run(cop2(kRTPS, true, true));
    EXPECT_EQ(data(IR1), 0u);
    EXPECT_EQ(data(SZ3), 0x8000u);
    EXPECT_EQ(ctrl(FLAG) & ((1u << 17) | (1u << 14) | (1u << 13)), 0u);
    int32_t x, y;
    EXPECT_EQ(precise(2, &x, &y), 0);
    EXPECT_EQ(ctx.gte.precise_x[2], 0);
}

TEST_F(GteCommands, NegativeOperandsOfShifts) {
    // GPL: (MAC << sf) of a negative MAC; INTPL: IR << 12 of a negative IR.
    data(MAC1, static_cast<uint32_t>(-5));
    data(MAC2, static_cast<uint32_t>(-0x7FFF));
    data(MAC3, 3);
    data(IR0, 0x1000);
    data(IR1, static_cast<uint32_t>(-2));
    data(IR2, static_cast<uint32_t>(-0x8000));
    data(IR3, 1);
    run(cop2(kGPL));
    EXPECT_EQ(data(MAC1), static_cast<uint32_t>(-7));
    EXPECT_EQ(data(MAC2), static_cast<uint32_t>(-0xFFFF));
    EXPECT_EQ(data(MAC3), 4u);
    EXPECT_EQ(data(IR2), 0xFFFF8000u);
    EXPECT_EQ(ctrl(FLAG), 0x80000000u | (1u << 23) | (1u << 21) | (1u << 20)) << std::hex << ctrl(FLAG);

    data(IR0, 0x800);
    data(IR1, static_cast<uint32_t>(-0x100));
    data(IR2, 0x100);
    data(IR3, 0);
    run(cop2(kINTPL));
    EXPECT_EQ(data(MAC1), static_cast<uint32_t>(-0x80));
    EXPECT_EQ(data(IR1), static_cast<uint32_t>(-0x80));
    EXPECT_EQ(data(MAC2), 0x80u);
    run(cop2(kINTPL, true, true));  // lm clamps the now negative IR1 to 0
    EXPECT_EQ(data(IR1), 0u);
    EXPECT_TRUE(ctrl(FLAG) & (1u << 24));
}

TEST_F(GteCommands, AverageZOutcomes) {
    struct Case {
        uint32_t op;
        int32_t factor;
        uint32_t sz;  // every SZ register
        uint32_t otz;
        uint32_t flag;
        uint32_t mac0;
    };
    const Case cases[] = {
        {kAVSZ3, 0x155, 0x1000, (0x155 * 0x3000) >> 12, 0, 0x155 * 0x3000},
        {kAVSZ4, 0x100, 0x1000, (0x100 * 0x4000) >> 12, 0, 0x100 * 0x4000},
        {kAVSZ3, 0x7FFF, 0xFFFF, 0xFFFF, 0x80050000, static_cast<uint32_t>(0x7FFFll * 3 * 0xFFFF)},
        {kAVSZ4, -0x8000, 0xFFFF, 0, 0x80048000, static_cast<uint32_t>(-0x8000ll * 4 * 0xFFFF)},
        {kAVSZ3, -1, 0x10, 0, 0x80040000, static_cast<uint32_t>(-0x30)},
        {kAVSZ4, 0x1000, 0x4000, 0xFFFF, 0x80040000, 0x10000000},
        {kAVSZ4, 0x1000, 0x3FFF, 0xFFFC, 0, 0x0FFFC000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op == kAVSZ3 ? "AVSZ3" : "AVSZ4");
        SCOPED_TRACE(c.factor);
        ctrl(c.op == kAVSZ3 ? ZSF3 : ZSF4, static_cast<uint32_t>(c.factor));
        for (uint32_t r = SZ0; r <= SZ3; r++) data(r, c.sz);
        run(cop2(c.op));
        EXPECT_EQ(data(OTZ), c.otz);
        EXPECT_EQ(ctrl(FLAG), c.flag);
        EXPECT_EQ(data(MAC0), c.mac0);
    }
    // AVSZ3 leaves SZ0 out.
    ctrl(ZSF3, 0x1000);
    data(SZ0, 0xFFFF);
    data(SZ1, 1);
    data(SZ2, 2);
    data(SZ3, 3);
    run(cop2(kAVSZ3));
    EXPECT_EQ(data(MAC0), 0x6000u);
    EXPECT_EQ(data(OTZ), 6u);
}

TEST_F(GteCommands, NclipOrientationAndOverflow) {
    struct Case {
        int32_t x0, y0, x1, y1, x2, y2;
        int64_t mac0;
        uint32_t flag;
    };
    const Case cases[] = {
        {0, 0, 10, 0, 0, 10, 100, 0},
        {0, 0, 0, 10, 10, 0, -100, 0},
        {5, 5, 5, 5, 5, 5, 0, 0},
        {-0x8000, -0x8000, 0x7FFF, -0x8000, -0x8000, 0x7FFF, 0xFFFF * 0xFFFFll, 0x80010000},
        {-0x8000, -0x8000, -0x8000, 0x7FFF, 0x7FFF, -0x8000, -0xFFFF * 0xFFFFll, 0x80008000},
    };
    for (const Case& c : cases) {
        data(SXY0, pack16(c.x0, c.y0));
        data(SXY1, pack16(c.x1, c.y1));
        data(SXY2, pack16(c.x2, c.y2));
        ctrl(FLAG, 0x7FFFF000);
        run(cop2(kNCLIP));
        EXPECT_EQ(data(MAC0), static_cast<uint32_t>(c.mac0)) << c.mac0;
        EXPECT_EQ(ctrl(FLAG), c.flag) << c.mac0;
    }
}

TEST_F(GteCommands, SummaryBitFollowsOnlyTheErrorBits) {
    data(IR1, 0x7FFF);
    run(cop2(kSQR, false));  // 0x3FFF0001 saturates IR1
    EXPECT_EQ(data(MAC1), 0x3FFF0001u);
    EXPECT_EQ(data(IR1), 0x7FFFu);
    EXPECT_EQ(ctrl(FLAG), 0x81000000u);

    data(IR0, 0x1000);
    data(IR1, 0x7FFF);
    data(IR2, 0x0FF0);
    data(IR3, static_cast<uint32_t>(-0x10));
    data(RGBC, 0xAB000000);
    run(cop2(kGPF));  // colour saturation alone is no error
    EXPECT_EQ(ctrl(FLAG), (1u << 21) | (1u << 19));
    EXPECT_EQ(data(RGB2), 0xAB00FFFFu);
}

TEST_F(GteCommands, MvmvaFarColourKeepsOnlyTheLastTwoColumns) {
    ctrl(RT11RT12, pack16(0x1000, 0x0800));
    ctrl(RT13RT21, pack16(0x0400, 0));
    ctrl(RT22RT23, 0);
    ctrl(RT31RT32, 0);
    ctrl(RT33, 0);
    ctrl(RFC, 0x7FFFFFFF);
    vertex(0, 0x100, 0x100, 0x100);
    run(cop2(kMVMVA, true, false, 0, 0, 2));
    // (0x800 x 0x100 + 0x400 x 0x100) >> 12: neither the far colour nor column 1.
    EXPECT_EQ(data(MAC1), 0xC0u);
    EXPECT_EQ(data(IR1), 0xC0u);
    // ...but their sum still overflows the accumulator and IR1's range.
    EXPECT_EQ(ctrl(FLAG), 0x80000000u | (1u << 30) | (1u << 24));
}

TEST_F(GteCommands, UndefinedCommandsOnlyClearFlag) {
    for (uint32_t op : {0x00u, 0x02u, 0x3Cu, 0x1Fu, 0x07u}) {
        for (uint32_t r = 0; r < 32; r++) ctx.gte.data[r] = 0x11111111u * (r & 0xF);
        for (uint32_t r = 0; r < 31; r++) ctx.gte.ctrl[r] = 0x01010101u * r;
        ctx.gte.ctrl[FLAG] = 0xFFFFF000;
        GteState before = ctx.gte;
        run(cop2(op) | 0x01FF0000u);
        EXPECT_EQ(ctrl(FLAG), 0u) << "command 0x" << std::hex << op;
        EXPECT_EQ(std::memcmp(ctx.gte.data, before.data, sizeof before.data), 0) << "command 0x" << std::hex << op;
        EXPECT_EQ(std::memcmp(ctx.gte.ctrl, before.ctrl, sizeof(uint32_t) * 31), 0);
    }
}

}  // namespace
