// The per-pixel pipeline of the software rasteriser: texture modes and CLUTs,
// texture windows, modulation, transparency, the four blend modes, dither, the
// mask rules; then rectangles and lines.
#include <utility>
#include <vector>

#include "tests/gpu/soft_fixture.h"

namespace {

uint16_t rgb5(int r, int g, int b) { return static_cast<uint16_t>(r | (g << 5) | (b << 10)); }

using PipelineTest = SoftTest;

// One textured pixel from a 15-bit page at (512, 0), texel at u = v = 0.
TEST_F(PipelineTest, ModulationAndTransparentTexels) {
    struct Case {
        uint16_t texel;
        int r, g, b;
        uint8_t extra;  // raw texture, semi-transparency, set mask
        uint16_t result;
    };
    const uint16_t kDest = 0x1111;
    const Case cases[] = {
        {0x1234, 128, 128, 128, 0, 0x1234},           // 128 leaves the texel as it is
        {0x9234, 128, 128, 128, 0, 0x9234},           // and keeps its bit 15
        {0x1234, 255, 255, 255, 0, rgb5(31, 31, 7)},  // 20, 17 double and clamp; 4 -> 7
        {0x1234, 64, 128, 200, 0, rgb5(10, 17, 6)},
        {0x9234, 0, 0, 0, 0, 0x8000},
        {0x1234, 0, 0, 0, kDrawRawTexture, 0x1234},  // raw: the colour plays no part
        {0x1234, 10, 20, 30, kDrawRawTexture | kDrawSetMask, 0x9234},
        {0x0000, 128, 128, 128, 0, kDest},  // transparent
        {0x0000, 128, 128, 128, kDrawSemiTransparent | kDrawSetMask, kDest},
        {0x0000, 128, 128, 128, kDrawRawTexture, kDest},
        {0x8000, 128, 128, 128, 0, 0x8000},  // opaque black, mask bit 1
        {0x8000, 128, 128, 128, kDrawRawTexture, 0x8000},
    };
    for (const Case& c : cases) {
        px(512, 0) = c.texel;
        px(10, 10) = kDest;
        rect(draw_state(kDrawTextured | c.extra, texpage(8, 0, 2)), 10, 10, 1, 1, vtx(0, 0, c.r, c.g, c.b));
        EXPECT_EQ(px(10, 10), c.result) << std::hex << c.texel << " " << std::dec << c.r << "," << c.g << "," << c.b;
    }
}

TEST_F(PipelineTest, BlendModes) {
    // Destination (10, 31, 3), incoming (6, 5, 20), untextured.
    struct Case {
        uint8_t mode;
        uint16_t result;
    };
    const Case cases[] = {
        {0, rgb5(8, 18, 11)},   // average
        {1, rgb5(16, 31, 23)},  // add, clamped at 31
        {2, rgb5(4, 26, 0)},    // subtract, clamped at 0
        {3, rgb5(11, 31, 8)},   // add a quarter, clamped
    };
    for (const Case& c : cases) {
        px(0, 0) = rgb5(10, 31, 3) | 0x8000;  // the destination's mask bit is not kept
        rect(draw_state(kDrawSemiTransparent, 0, 0, 0, c.mode), 0, 0, 1, 1, vtx(0, 0, 6 * 8, 5 * 8, 20 * 8));
        EXPECT_EQ(px(0, 0), c.result) << int(c.mode);
        // Without the semi-transparent flag the mode plays no part.
        px(1, 0) = rgb5(10, 31, 3);
        rect(draw_state(0, 0, 0, 0, c.mode), 1, 0, 1, 1, vtx(0, 0, 6 * 8, 5 * 8, 20 * 8));
        EXPECT_EQ(px(1, 0), rgb5(6, 5, 20)) << int(c.mode);
    }
}

TEST_F(PipelineTest, SemiTransparentTexturesBlendOnlyMaskedTexels) {
    px(512, 0) = 0x8000 | rgb5(4, 4, 4);  // blended
    px(513, 0) = rgb5(4, 4, 4);           // opaque
    for (int x = 0; x < 2; ++x) px(x, 5) = rgb5(20, 20, 20);
    rect(draw_state(kDrawTextured | kDrawRawTexture | kDrawSemiTransparent, texpage(8, 0, 2), 0, 0, 1), 0, 5, 2, 1);
    EXPECT_EQ(px(0, 5), 0x8000 | rgb5(24, 24, 24));
    EXPECT_EQ(px(1, 5), rgb5(4, 4, 4));
}

TEST_F(PipelineTest, MaskBits) {
    struct Case {
        uint8_t flags;
        uint16_t texel;
        uint16_t dest;
        uint16_t result;
    };
    const uint8_t tex = kDrawTextured | kDrawRawTexture;
    const uint8_t chk = kDrawCheckMask;
    const Case cases[] = {
        {0, 0, 0x8123, rgb5(1, 2, 3)},  // no check: overwritten, bit 15 from the source
        {kDrawSetMask, 0, 0x0123, uint16_t(0x8000 | rgb5(1, 2, 3))},
        {chk, 0, 0x8123, 0x8123},                         // never changed...
        {chk | kDrawSemiTransparent, 0, 0x8123, 0x8123},  // ...not by blending
        {chk | tex, 0x0000, 0x8123, 0x8123},              // nor a transparent texel
        {chk | tex, 0x1555, 0x8123, 0x8123},
        {chk | tex, 0x1555, 0x0123, 0x1555},
        {chk | kDrawSetMask, 0, 0x0123, uint16_t(0x8000 | rgb5(1, 2, 3))},
        {tex | kDrawSetMask, 0x1555, 0x0000, 0x9555},
        {tex, 0x9555, 0x0000, 0x9555},
    };
    for (const Case& c : cases) {
        px(512, 0) = c.texel;
        px(3, 3) = c.dest;
        rect(draw_state(c.flags, texpage(8, 0, 2)), 3, 3, 1, 1, vtx(0, 0, 8, 16, 24));
        EXPECT_EQ(px(3, 3), c.result) << std::hex << int(c.flags) << " " << c.texel << " " << c.dest;
    }
}

// Dither: a 4 x 4 block of one colour, placed off the 4-pixel grid, shows the
// table through the 5-bit values it rounds to.
class DitherTest : public SoftTest {
protected:
    static constexpr int kX = 101, kY = 202;
    void draw_block(uint8_t flags, int r, int g, int b) {
        const GpuDrawState s = draw_state(flags);
        const int x0 = kX * 16, y0 = kY * 16, x1 = (kX + 4) * 16, y1 = (kY + 4) * 16;
        tri(s, vtx(x0, y0, r, g, b), vtx(x1, y0, r, g, b), vtx(x0, y1, r, g, b));
        tri(s, vtx(x1, y0, r, g, b), vtx(x1, y1, r, g, b), vtx(x0, y1, r, g, b));
    }
};

TEST_F(DitherTest, OffsetsFollowPixelPosition) {
    // Colour 6 reaches the next step where the offset is 2 or 3: even columns of
    // odd rows. Colour 250 drops a step where it is -3 or -4: even columns of even rows.
    draw_block(kDrawDither, 6, 250, 0);
    for (int y = kY; y < kY + 4; ++y) {
        for (int x = kX; x < kX + 4; ++x) {
            const int r = ((x & 1) == 0 && (y & 1) == 1) ? 1 : 0;
            const int g = ((x & 1) == 0 && (y & 1) == 0) ? 30 : 31;
            EXPECT_EQ(px(x, y), rgb5(r, g, 0)) << x << "," << y;
        }
    }
}

TEST_F(DitherTest, EachPositionHasItsOwnThreshold) {
    // The smallest colour that reaches the first 5-bit step, 8 - offset, at each
    // position of the 4 x 4 pattern (rows by y & 3, columns by x & 3).
    const int threshold[4][4] = {{12, 8, 11, 7}, {6, 10, 5, 9}, {11, 7, 12, 8}, {5, 9, 6, 10}};
    int found[4][4] = {};
    for (int c = 15; c >= 0; --c) {
        draw_block(kDrawDither, c, 0, 0);
        for (int y = kY; y < kY + 4; ++y) {
            for (int x = kX; x < kX + 4; ++x) {
                if (px(x, y) == 1) found[y & 3][x & 3] = c;
            }
        }
    }
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) EXPECT_EQ(found[y][x], threshold[y][x]) << "x & 3 = " << x << ", y & 3 = " << y;
    }
}

