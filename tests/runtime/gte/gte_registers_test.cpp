// The GTE register file as the recompiled code sees it through MFC2/MTC2 and
// CFC2/CTC2.
#include "tests/runtime/gte/gte_fixture.h"

using namespace gtetest;

namespace {

// `written` goes in through the register move and `read` is what must come back, which often
// differs.
struct RegCase {
    uint32_t reg;
    uint32_t written;
    uint32_t read;
};

class GteRegisters : public GteTest {};

TEST_F(GteRegisters, DataRegistersReadBackAsTheConsoleExtendsThem) {
    // VZ and IR registers sign-extend their low half, SZ and OTZ zero-extend it, and the others
    // listed return the whole word. Thus 0xF000 reads as 0xFFFFF000 from a VZ register but as
    // 0x0000F000 from an SZ one.
    const RegCase cases[] = {
        {VZ0, 0x12345678, 0x00005678},  {VZ0, 0x0000F000, 0xFFFFF000},  {VZ1, 0x00018000, 0xFFFF8000},
        {VZ2, 0xFFFF7FFF, 0x00007FFF},  {IR0, 0x0000F000, 0xFFFFF000},  {IR1, 0x12348001, 0xFFFF8001},
        {IR2, 0xFFFF0123, 0x00000123},  {IR3, 0x00008000, 0xFFFF8000},  {OTZ, 0xFFFF8000, 0x00008000},
        {SZ0, 0x1234F000, 0x0000F000},  {SZ1, 0xFFFFFFFF, 0x0000FFFF},  {SZ2, 0x00018001, 0x00008001},
        {SZ3, 0x80007FFF, 0x00007FFF},  {VXY0, 0x8001F002, 0x8001F002}, {VXY2, 0xDEADBEEF, 0xDEADBEEF},
        {RGBC, 0x30FF8001, 0x30FF8001}, {SXY0, 0x8000FFFF, 0x8000FFFF}, {RGB2, 0x12345678, 0x12345678},
        {RES1, 0xCAFEF00D, 0xCAFEF00D}, {MAC0, 0x80000000, 0x80000000}, {MAC3, 0xFFFF8000, 0xFFFF8000},
        {LZCS, 0x00F00000, 0x00F00000},
    };
    for (const RegCase& c : cases) {
        data(c.reg, c.written);
        EXPECT_EQ(data(c.reg), c.read) << "data register " << c.reg << " written 0x" << std::hex << c.written;
        // The extension happens on reading, not on writing, so code that takes a word straight
        // from ctx.gte.data has to narrow it itself.
        EXPECT_EQ(ctx.gte.data[c.reg], c.written) << "the whole word is stored for register " << c.reg;
    }
}

TEST_F(GteRegisters, LeadingSignBitCount) {
    // Counts the leading bits equal to the sign bit, itself included, so the result runs from 1 to
    // 32: 0x00010000 starts with 15 zeros, 0xFFFF0000 with 16 ones.
    const RegCase cases[] = {
        {LZCS, 0x00000000, 32}, {LZCS, 0xFFFFFFFF, 32}, {LZCS, 0x00010000, 15}, {LZCS, 0xFFFF0000, 16},
        {LZCS, 0x80000000, 1},  {LZCS, 0x7FFFFFFF, 1},  {LZCS, 0x00000001, 31}, {LZCS, 0xFFFFFFFE, 31},
    };
    for (const RegCase& c : cases) {
        data(LZCS, c.written);
        EXPECT_EQ(data(LZCR), c.read) << "LZCS 0x" << std::hex << c.written;
    }
    data(LZCR, 7);  // read-only
    data(LZCS, 0x00010000);
    EXPECT_EQ(data(LZCR), 15u);
}

TEST_F(GteRegisters, IrgbSpreadsIntoIrAndOrgbPacksThemBack) {
    // Each 5-bit field is multiplied by 0x80: 0x1F x 0x80 = 0xF80.
    data(IRGB, 0x7FFF);
    EXPECT_EQ(data(IR1), 0xF80u);
    EXPECT_EQ(data(IR2), 0xF80u);
    EXPECT_EQ(data(IR3), 0xF80u);
    EXPECT_EQ(data(IRGB), 0x7FFFu);
    EXPECT_EQ(data(ORGB), 0x7FFFu);

    // 0x8421 has bits 0, 5, 10 and 15 set: one in each field, plus a bit 15 that must be dropped
    // along with the upper half.
    data(IRGB, 0xFFFF8421);  // only the three 5-bit fields reach IR
    EXPECT_EQ(data(IR1), 0x01u * 0x80);
    EXPECT_EQ(data(IR2), 0x01u * 0x80);
    EXPECT_EQ(data(IR3), 0x01u * 0x80);

    // ORGB clamps each IR / 0x80 to 0..0x1F: negative gives 0, large gives 0x1F.
    data(IR1, 0xFFFF8000);
    // 0x7FFF / 0x80 is 255 and clamps to 0x1F, while 0x180 / 0x80 is exactly 3.
    data(IR2, 0x7FFF);
    data(IR3, 0x0180);
    EXPECT_EQ(data(ORGB), (0x03u << 10) | (0x1Fu << 5) | 0u);
    data(ORGB, 0x1234);  // ignored
    EXPECT_EQ(data(IR1), 0xFFFF8000u);
    EXPECT_EQ(data(ORGB), (0x03u << 10) | (0x1Fu << 5));
}

TEST_F(GteRegisters, SxypPushesTheScreenAndPreciseFifos) {
    data(SXY0, 0x00010001);
    data(SXY1, 0x00020002);
    data(SXY2, 0x00030003);
    // Set by hand after the SXY writes above, because each of those marks its own precise entry
    // invalid.
    ctx.gte.precise_valid[0] = ctx.gte.precise_valid[1] = ctx.gte.precise_valid[2] = 1;
    ctx.gte.precise_x[1] = 11;
    ctx.gte.precise_y[1] = 12;
    ctx.gte.precise_x[2] = 21;
    ctx.gte.precise_y[2] = 22;

    // The push moves entries 1 and 2 down to 0 and 1. The new entry 2 has only whole pixels from
    // the written word, so it must be invalid even though the entry it replaces was valid.
    data(SXYP, 0x00040004);
    EXPECT_EQ(data(SXY0), 0x00020002u);
    EXPECT_EQ(data(SXY1), 0x00030003u);
    EXPECT_EQ(data(SXY2), 0x00040004u);
    EXPECT_EQ(data(SXYP), 0x00040004u);
    int32_t x = -1, y = -1;
    ASSERT_EQ(precise(0, &x, &y), 1);
    EXPECT_EQ(x, 11);
    EXPECT_EQ(y, 12);
    ASSERT_EQ(precise(1, &x, &y), 1);
    EXPECT_EQ(x, 21);
    EXPECT_EQ(y, 22);
    x = y = -1;
    EXPECT_EQ(precise(2, &x, &y), 0);
    EXPECT_EQ(x, -1) << "an invalid entry leaves the outputs alone";
    EXPECT_EQ(y, -1);
}

TEST_F(GteRegisters, WritingOneSxyInvalidatesOnlyItsPreciseEntry) {
    // Each push moves the older entries down, so after three of them entry 0 holds 100, entry 1
    // holds 101 and entry 2 holds 102.
    for (int k = 0; k < 3; k++) gte_precise_push(&ctx.gte, 1, 100 + k, 200 + k);
    data(SXY1, 0x12345678);
    int32_t x, y;
    EXPECT_EQ(precise(0, &x, &y), 1);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(precise(1, &x, &y), 0);
    EXPECT_EQ(precise(2, &x, &y), 1);
    EXPECT_EQ(x, 102);
    EXPECT_EQ(y, 202);
    EXPECT_EQ(precise(3, &x, &y), 0) << "only entries 0-2 exist";
    EXPECT_EQ(precise(-1, &x, &y), 0);
}

TEST_F(GteRegisters, ControlRegistersSignExtendTheHalfWordOnes) {
    // H is in this list although the perspective divide takes it as unsigned: 0x8000 reads back as
    // 0xFFFF8000 but still divides as 32768.
    const uint32_t sign_extended[] = {RT33, L33, LB3, H, DQA, ZSF3, ZSF4};
    for (uint32_t reg : sign_extended) {
        ctrl(reg, 0x12348000);
        EXPECT_EQ(ctrl(reg), 0xFFFF8000u) << "control register " << reg;
        ctrl(reg, 0xFFFF7FFF);
        EXPECT_EQ(ctrl(reg), 0x00007FFFu) << "control register " << reg;
        EXPECT_EQ(ctx.gte.ctrl[reg], 0xFFFF7FFFu) << "the whole word is stored";
    }
    // Stops before register 31, since FLAG masks what is written and derives its top bit.
    for (uint32_t reg = 0; reg < 31; reg++) {
        bool extended = false;
        for (uint32_t e : sign_extended) extended |= e == reg;
        if (extended) continue;
        ctrl(reg, 0x12348000);
        EXPECT_EQ(ctrl(reg), 0x12348000u) << "control register " << reg;
    }
}

TEST_F(GteRegisters, FlagKeepsBits12To30AndDerivesTheSummary) {
    // Bit 31 is set when any of bits 13-18 or 23-30 is set. Bits 12 and 19-22 are kept without
    // raising it, and bits 0-11 read as zero.
    const RegCase cases[] = {
        {FLAG, 0x00001000, 0x00001000},  // IR0 saturation is no error
        {FLAG, 0x00002000, 0x80002000}, {FLAG, 0x00000FFF, 0x00000000},
        {FLAG, 0x00780000, 0x00780000},  // colour and IR3 bits do not summarise
        {FLAG, 0x00800000, 0x80800000}, {FLAG, 0x40000000, 0xC0000000},
        {FLAG, 0x80000000, 0x00000000},  // the summary cannot be written
        {FLAG, 0xFFFFFFFF, 0xFFFFF000},
    };
    for (const RegCase& c : cases) {
        ctrl(FLAG, c.written);
        EXPECT_EQ(ctrl(FLAG), c.read) << "FLAG written 0x" << std::hex << c.written;
    }
}

TEST_F(GteRegisters, RegisterNumbersWrapAt32) {
    // Only the low five bits select a register: 32 + 1 and 64 + 1 both mean VZ0, and 0xFFFFFFE0 +
    // 26 still means H.
    rt_mtc2(&ctx, 32 + VZ0, 0xF000);
    EXPECT_EQ(rt_mfc2(&ctx, VZ0), 0xFFFFF000u);
    EXPECT_EQ(rt_mfc2(&ctx, 64 + VZ0), 0xFFFFF000u);
    rt_ctc2(&ctx, 32 + H, 0x8000);
    EXPECT_EQ(rt_cfc2(&ctx, H), 0xFFFF8000u);
    EXPECT_EQ(rt_cfc2(&ctx, 0xFFFFFFE0u + H), 0xFFFF8000u);
}

}  // namespace
