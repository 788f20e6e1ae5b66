// GP0 decoding: packet lengths, polylines, environment commands, vertices and the
// draw state handed to the backend.
#include <climits>
#include <vector>

#include "tests/gpu/gpu_fixture.h"

namespace {

using Gp0Test = GpuTest;

// Feeds a packet of n words (command first, the rest zero-size vertices) and
// checks that it completes on exactly the nth word: nothing reaches the backend
// before it, and the word after it is a command again.
TEST_F(Gp0Test, PacketLengths) {
    struct Case {
        uint32_t cmd;
        int words;
    };
    const Case cases[] = {
        {0x20000000, 4}, {0x22000000, 4}, {0x24000000, 7}, {0x25000000, 7},  {0x28000000, 5},  {0x2C000000, 9},
        {0x30000000, 6}, {0x34000000, 9}, {0x38000000, 8}, {0x3C000000, 12}, {0x3E000000, 12}, {0x40000000, 3},
        {0x42000000, 3}, {0x50000000, 4}, {0x60000000, 3}, {0x62000000, 3},  {0x64000000, 4},  {0x65000000, 4},
        {0x68000000, 2}, {0x6C000000, 3}, {0x70000000, 2}, {0x74000000, 3},  {0x78000000, 2},  {0x7C000000, 3},
        {0x7E000000, 3}, {0x02000000, 3}, {0x80000000, 4}, {0x9F000000, 4},  {0xC0000000, 3},  {0xDF000000, 3},
    };
    for (const Case& c : cases) {
        gpu_init(&rec.header);
        rec.clear();
        gpu_gp0_write(c.cmd);
        for (int i = 1; i < c.words; ++i) {
            EXPECT_EQ(rec.calls(), 0u) << std::hex << c.cmd << " done early at word " << std::dec << i;
            // Every vertex (1, 1), so each primitive is a point; sizes 1 x 1.
            gpu_gp0_write(0x00010001);
        }
        const bool quad = c.cmd < 0x40000000 && (c.cmd & 0x08000000);
        // A 1 x 1 download is odd: it syncs the pixel after the rectangle too.
        const bool download = (c.cmd >> 29) == 6;
        EXPECT_EQ(rec.calls(), quad || download ? 2u : 1u) << std::hex << c.cmd;
        gpu_gp0_write(0xE1000000 | 0x155);
        EXPECT_EQ(g_gpu.draw_mode & 0x7FF, 0x155) << std::hex << c.cmd << " took too few words";
    }
}

TEST_F(Gp0Test, OneWordCommandsAndUnknownBytes) {
    for (uint32_t cmd : {0x00u, 0x01u, 0x03u, 0x1Eu, 0xE0u, 0xE7u, 0xFFu}) {
        gpu_gp0_write(cmd << 24 | 0xFFFFFF);
        EXPECT_EQ(g_gpu.word_count, 0) << std::hex << cmd;
        gpu_gp0_write(0xE5000000 | 3);
        EXPECT_EQ(g_gpu.offset_x, 3) << std::hex << cmd;
        gpu_gp0_write(0xE5000000);
    }
    EXPECT_EQ(g_gpu.irq_flag, 0);
    EXPECT_EQ(rec.prims(), 0u);
}

TEST_F(Gp0Test, EnvironmentCommands) {
    gp0({0xE1FFFFFF});
    EXPECT_EQ(g_gpu.draw_mode, 0x3FFF);
    gp0({0xE2FFFFFF});
    EXPECT_EQ(g_gpu.texture_window, 0xFFFFFu);
    gp0({0xE3000000 | (300u << 10) | 1000u | (1u << 19)});
    EXPECT_EQ(g_gpu.area_x1, 1000);
    EXPECT_EQ(g_gpu.area_y1, 300);
    gp0({0xE4000000 | (511u << 10) | 1023u});
    EXPECT_EQ(g_gpu.area_x2, 1023);
    EXPECT_EQ(g_gpu.area_y2, 511);
    gp0({0xE5000000 | 0x7FF | (0x400u << 11)});
    EXPECT_EQ(g_gpu.offset_x, -1);
    EXPECT_EQ(g_gpu.offset_y, -1024);
    gp0({0xE5000000 | 0x3FF | (0x3FFu << 11)});
    EXPECT_EQ(g_gpu.offset_x, 1023);
    EXPECT_EQ(g_gpu.offset_y, 1023);
    gp0({0xE6000003});
    EXPECT_EQ(g_gpu.set_mask, 1);
    EXPECT_EQ(g_gpu.check_mask, 1);
    gp0({0xE6000000});
    EXPECT_EQ(g_gpu.set_mask, 0);
    EXPECT_EQ(g_gpu.check_mask, 0);
}

TEST_F(Gp0Test, VerticesCarryOffsetSignAndColours) {
    gp0({0xE5000000 | 100 | (static_cast<uint32_t>(-20 & 0x7FF) << 11)});
    // Shaded line (no size limit): x -1 (0x7FF), y 1023, then y -1024 (0x400);
    // bits above 10 of each half are not part of the coordinate.
    gp0({0x50112233, xy(0x7FF, 0x3FF) | 0xF800F800, 0x00445566, xy(10, 0x400)});
    ASSERT_EQ(rec.lines.size(), 1u);
    const RecordedPrim& t = rec.lines[0];
    EXPECT_EQ(t.v[0].x, (100 - 1) * 16);
    EXPECT_EQ(t.v[0].y, (-20 + 1023) * 16);
    EXPECT_EQ(t.v[1].x, 110 * 16);
    EXPECT_EQ(t.v[1].y, (-20 - 1024) * 16);
    EXPECT_EQ(t.v[0].r, 0x33);
    EXPECT_EQ(t.v[0].g, 0x22);
    EXPECT_EQ(t.v[0].b, 0x11);
    EXPECT_EQ(t.v[1].r, 0x66);
    EXPECT_EQ(t.v[1].b, 0x44);
    EXPECT_EQ(t.state.flags, kDrawShaded);
    EXPECT_EQ(t.state.clut, 0);
}

TEST_F(Gp0Test, TriangleExtentLimits) {
    // x extent 1023 pixels is drawn, 1024 dropped; y 511 and 512 likewise.
    gp0({0x20000000, xy(0, 0), xy(1023, 0), xy(0, 10)});
    gp0({0x20000000, xy(0, 0), xy(1024, 0), xy(0, 10)});  // 1024 is -1024 in 11 bits
    gp0({0x20000000, xy(-512, 0), xy(512, 0), xy(0, 10)});
    gp0({0x20000000, xy(0, 0), xy(10, 511), xy(0, 0)});
    gp0({0x20000000, xy(0, -256), xy(10, 256), xy(0, 0)});
    ASSERT_EQ(rec.triangles.size(), 2u);
    EXPECT_EQ(rec.triangles[0].v[1].x, 1023 * 16);
    EXPECT_EQ(rec.triangles[1].v[1].y, 511 * 16);
    rec.triangles.clear();
    // Quadrangle: the first half fits, the second (vertices 1, 2, 3) does not.
    gp0({0x28000000, xy(0, 0), xy(100, 0), xy(0, 100), xy(-1000, 100)});
    ASSERT_EQ(rec.triangles.size(), 1u);
    EXPECT_EQ(rec.triangles[0].v[2].y, 100 * 16);
    rec.triangles.clear();
    gp0({0x28000000, xy(-1024, 0), xy(0, 0), xy(0, 100), xy(100, 100)});
    ASSERT_EQ(rec.triangles.size(), 1u);
    EXPECT_EQ(rec.triangles[0].v[0].x, 0);
    EXPECT_EQ(rec.triangles[0].v[2].x, 100 * 16);
}

TEST_F(Gp0Test, TexturedPolygonSetsTexturePage) {
    gp0({0xE1000000 | 0x600 | 0x1000});  // dither, draw to display, bit 12
    // Textured quad, page word 0xFEBF: bits 0-8 and 11 come from the packet
    // (page 15, 256 lines down, blend 1, 8-bit, texture disable), 9, 10 and 12-15
    // stay as they were.
    gp0({0x2C808080, xy(0, 0), 0x12340102, xy(8, 0), 0xFEBF0304, xy(0, 8), 0x00000506, xy(8, 8), 0x0708});
    EXPECT_EQ(g_gpu.draw_mode, 0x1EBF);
    EXPECT_EQ(gpu_status() & 0x87FF, 0x86BFu);
    ASSERT_EQ(rec.triangles.size(), 2u);
    const RecordedPrim& t = rec.triangles[0];
    EXPECT_EQ(t.state.texpage, g_gpu.draw_mode);
    EXPECT_EQ(t.state.clut, 0x1234);
    EXPECT_EQ(t.v[0].u, 0x02);
    EXPECT_EQ(t.v[0].v, 0x01);
    EXPECT_EQ(t.v[1].u, 0x04);
    EXPECT_EQ(rec.triangles[1].v[2].u, 0x08);
    EXPECT_EQ(rec.triangles[1].v[2].v, 0x07);
    EXPECT_EQ(t.state.blend, 1);
    EXPECT_EQ(t.state.flags, kDrawTextured | kDrawDither);
    // A following untextured polygon carries the same page.
    gp0({0x20FFFFFF, xy(0, 0), xy(1, 0), xy(0, 1)});
    EXPECT_EQ(rec.triangles.back().state.texpage, g_gpu.draw_mode);
    EXPECT_EQ(rec.triangles.back().state.clut, 0);
}

TEST_F(Gp0Test, DrawStateFlags) {
    gp0({0xE1000000 | 0x200 | (2 << 5)});  // dither on, blend mode 2
    gp0({0xE3000000 | (3u << 10) | 2u, 0xE4000000 | (200u << 10) | 100u});
    struct Case {
        uint32_t cmd;
        uint8_t flags;  // besides the mask bits
    };
    const Case cases[] = {
        {0x20000000, 0},  // flat: no dither
        {0x22000000, kDrawSemiTransparent},
        {0x30000000, kDrawShaded | kDrawDither},        // shaded: dither
        {0x24000000, kDrawTextured | kDrawDither},      // modulated texture
        {0x25000000, kDrawTextured | kDrawRawTexture},  // raw, flat: no dither
        {0x35000000, kDrawTextured | kDrawRawTexture | kDrawShaded | kDrawDither},
        {0x40000000, 0},                          // flat line
        {0x50000000, kDrawShaded | kDrawDither},  // shaded line
        {0x64000000, kDrawTextured},              // rectangles never dither
        {0x66000000, kDrawTextured | kDrawSemiTransparent},
        {0x60000000, 0},
    };
    for (int masks = 0; masks < 4; ++masks) {
        gpu_gp0_write(0xE6000000 | masks);
        const uint8_t mask_flags =
            static_cast<uint8_t>(((masks & 1) ? kDrawSetMask : 0) | ((masks & 2) ? kDrawCheckMask : 0));
        for (const Case& c : cases) {
            rec.clear();
            const int n = [&] {
                gpu_gp0_write(c.cmd);
                int k = 1;
                // Every further word: vertex (1, 64), size 1 x 64, and a texture
                // page with blend mode 2 when a polygon takes one.
                while (rec.prims() == 0 && k < 16) {
                    gpu_gp0_write(0x00400001);
                    ++k;
                }
                return k;
            }();
            ASSERT_EQ(rec.prims(), 1u) << std::hex << c.cmd << " after " << n;
            const RecordedPrim& p = !rec.triangles.empty() ? rec.triangles[0]
                                    : !rec.lines.empty()   ? rec.lines[0]
                                                           : rec.rects[0];
            EXPECT_EQ(p.state.flags, c.flags | mask_flags) << std::hex << c.cmd << " masks " << masks;
            EXPECT_EQ(p.state.blend, 2);
            EXPECT_EQ(p.state.clip_x1, 2);
            EXPECT_EQ(p.state.clip_y1, 3);
            EXPECT_EQ(p.state.clip_x2, 100);
            EXPECT_EQ(p.state.clip_y2, 200);
        }
    }
}

TEST_F(Gp0Test, LineAndRectangleArguments) {
    gp0({0xE5000000 | 10 | (20u << 11)});
    gp0({0x50010203, xy(1, 2), 0x00040506, xy(3, 4)});
    ASSERT_EQ(rec.lines.size(), 1u);
    EXPECT_EQ(rec.lines[0].v[0].x, 11 * 16);
    EXPECT_EQ(rec.lines[0].v[1].y, 24 * 16);
    EXPECT_EQ(rec.lines[0].v[0].r, 0x03);
    EXPECT_EQ(rec.lines[0].v[1].r, 0x06);

    gp0({0x64A0B0C0, xy(5, 6), 0x7FFF3344, xy(1023, 511)});
    gp0({0x7C000000, xy(-5, 0), 0x0000FF10});
    gp0({0x60000000, xy(0, 0), xy(0, 5)});  // empty, still reaches the backend
    ASSERT_EQ(rec.rects.size(), 3u);
    const RecordedPrim& r = rec.rects[0];
    EXPECT_EQ(r.x, 15);
    EXPECT_EQ(r.y, 26);
    EXPECT_EQ(r.w, 1023);
    EXPECT_EQ(r.h, 511);
    EXPECT_EQ(r.v[0].u, 0x44);
    EXPECT_EQ(r.v[0].v, 0x33);
    EXPECT_EQ(r.v[0].r, 0xC0);
    EXPECT_EQ(r.state.clut, 0x7FFF);
    EXPECT_EQ(rec.rects[1].x, 5);
    EXPECT_EQ(rec.rects[1].w, 16);
    EXPECT_EQ(rec.rects[1].h, 16);
    EXPECT_EQ(rec.rects[1].v[0].u, 0x10);
    EXPECT_EQ(rec.rects[1].v[0].v, 0xFF);
    EXPECT_EQ(rec.rects[2].w, 0);
    EXPECT_EQ(rec.rects[2].h, 5);
    EXPECT_EQ(g_gpu.draw_mode, 0);  // rectangles leave the texture page alone
}

// Polylines.

TEST_F(Gp0Test, FlatPolylineTerminator) {
    // Right after the first vertex, the terminator pattern is a vertex.
    gp0({0x48000000, xy(1, 1), 0x50005000, 0x50005000});
    ASSERT_EQ(rec.lines.size(), 1u);
    EXPECT_EQ(rec.lines[0].v[0].x, 16);
    EXPECT_EQ(rec.lines[0].v[1].x, 0);  // 0x5000 has nothing in bits 0-10
    EXPECT_EQ(rec.lines[0].v[1].y, 0);
    EXPECT_EQ(g_gpu.polyline_active, 0);
    gp0({0xE1000000 | 0x3});
    EXPECT_EQ(g_gpu.draw_mode, 3);
}

TEST_F(Gp0Test, ShadedPolylineColoursAndEnd) {
    gp0({0x58000010, xy(0, 0), 0x00000020, xy(10, 0), 0x00000030, xy(10, 10), 0x55555555});
    ASSERT_EQ(rec.lines.size(), 2u);
    EXPECT_EQ(rec.lines[0].v[0].r, 0x10);
    EXPECT_EQ(rec.lines[0].v[1].r, 0x20);
    EXPECT_EQ(rec.lines[1].v[0].r, 0x20);
    EXPECT_EQ(rec.lines[1].v[1].r, 0x30);
    EXPECT_EQ(rec.lines[1].v[1].y, 160);
    EXPECT_EQ(rec.lines[0].state.flags & kDrawShaded, kDrawShaded);
    EXPECT_EQ(g_gpu.polyline_active, 0);
    gp0({0x20000000, xy(0, 0), xy(1, 0), xy(0, 1)});
    EXPECT_EQ(rec.triangles.size(), 1u);
}

TEST_F(Gp0Test, LongPolylineKeepsDrawingUntilTerminated) {
    gpu_gp0_write(0x4800FF00);
    for (int i = 0; i < 5000; ++i) gpu_gp0_write(xy(i & 255, (i * 7) & 255));
    EXPECT_EQ(rec.lines.size(), 4999u);
    EXPECT_EQ(rec.lines.back().v[1].g, 0xFF);
    gpu_gp0_write(0x5FFF5FFF);  // any word with 5 in both top nibbles ends it
    EXPECT_EQ(g_gpu.polyline_active, 0);
}

TEST_F(Gp0Test, PolylineClosesHoweverLongItRan) {
    // A polyline that has taken more words than a 32-bit count holds must still
    // see its terminator; the count only matters up to three.
    gp0({0x48FFFFFF, xy(0, 0), xy(5, 5)});
    g_gpu.word_count = INT32_MAX - 1;
    gp0({xy(9, 0), xy(9, 9), xy(0, 9)});
    EXPECT_EQ(g_gpu.polyline_active, 1);
    gp0({0x50005000});
    EXPECT_EQ(g_gpu.polyline_active, 0);
    EXPECT_EQ(rec.lines.size(), 4u);
    gp0({0xE1000000 | 0x7});
    EXPECT_EQ(g_gpu.draw_mode, 7);
}

// Vertex hooks.

int precise_far(uint32_t addr, uint32_t, int32_t* x16, int32_t* y16) {
    *x16 = addr == 0x104 ? INT32_MAX - 8 : INT32_MIN + 8;
    *y16 = 0;
    return 1;
}

TEST_F(Gp0Test, FarApartPrecisePositionsAreMeasuredWithoutOverflow) {
    // Positions near both ends of the 32-bit range are 2^32 apart: far beyond
    // the largest triangle, however the subtraction is done.
    gpu_set_precise_lookup(precise_far);
    gp0_dma(0x100, {0x20000000, xy(0, 0), xy(0, 0), xy(0, 0)});
    EXPECT_EQ(rec.triangles.size(), 0u);
}

int s_lookups;
int precise_table(uint32_t addr, uint32_t word, int32_t* x16, int32_t* y16) {
    ++s_lookups;
    if (addr == 0x1004 && word == xy(3, 4)) {
        *x16 = 51;
        *y16 = -3;
        return 1;
    }
    return 0;
}

TEST_F(Gp0Test, PreciseLookupOnlyForDmaWords) {
    gpu_set_precise_lookup(precise_table);
    gp0({0xE5000000 | 2 | (1u << 11)});
    s_lookups = 0;
    gp0_dma(0x80001000, {0x20000000, xy(3, 4), xy(3, 4), xy(5, 6)});  // address masked to 0x1000..
    ASSERT_EQ(rec.triangles.size(), 1u);
    EXPECT_EQ(rec.triangles[0].v[0].x, 2 * 16 + 51);
    EXPECT_EQ(rec.triangles[0].v[0].y, 1 * 16 - 3);
    EXPECT_EQ(rec.triangles[0].v[1].x, 5 * 16);  // same word, other address: whole pixels
    EXPECT_EQ(rec.triangles[0].v[2].x, 7 * 16);
    EXPECT_EQ(s_lookups, 3);
    gp0({0x20000000, xy(3, 4), xy(3, 4), xy(5, 6)});  // CPU words are never looked up
    EXPECT_EQ(s_lookups, 3);
    EXPECT_EQ(rec.triangles[1].v[0].x, 5 * 16);
    gp0_dma(0x1000, {0x60000000, xy(3, 4), xy(2, 2)});  // nor rectangle positions
    EXPECT_EQ(s_lookups, 3);
    ASSERT_EQ(rec.rects.size(), 1u);
    EXPECT_EQ(rec.rects[0].x, 5);
}

int from_gte_at_0x2008(uint32_t addr, uint32_t) { return addr == 0x2008; }
int precise_one_at_0x3004(uint32_t addr, uint32_t, int32_t* x16, int32_t* y16) {
    if (addr != 0x3004) return 0;
    *x16 = 1;
    *y16 = 0;
    return 1;
}

TEST_F(Gp0Test, WidescreenSqueezesAllButGteVertices) {
    gpu_set_widescreen_2d(from_gte_at_0x2008);
    gpu_gp1_write(0x08000001);  // 320 wide
    gp0({0x20000000, xy(0, 0), xy(320, 0), xy(160, 100)});
    ASSERT_EQ(rec.triangles.size(), 1u);
    EXPECT_EQ(rec.triangles[0].v[0].x, 640);
    EXPECT_EQ(rec.triangles[0].v[1].x, 280 * 16);
    EXPECT_EQ(rec.triangles[0].v[2].x, 160 * 16);
    EXPECT_EQ(rec.triangles[0].v[2].y, 100 * 16);
    // DMA: the word at 0x2008 came from the GTE and keeps its place.
    gp0_dma(0x2000, {0x20000000, xy(0, 0), xy(0, 0), xy(0, 0)});
    ASSERT_EQ(rec.triangles.size(), 2u);
    EXPECT_EQ(rec.triangles[1].v[0].x, 640);
    EXPECT_EQ(rec.triangles[1].v[1].x, 0);
    // A precise position 1/16 right of the edge: 2560 + 3 x (1 - 2560) / 4, the
    // division truncating towards zero (641, where rounding down gives 640).
    gpu_set_precise_lookup(precise_one_at_0x3004);
    gp0_dma(0x3000, {0x20000000, xy(0, 0), xy(0, 0), xy(0, 0)});
    EXPECT_EQ(rec.triangles.back().v[0].x, 641);
    // The squeeze is about the centre of the display, offset included: 368 wide
    // at offset 8 puts the centre at pixel 192.
    gpu_gp1_write(0x08000040);
    gp0({0xE5000000 | 8, 0x20000000, xy(184, 0), xy(-8, 0), xy(0, 0)});
    EXPECT_EQ(rec.triangles.back().v[0].x, 192 * 16);
    EXPECT_EQ(rec.triangles.back().v[1].x, 48 * 16);  // 192 - 3/4 of 192
}

TEST_F(Gp0Test, WidescreenRectanglesBecomeTriangles) {
    gpu_set_widescreen_2d(from_gte_at_0x2008);
    gpu_gp1_write(0x08000001);
    gp0({0x74123456, xy(160, 20), 0x0000E0F0});  // 8 x 8 textured, u 0xF0 v 0xE0
    ASSERT_EQ(rec.triangles.size(), 2u);
    EXPECT_EQ(rec.rects.size(), 0u);
    const GpuVertex* a = rec.triangles[0].v.data();
    const GpuVertex* b = rec.triangles[1].v.data();
    EXPECT_EQ(a[0].x, 160 * 16);
    EXPECT_EQ(a[1].x, 160 * 16 + 8 * 12);
    EXPECT_EQ(a[1].u, 0xF8);
    EXPECT_EQ(a[2].y, 28 * 16);
    EXPECT_EQ(a[2].v, 0xE8);
    EXPECT_EQ(b[0].x, a[1].x);
    EXPECT_EQ(b[1].y, a[2].y);
    EXPECT_EQ(b[2].x, a[1].x);
    EXPECT_EQ(b[2].y, a[2].y);
    EXPECT_EQ(b[2].u, 0xF8);
    EXPECT_EQ(b[2].v, 0xE8);
    EXPECT_EQ(a[0].r, 0x56);
    EXPECT_EQ(b[2].b, 0x12);
    // Empty rectangles send nothing.
    gp0({0x60000000, xy(0, 0), xy(0, 8)});
    EXPECT_EQ(rec.triangles.size(), 2u);

    // Texture coordinates that run past 255 wrap as the rectangle's own do: the
    // texels up to the wrap, the last one (255) alone, then on from 0.
    rec.clear();
    gp0({0x7C000000, xy(160, 20), 0x0000F8F8});  // 16 x 16, u and v from 0xF8
    struct Piece {
        int x0, x1;
        int u0, u1;
    };
    const Piece cols[] = {{0, 7, 0xF8, 0xFF}, {7, 8, 0xFF, 0xFF}, {8, 16, 0x00, 0x08}};
    ASSERT_EQ(rec.triangles.size(), 2u * 3 * 3);
    for (size_t i = 0; i < rec.triangles.size(); i += 2) {
        const Piece& c = cols[(i / 2) % 3];
        const Piece& r = cols[(i / 2) / 3];
        const GpuVertex* t = rec.triangles[i].v.data();
        SCOPED_TRACE(i);
        EXPECT_EQ(t[0].x, 160 * 16 + c.x0 * 12);
        EXPECT_EQ(t[1].x, 160 * 16 + c.x1 * 12);
        EXPECT_EQ(t[0].u, c.u0);
        EXPECT_EQ(t[1].u, c.u1);
        EXPECT_EQ(t[0].y, 20 * 16 + r.x0 * 16);
        EXPECT_EQ(t[2].y, 20 * 16 + r.x1 * 16);
        EXPECT_EQ(t[0].v, r.u0);
        EXPECT_EQ(t[2].v, r.u1);
        EXPECT_EQ(rec.triangles[i + 1].v[2].u, c.u1);
        EXPECT_EQ(rec.triangles[i + 1].v[2].v, r.u1);
    }
    // Untextured, it stays one pair however wide.
    rec.clear();
    gp0({0x60000000, xy(0, 0), xy(1000, 300)});
    EXPECT_EQ(rec.triangles.size(), 2u);
}

TEST_F(Gp0Test, WidescreenNarrowsARectanglePlacedByTheGteOnce) {
    gpu_set_widescreen_2d(from_gte_at_0x2008);
    gpu_gp1_write(0x08000001);  // 320 wide: the centre at 160
    // Its position from the GTE, already narrowed: it stays, only the width is.
    gp0_dma(0x2004, {0x60000000, xy(240, 20), xy(40, 10)});
    ASSERT_EQ(rec.triangles.size(), 2u);
    EXPECT_EQ(rec.triangles[0].v[0].x, 240 * 16);
    EXPECT_EQ(rec.triangles[0].v[1].x, 240 * 16 + 40 * 12);
    // The same from anywhere else: the position too, about the centre.
    for (bool dma : {true, false}) {
        rec.clear();
        if (dma)
            gp0_dma(0x3004, {0x60000000, xy(240, 20), xy(40, 10)});
        else
            gp0({0x60000000, xy(240, 20), xy(40, 10)});
        ASSERT_EQ(rec.triangles.size(), 2u);
        EXPECT_EQ(rec.triangles[0].v[0].x, 220 * 16) << dma;
        EXPECT_EQ(rec.triangles[0].v[1].x, 220 * 16 + 40 * 12) << dma;
    }
}

TEST_F(Gp0Test, WidescreenTiledSpritesReadTheTexelsTheRectangleWould) {
    // A 15-bit page at (0, 0) whose texel (u, v) holds u + 1 and v's low six
    // bits, and a sprite from u 200, v 250, 100 x 12: the texture wraps both
    // ways. Squeezed to 75 pixels, each row reads u from 200 on, wrapping at
    // 256, in order, skipping at most one texel at a time, to about 299; row k
    // reads v = 250 + k, wrapped.
    static GpuRenderer* soft = soft_renderer_create(g_vram);
    gpu_init(soft);
    gpu_set_widescreen_2d(from_gte_at_0x2008);
    for (int v = 0; v < 256; ++v)
        for (int u = 0; u < 256; ++u) vram(u, v) = static_cast<uint16_t>((u + 1) | (v & 63) << 9);
    gpu_gp1_write(0x08000001);
    gp0({0xE1000100, 0xE3000000, 0xE4000000 | (511u << 10) | 1023, 0xE5000000});
    gp0({0x65000000, xy(480, 300), 0x0000FAC8, xy(100, 12)});  // at 400 once squeezed about 160
    for (int row = 0; row < 12; ++row) {
        SCOPED_TRACE(row);
        std::vector<int> us;
        for (int x = 390; x < 500; ++x) {
            const uint16_t p = vram(x, 300 + row);
            if (!p) continue;
            EXPECT_EQ(p >> 9, (250 + row) & 63);
            int u = (p & 0x1FF) - 1;
            while (!us.empty() && u < us.back()) u += 256;
            us.push_back(u);
        }
        ASSERT_GE(us.size(), 74u);
        EXPECT_LE(us.size(), 76u);
        EXPECT_EQ(us.front(), 200);
        EXPECT_GE(us.back(), 297);
        EXPECT_LE(us.back(), 299);
        for (size_t i = 1; i < us.size(); ++i) EXPECT_TRUE(us[i] - us[i - 1] == 1 || us[i] - us[i - 1] == 2) << i;
    }
    gpu_init(&rec.header);
}

TEST_F(Gp0Test, NoBackendDrawsNothingButKeepsState) {
    gpu_init(nullptr);
    gp0({0x2C808080, xy(0, 0), 0, xy(8, 0), 0x001F0000, xy(0, 8), 0, xy(8, 8), 0});
    EXPECT_EQ(g_gpu.draw_mode, 0x1F);
    gp0({0x4000FFFF, xy(0, 0), xy(5, 5), 0x60FFFFFF, xy(0, 0), xy(4, 4), 0x48000000, xy(0, 0), xy(3, 3), 0x55555555});
    EXPECT_EQ(g_gpu.polyline_active, 0);
    gp0({0x02FFFFFF, xy(0, 0), xy(16, 1)});
    EXPECT_EQ(vram(15, 0), 0x7FFF);
}

}  // namespace