TEST_F(DitherTest, ClampsBeforeDroppingToFiveBits) {
    draw_block(kDrawDither, 2, 255, 0);
    for (int y = kY; y < kY + 4; ++y) {
        for (int x = kX; x < kX + 4; ++x) EXPECT_EQ(px(x, y), rgb5(0, 31, 0)) << x << "," << y;
    }
}

TEST_F(DitherTest, OnlyWhenFlaggedAndNeverForRectangles) {
    draw_block(0, 6, 6, 6);
    for (int y = kY; y < kY + 4; ++y) {
        for (int x = kX; x < kX + 4; ++x) EXPECT_EQ(px(x, y), 0) << x << "," << y;
    }
    rect(draw_state(kDrawDither), kX, kY, 4, 4, vtx(0, 0, 6, 6, 6));
    for (int y = kY; y < kY + 4; ++y) {
        for (int x = kX; x < kX + 4; ++x) EXPECT_EQ(px(x, y), 0) << x << "," << y;
    }
}

TEST_F(DitherTest, ModulatedTexelsAreDitheredRawOnesAreNot) {
    for (int u = 0; u < 4; ++u) {
        for (int v = 0; v < 4; ++v) px(512 + u, v) = rgb5(16, 16, 16);
    }
    // A texel of 16 modulated by 128 is 128: negative offsets, which sit where x + y
    // is even, round it down to 15; the rest keep 16. Raw texels are never dithered.
    const uint16_t page = texpage(8, 0, 2);
    const int x0 = kX * 16, y0 = kY * 16, x1 = (kX + 4) * 16, y1 = (kY + 4) * 16;
    for (int raw = 0; raw < 2; ++raw) {
        const GpuDrawState s = draw_state(kDrawTextured | kDrawDither | (raw ? kDrawRawTexture : 0), page);
        tri(s, vtx(x0, y0, 128, 128, 128, 0, 0), vtx(x1, y0, 128, 128, 128, 4, 0), vtx(x0, y1, 128, 128, 128, 0, 4));
        tri(s, vtx(x1, y0, 128, 128, 128, 4, 0), vtx(x1, y1, 128, 128, 128, 4, 4), vtx(x0, y1, 128, 128, 128, 0, 4));
        for (int y = kY; y < kY + 4; ++y) {
            for (int x = kX; x < kX + 4; ++x) {
                const int c = (!raw && ((x + y) & 1) == 0) ? 15 : 16;
                EXPECT_EQ(px(x, y), rgb5(c, c, c)) << x << "," << y << " raw " << raw;
            }
        }
    }
}

