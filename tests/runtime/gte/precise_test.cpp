// SWC2 through the real memory map, and the GPU's two questions about the words
// it stored.
#include "runtime/console.h"
#include "runtime/memory.h"
#include "runtime/precise.h"
#include "tests/runtime/gte/gte_fixture.h"

using namespace gtetest;

namespace {

class PreciseVertices : public GteTest {
protected:
    void SetUp() override {
        GteTest::SetUp();
        console_fresh();
    }
    // SXY0-SXY2 filled with known words and precise positions, entry 1 invalid.
    void fill_fifo() {
        gte_precise_push(&ctx.gte, 1, 1600, 800);
        gte_precise_push(&ctx.gte, 0, 0, 0);
        gte_precise_push(&ctx.gte, 1, -40, 3000);
        ctx.gte.data[SXY0] = pack16(100, 50);
        ctx.gte.data[SXY1] = pack16(101, 51);
        ctx.gte.data[SXY2] = pack16(-3, 187);
    }
    int lookup(uint32_t addr, uint32_t word) {
        x16 = y16 = 12345;
        return rt_precise_lookup(addr, word, &x16, &y16);
    }
    int32_t x16 = 0, y16 = 0;
};

TEST_F(PreciseVertices, StoredSxyIsFoundByAddressAndWord) {
    fill_fifo();
    struct Case {
        uint32_t reg;
        uint32_t address;
        uint32_t lookup_address;
        int32_t x, y;
    };
    const Case cases[] = {
        {SXY2, 0x80010000, 0x00010000, -40, 3000},
        {SXYP, 0x80020004, 0x00020004, -40, 3000},  // SXYP stores SXY2 with entry 2
        {SXY0, 0xA0030008, 0x80030008, 1600, 800},  // any segment, one physical word
        {SXY0, 0x001FFFFC, 0x001FFFFC, 1600, 800},  // the last word of RAM
        {SXY2, 0x00040002, 0x00040000, -40, 3000},  // the low bits never count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        uint32_t word = rt_mfc2(&ctx, c.reg);
        rt_swc2(&ctx, c.reg, c.address);
        EXPECT_EQ(mem_read32(c.address), word) << "the word itself reaches memory";
        ASSERT_EQ(lookup(c.lookup_address, word), 1);
        EXPECT_EQ(x16, c.x);
        EXPECT_EQ(y16, c.y);
        EXPECT_EQ(rt_vertex_from_gte(c.lookup_address, word), 1);
        EXPECT_EQ(lookup(c.lookup_address, word ^ 1), 0);
        EXPECT_EQ(x16, 12345) << "a miss leaves the outputs alone";
        EXPECT_EQ(rt_vertex_from_gte(c.lookup_address, word ^ 1), 0);
        // The same word elsewhere (a copy made by a plain store) has the same
        // position, though not from the GTE there.
        ASSERT_EQ(lookup(c.lookup_address + 4, word), 1);
        EXPECT_EQ(x16, c.x);
        EXPECT_EQ(rt_vertex_from_gte(c.lookup_address + 4, word), 0);
    }
}

TEST_F(PreciseVertices, InvalidEntryIsRecordedAsFromTheGteOnly) {
    fill_fifo();
    uint32_t word = rt_mfc2(&ctx, SXY1);
    rt_swc2(&ctx, SXY1, 0x80010000);
    EXPECT_EQ(rt_vertex_from_gte(0x00010000, word), 1);
    EXPECT_EQ(lookup(0x00010000, word), 0);
}

TEST_F(PreciseVertices, StoresOutsideMainRamRecordNothing) {
    fill_fifo();
    uint32_t word = rt_mfc2(&ctx, SXY0);
    // A word in RAM whose slot the stores below would share.
    rt_swc2(&ctx, SXY2, 0x80000010);
    uint32_t ram_word = rt_mfc2(&ctx, SXY2);
    const uint32_t addresses[] = {0x1F800010, 0x9F800010, 0x00200010, 0x00600010, 0xFFFE0010};
    for (uint32_t a : addresses) {
        rt_swc2(&ctx, SXY0, a);
        EXPECT_EQ(rt_vertex_from_gte(a, word), 0) << std::hex << a;
        EXPECT_EQ(rt_vertex_from_gte(0x00000010, word), 0) << std::hex << a;
        EXPECT_EQ(lookup(0x00000010, ram_word), 1) << "the RAM word's slot survives " << std::hex << a;
    }
    EXPECT_EQ(mem_read32(0x1F800010), word) << "the scratchpad store itself happens";
}

TEST_F(PreciseVertices, OtherRegistersAreStoredButNotRecorded) {
    fill_fifo();
    const uint32_t regs[] = {MAC0, RGB2, VXY0, SZ3, OTZ, IR1};
    for (uint32_t reg : regs) {
        ctx.gte.data[reg] = ctx.gte.data[SXY2];
        uint32_t word = rt_mfc2(&ctx, reg);
        rt_swc2(&ctx, reg, 0x80050000);
        EXPECT_EQ(mem_read32(0x80050000), word) << "register " << reg;
        EXPECT_EQ(rt_vertex_from_gte(0x00050000, word), 0) << "register " << reg;
    }
}

// Every word of RAM has a slot of its own: stores 32 KiB apart (or any distance)
// no longer push each other out.
TEST_F(PreciseVertices, EveryWordOfRamKeepsItsOwnSlot) {
    fill_fifo();
    uint32_t word = rt_mfc2(&ctx, SXY2);
    for (uint32_t a : {0x80010000u, 0x80018000u, 0x80090000u, 0x80190000u}) rt_swc2(&ctx, SXY2, a);
    for (uint32_t a : {0x00010000u, 0x00018000u, 0x00090000u, 0x00190000u}) {
        EXPECT_EQ(rt_vertex_from_gte(a, word), 1) << std::hex << a;
        EXPECT_EQ(lookup(a, word), 1) << std::hex << a;
    }
}

// Polygons that share a vertex word share its position: the position of the
// word's latest valid store answers for every address that holds the word,
// copies made by plain stores included.
TEST_F(PreciseVertices, OneWordOnePosition) {
    const uint32_t word = pack16(100, 50);
    ctx.gte.data[SXY2] = word;
    gte_precise_push(&ctx.gte, 1, 1601, 805);
    rt_swc2(&ctx, SXY2, 0x80010000);
    gte_precise_push(&ctx.gte, 1, 1598, 801);  // another vertex in the same whole pixel
    rt_swc2(&ctx, SXY2, 0x80020000);
    mem_write32(0x80030000, word);  // a plain copy
    for (uint32_t a : {0x00010000u, 0x00020000u, 0x00030000u}) {
        ASSERT_EQ(lookup(a, word), 1) << std::hex << a;
        EXPECT_EQ(x16, 1598) << std::hex << a;
        EXPECT_EQ(y16, 801) << std::hex << a;
    }
    // A store of the word that the GTE could not place keeps its whole pixels
    // at its own address only.
    gte_precise_push(&ctx.gte, 0, 0, 0);
    rt_swc2(&ctx, SXY2, 0x80040000);
    EXPECT_EQ(lookup(0x00040000, word), 0);
    EXPECT_EQ(rt_vertex_from_gte(0x00040000, word), 1);
    EXPECT_EQ(lookup(0x00010000, word), 1);
    // Many other words later, the word still has its position.
    for (uint32_t i = 0; i < 20000; ++i) {
        ctx.gte.data[SXY2] = pack16(static_cast<int>(i % 640), static_cast<int>(i / 640));
        gte_precise_push(&ctx.gte, 1, 3, 4);
        rt_swc2(&ctx, SXY2, 0x80100000 + i * 4);
    }
    ASSERT_EQ(lookup(0x00030000, word), 1);
    EXPECT_EQ(x16, 1598);
}

TEST_F(PreciseVertices, LaterOrdinaryStoresDecideWhetherTheSlotStillHolds) {
    fill_fifo();
    uint32_t word = rt_mfc2(&ctx, SXY2);
    rt_swc2(&ctx, SXY2, 0x80010000);
    mem_write32(0x80010000, word);  // the same value again: still the GTE's word
    EXPECT_EQ(lookup(0x00010000, mem_read32(0x80010000)), 1);
    mem_write32(0x80010000, word + 0x10000);  // the game moved the vertex itself
    EXPECT_EQ(lookup(0x00010000, mem_read32(0x80010000)), 0);
    EXPECT_EQ(rt_vertex_from_gte(0x00010000, mem_read32(0x80010000)), 0);
}

TEST_F(PreciseVertices, ResetEmptiesEverySlot) {
    fill_fifo();
    uint32_t word = rt_mfc2(&ctx, SXY0);
    for (uint32_t a = 0; a < 0x8000; a += 4) rt_swc2(&ctx, SXY0, 0x80000000 + a);
    EXPECT_EQ(lookup(0x00004000, word), 1);
    rt_precise_reset();
    for (uint32_t a = 0; a < 0x8000; a += 4) {
        ASSERT_EQ(rt_vertex_from_gte(a, word), 0) << std::hex << a;
        ASSERT_EQ(lookup(a, word), 0);
    }
    // An empty slot must not match address 0 with word 0 either.
    EXPECT_EQ(rt_vertex_from_gte(0, 0), 0);
}

TEST_F(PreciseVertices, RtpsThenSwc2CarriesTheSubPixelPosition) {
    // The whole path: project, store SXY2, ask as the GPU would.
    identity_rotation();
    ctrl(TRZ, 1000);
    ctrl(H, 200);
    ctrl(OFX, 160u << 16);
    ctrl(OFY, 120u << 16);
    vertex(0, 100, 50, 0);
    rt_gte_command(&ctx, cop2(kRTPS));
    rt_swc2(&ctx, SXY2, 0x800A0000);
    uint32_t word = mem_read32(0x800A0000);
    EXPECT_EQ(word, pack16(179, 129));
    ASSERT_EQ(lookup(0x000A0000, word), 1);
    EXPECT_EQ(x16, 180 * 16);
    EXPECT_EQ(y16, 130 * 16);
    // A game that rewrites SXY2 through MTC2 loses the precise position.
    rt_mtc2(&ctx, SXY2, word);
    rt_swc2(&ctx, SXY2, 0x800A0004);
    EXPECT_EQ(lookup(0x000A0004, word), 0);
    EXPECT_EQ(rt_vertex_from_gte(0x000A0004, word), 1);
}

}  // namespace