// Texture depths: each case puts a texel where the page, CLUT and depth say it is
// read from, and draws one raw pixel at (u, v).
TEST_F(PipelineTest, TextureDepthsAndCluts) {
    struct Case {
        const char* what;
        uint16_t page;
        uint16_t clut;
        int u, v;
        int word_x, word_y;  // where the texel word (or index word) sits
        uint16_t word;
        int clut_x, clut_y;  // where the colour sits, for paletted pages
    };
    const Case cases[] = {
        {"4-bit, nibble 3", texpage(9, 1, 0), clut_word(320, 480), 7, 3, 576 + 1, 259, 0xA000, 320 + 0xA, 480},
        {"4-bit, nibble 0", texpage(9, 1, 0), clut_word(320, 480), 4, 3, 576 + 1, 259, 0x000C, 320 + 0xC, 480},
        {"4-bit, last column of page", texpage(15, 0, 0), clut_word(0, 511), 255, 255, 960 + 63, 255, 0x5000, 5, 511},
        {"8-bit, low byte", texpage(1, 0, 1), clut_word(0, 2), 10, 0, 64 + 5, 0, 0x3322, 0x22, 2},
        {"8-bit, high byte", texpage(1, 0, 1), clut_word(0, 2), 11, 0, 64 + 5, 0, 0x3322, 0x33, 2},
        // (960 + 200 / 2) & 1023 = 36
        {"8-bit page at 960 wraps", texpage(15, 0, 1), clut_word(16, 3), 200, 9, 36, 9, 0x0077, 16 + 0x77, 3},
        // CLUT at x 1008 with index 20 reads column (1008 + 20) & 1023 = 4
        {"8-bit CLUT wraps", texpage(0, 0, 1), clut_word(1008, 7), 0, 1, 0, 1, 0x0014, 4, 7},
        {"15-bit", texpage(2, 1, 2), 0, 17, 40, 128 + 17, 296, 0x4321, -1, -1},
        {"15-bit page at 960 wraps", texpage(15, 0, 2), 0, 70, 0, 6, 0, 0x4321, -1, -1},
        {"depth 3 reads as 15-bit", static_cast<uint16_t>(texpage(2, 0, 3)), 0, 1, 1, 129, 1, 0x2345, -1, -1},
    };
    for (const Case& c : cases) {
        std::memset(g_vram, 0, sizeof g_vram);
        px(c.word_x, c.word_y) = c.word;
        uint16_t expect = c.word;
        if (c.clut_x >= 0) {
            expect = 0x1ABC;
            px(c.clut_x, c.clut_y) = expect;
        }
        rect(draw_state(kDrawTextured | kDrawRawTexture, c.page, c.clut), 700, 500, 1, 1, vtx(0, 0, 0, 0, 0, c.u, c.v));
        EXPECT_EQ(px(700, 500), expect) << c.what;
    }
}

TEST_F(PipelineTest, TextureWindows) {
    // 15-bit page at (0, 256) where texel (u, v) holds u | v << 8 | 0x8000, so the
    // drawn pixel shows which texel was read.
    for (int v = 0; v < 128; ++v) {
        for (int u = 0; u < 256; ++u) px(u, 256 + v) = static_cast<uint16_t>(u | (v << 8) | 0x8000);
    }
    auto window = [](int mask_x, int mask_y, int off_x, int off_y) {
        return static_cast<uint32_t>(mask_x | (mask_y << 5) | (off_x << 10) | (off_y << 15));
    };
    struct Case {
        uint32_t window;
        int u, v;
        int tu, tv;  // the texel read
    };
    const Case cases[] = {
        {window(0, 0, 0, 0), 37, 5, 37, 5},
        {window(0, 0, 31, 31), 37, 5, 37, 5},  // offset without mask does nothing
        {window(1, 0, 1, 0), 3, 5, 11, 5},     // 8-texel window: bit 3 forced to 1
        {window(1, 0, 1, 0), 12, 5, 12, 5},
        {window(1, 0, 0, 0), 12, 5, 4, 5},  // forced to 0
        {window(1, 0, 2, 0), 12, 5, 4, 5},  // offset bits outside the mask ignored
        {window(3, 0, 2, 0), 5, 5, 21, 5},  // bits 3-4 become 10
        {window(3, 0, 2, 0), 29, 5, 21, 5},
        {window(31, 0, 31, 0), 0, 5, 248, 5},    // all five bits
        {window(0, 3, 0, 2), 9, 0x7F, 9, 0x77},  // v: bits 3-4 become 10
        {window(0, 3, 0, 2), 9, 0x01, 9, 0x11},
    };
    for (const Case& c : cases) {
        rect(draw_state(kDrawTextured | kDrawRawTexture, texpage(0, 1, 2), 0, c.window), 600, 0, 1, 1,
             vtx(0, 0, 0, 0, 0, c.u, c.v));
        const uint16_t got = px(600, 0);
        EXPECT_EQ(got & 0xFF, c.tu) << std::hex << c.window << " u " << std::dec << c.u;
        EXPECT_EQ((got >> 8) & 0x7F, c.tv) << std::hex << c.window << " v " << std::dec << c.v;
    }
}

// Rectangles.

TEST_F(PipelineTest, RectangleTextureCoordinatesWrapAndClip) {
    // 15-bit page at (0, 256): texel (u, v) holds u | (v & 3) << 8 | 0x8000.
    for (int v : {0, 1, 255}) {
        for (int u = 0; u < 256; ++u) px(u, 256 + v) = static_cast<uint16_t>(0x8000 | ((v & 3) << 8) | u);
    }
    GpuDrawState s = draw_state(kDrawTextured | kDrawRawTexture, texpage(0, 1, 2));
    rect(s, 20, 30, 10, 2, vtx(0, 0, 0, 0, 0, 250, 255));  // u wraps after 255, v from 255 to 0
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(px(20 + k, 30), 0x8000 | 0x300 | ((250 + k) & 255)) << k;
        EXPECT_EQ(px(20 + k, 31), 0x8000 | ((250 + k) & 255)) << k;
    }
    // Clipped at both ends: texture coordinates still count from the corner.
    std::memset(g_vram + 1024 * 100, 0, 1024 * 2 * 4);
    s.clip_x1 = 102;
    s.clip_x2 = 104;
    s.clip_y1 = 101;
    s.clip_y2 = 101;
    rect(s, 100, 100, 10, 3, vtx(0, 0, 0, 0, 0, 7, 0));
    int drawn = 0;
    for (int y = 99; y < 104; ++y) {
        for (int x = 98; x < 112; ++x) drawn += px(x, y) != 0;
    }
    EXPECT_EQ(drawn, 3);
    EXPECT_EQ(px(102, 101), 0x8000 | 0x100 | 9);
    EXPECT_EQ(px(104, 101), 0x8000 | 0x100 | 11);
}

TEST_F(PipelineTest, EmptyAndOffscreenRectanglesDrawNothing) {
    const GpuDrawState s = draw_state(0);
    rect(s, 0, 0, 0, 5, vtx(0, 0, 255, 255, 255));
    rect(s, 0, 0, 5, 0, vtx(0, 0, 255, 255, 255));
    rect(s, 0, 0, -5, 5, vtx(0, 0, 255, 255, 255));
    rect(s, -100, 0, 50, 5, vtx(0, 0, 255, 255, 255));
    rect(s, 1024, 0, 50, 5, vtx(0, 0, 255, 255, 255));
    rect(s, 0, 512, 50, 5, vtx(0, 0, 255, 255, 255));
    EXPECT_EQ(count_nonzero(), 0);
    // Partly off the left: only the visible columns, nothing wrapped to the right.
    rect(s, -3, 0, 5, 1, vtx(0, 0, 255, 255, 255));
    EXPECT_EQ(count_nonzero(), 2);
    EXPECT_EQ(px(1, 0), 0x7FFF);
}

// Lines.

TEST_F(PipelineTest, LinePixels) {
    struct Case {
        int x0, y0, x1, y1;  // 1/16 pixel
        std::vector<std::pair<int, int>> pixels;
    };
    const Case cases[] = {
        {0, 0, 3 * 16, 1 * 16, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {3 * 16, 1 * 16, 0, 0, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {16 * 10, 16 * 10, 16 * 11, 16 * 13, {{10, 10}, {10, 11}, {11, 12}, {11, 13}}},
        {16 * 10, 16 * 10, 16 * 10, 16 * 10, {{10, 10}}},            // zero length
        {16 * 10 + 15, 16 * 10 + 15, 16 * 10, 16 * 10, {{10, 10}}},  // same pixel after >> 4
        {-1, 16 * 5, 16 * 2, 16 * 5, {{0, 5}, {1, 5}, {2, 5}}},      // -1/16 is pixel -1 (clipped)
        // Halfway steps round away from the start point.
        {16 * 20, 16 * 20, 16 * 16, 16 * 22, {{20, 20}, {19, 21}, {18, 21}, {17, 22}, {16, 22}}},
    };
    for (const Case& c : cases) {
        std::memset(g_vram, 0, sizeof g_vram);
        line(draw_state(0), vtx(c.x0, c.y0, 255, 255, 255), vtx(c.x1, c.y1, 255, 255, 255));
        for (const auto& p : c.pixels)
            EXPECT_EQ(px(p.first, p.second), 0x7FFF) << c.x0 << "," << c.y0 << " pixel " << p.first << "," << p.second;
        EXPECT_EQ(count_nonzero(), static_cast<int>(c.pixels.size()))
            << c.x0 << "," << c.y0 << "->" << c.x1 << "," << c.y1;
    }
}

TEST_F(PipelineTest, LineLengthLimits) {
    const GpuDrawState s = draw_state(0);
    line(s, vtx(0, 0, 255), vtx(16 * 1024, 0, 255));
    line(s, vtx(0, 0, 255), vtx(0, 16 * 512, 255));
    line(s, vtx(16 * 1023, 0, 255), vtx(-16, 16 * 3, 255));
    EXPECT_EQ(count_nonzero(), 0);
    line(s, vtx(0, 0, 255), vtx(16 * 1023, 0, 255));
    line(s, vtx(0, 0, 255), vtx(0, 16 * 511, 255));
    EXPECT_EQ(count_nonzero(), 1024 + 511);
}

TEST_F(PipelineTest, ShadedLineColoursAndClip) {
    GpuDrawState s = draw_state(kDrawShaded);
    line(s, vtx(0, 16 * 4, 0, 80, 255), vtx(16 * 4, 16 * 4, 40, 0, 255));
    // Channel at step i: c0 + (c1 - c0) * i / 4, truncated; then >> 3.
    const int reds[5] = {0, 10, 20, 30, 40};
    const int greens[5] = {80, 60, 40, 20, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(px(i, 4), rgb5(reds[i] >> 3, greens[i] >> 3, 31)) << i;
    // Flat lines take the first end's colour throughout.
    line(draw_state(0), vtx(0, 16 * 6, 0, 80, 255), vtx(16 * 4, 16 * 6, 40, 0, 255));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(px(i, 6), rgb5(0, 10, 31)) << i;
    // Clip rectangle, inclusive.
    s = draw_state(0);
    s.clip_x1 = 2;
    s.clip_x2 = 3;
    line(s, vtx(0, 16 * 8, 255, 255, 255), vtx(16 * 9, 16 * 8, 255, 255, 255));
    for (int x = 0; x < 10; ++x) EXPECT_EQ(px(x, 8) != 0, x == 2 || x == 3) << x;
}

}  // namespace
