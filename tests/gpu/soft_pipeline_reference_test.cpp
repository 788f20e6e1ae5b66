// Triangles through every combination of the per-pixel pipeline against a slow
// reference that follows the pipeline step by step on its own copy of video
// memory: 4-, 8- and 15-bit pages with CLUTs and texture windows, raw and
// modulated texels, the four blend modes, dither, both mask bits, over a random
// destination. Some triangles run past the right and bottom edges of video
// memory, and some draw over their own texture page, where each pixel must see
// the pixels drawn before it.
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/gpu/soft_fixture.h"
#include "tests/gpu/soft_reference.h"

namespace {

uint32_t s_seed = 777;
int rnd(int lo, int hi) {
    s_seed = s_seed * 1664525u + 1013904223u;
    return lo + static_cast<int>((s_seed >> 8) % static_cast<uint32_t>(hi - lo + 1));
}

class Reference {
public:
    explicit Reference(std::vector<uint16_t>& vram) : m_(vram) {}

    uint16_t& at(int64_t x, int64_t y) { return m_[((y & 511) * 1024) + (x & 1023)]; }

    uint16_t texel(const GpuDrawState& s, int u, int v) {
        const int tw = static_cast<int>(s.texture_window);
        const int mx = tw & 31, my = (tw >> 5) & 31, ox = (tw >> 10) & 31, oy = (tw >> 15) & 31;
        const int tu = ((u & 255) & ~(mx * 8)) | ((ox & mx) * 8);
        const int tv = ((v & 255) & ~(my * 8)) | ((oy & my) * 8);
        const int bx = (s.texpage & 15) * 64, row = ((s.texpage >> 4) & 1) * 256 + tv;
        const int cx = (s.clut & 63) * 16, cy = (s.clut >> 6) & 511;
        switch ((s.texpage >> 7) & 3) {
        case 0: return at(cx + ((at(bx + tu / 4, row) >> ((tu & 3) * 4)) & 15), cy);
        case 1: return at((cx + ((at((bx + tu / 2) & 1023, row) >> ((tu & 1) * 8)) & 255)) & 1023, cy);
        default: return at((bx + tu) & 1023, row);
        }
    }

    void shade(const GpuDrawState& s, int64_t x, int64_t y, int r, int g, int b, int u, int v) {
        uint16_t& dst = at(x, y);
        const int d = dst;
        if ((s.flags & kDrawCheckMask) && (d & 0x8000)) return;
        const int dither = (s.flags & kDrawDither) ? kDither[y & 3][x & 3] : 0;
        int f[3];
        const int c[3] = {r, g, b};
        int mask = 0;
        bool semi = s.flags & kDrawSemiTransparent;
        if (!(s.flags & kDrawTextured)) {
            for (int k = 0; k < 3; ++k) f[k] = ref_clamp(c[k] + dither, 0, 255) >> 3;
        } else {
            const int t = texel(s, u, v);
            if (t == 0) return;
            semi = semi && (t & 0x8000);
            mask = t & 0x8000;
            for (int k = 0; k < 3; ++k) {
                const int tc = (t >> (5 * k)) & 31;
                f[k] = (s.flags & kDrawRawTexture) ? tc : ref_clamp(tc * c[k] / 16 + dither, 0, 255) >> 3;
            }
        }
        if (semi) {
            for (int k = 0; k < 3; ++k) {
                const int bk = (d >> (5 * k)) & 31;
                switch (s.blend) {
                case 0: f[k] = (bk + f[k]) >> 1; break;
                case 1: f[k] = ref_clamp(bk + f[k], 0, 31); break;
                case 2: f[k] = ref_clamp(bk - f[k], 0, 31); break;
                default: f[k] = ref_clamp(bk + (f[k] >> 2), 0, 31); break;
                }
            }
        }
        dst = static_cast<uint16_t>(f[0] | (f[1] << 5) | (f[2] << 10) | ((s.flags & kDrawSetMask) ? 0x8000 : mask));
    }

    // Every pixel of the clipped box, row by row, left to right, tested and
    // interpolated on its own.
    void triangle(const GpuDrawState& s, GpuVertex a, GpuVertex b, GpuVertex c) {
        const int64_t x0 = std::max<int64_t>(s.clip_x1, -((-int64_t{std::min({a.x, b.x, c.x})}) >> 4));
        const int64_t x1 = std::min<int64_t>(s.clip_x2, int64_t{std::max({a.x, b.x, c.x})} >> 4);
        const int64_t y0 = std::max<int64_t>(s.clip_y1, -((-int64_t{std::min({a.y, b.y, c.y})}) >> 4));
        const int64_t y1 = std::min<int64_t>(s.clip_y2, int64_t{std::max({a.y, b.y, c.y})} >> 4);
        for (int64_t y = y0; y <= y1; ++y) {
            for (int64_t x = x0; x <= x1; ++x) {
                const RefPixel p = ref_pixel(s, a, b, c, x, y);
                if (p.covered) shade(s, x, y, p.r, p.g, p.b, p.u, p.v);
            }
        }
    }

private:
    std::vector<uint16_t>& m_;
};

using PipelineReferenceTest = SoftTest;

TEST_F(PipelineReferenceTest, EveryPipelineMatchesPixelByPixel) {
    std::vector<uint16_t> before(kVramPixels);
    std::vector<uint16_t> want(kVramPixels);
    Reference ref(want);
    const uint8_t kFlagBits[] = {kDrawTextured, kDrawRawTexture, kDrawShaded,   kDrawSemiTransparent,
                                 kDrawDither,   kDrawSetMask,    kDrawCheckMask};
    int drawn = 0;
    // A random picture with some mask bits and some transparent words; each
    // triangle then draws over what the ones before it left.
    for (int i = 0; i < kVramPixels; ++i) {
        const int w = rnd(0, 0xFFFF);
        g_vram[i] = static_cast<uint16_t>((w & 7) == 0 ? 0 : ((w & 0x70) ? w & 0x7FFF : w));
    }
    for (int n = 0; n < 600; ++n) {
        std::memcpy(before.data(), g_vram, sizeof g_vram);
        want = before;
        uint8_t flags = 0;
        for (uint8_t f : kFlagBits) flags |= rnd(0, 1) ? f : 0;
        if (n % 4 == 0) flags |= kDrawTextured;
        const int depth = n % 3;
        const uint16_t page = texpage(rnd(0, 15), rnd(0, 1), depth);
        const uint16_t clut = static_cast<uint16_t>(rnd(0, 63) | (rnd(0, 511) << 6));
        const uint32_t window = rnd(0, 2) ? 0 : static_cast<uint32_t>(rnd(0, 0xFFFFF));
        GpuDrawState s = draw_state(flags, page, clut, window, static_cast<uint8_t>(rnd(0, 3)));
        int cx, cy, spread;
        switch (n % 4) {
        case 0:  // small, as a 3-D scene draws them
            cx = rnd(0, 1023) * 16, cy = rnd(0, 511) * 16, spread = 16 * 6;
            break;
        case 1:  // across the right and bottom edges of video memory
            s.clip_x2 = 1100;
            s.clip_y2 = 560;
            cx = rnd(1000, 1060) * 16, cy = rnd(490, 530) * 16, spread = 16 * 40;
            break;
        case 2:  // over the texture page or the CLUT
            cx = ((page & 15) * 64 + rnd(0, 40)) * 16;
            cy = (((page >> 4) & 1) * 256 + rnd(0, 255)) * 16;
            if (rnd(0, 1)) cx = ((clut & 63) * 16 + rnd(0, 20)) * 16, cy = ((clut >> 6) & 511) * 16;
            spread = 16 * 30;
            break;
        default: cx = rnd(0, 1023) * 16, cy = rnd(0, 511) * 16, spread = 16 * 60; break;
        }
        GpuVertex v[3];
        for (GpuVertex& p : v) {
            p = vtx(cx + rnd(-spread, spread), cy + rnd(-spread, spread), rnd(0, 255), rnd(0, 255), rnd(0, 255),
                    rnd(0, 255), rnd(0, 255));
            if (n % 2) {
                p.x &= ~15;
                p.y &= ~15;
            }
        }
        if (n % 7 == 0) v[0].r = v[0].g = v[0].b = 128;  // the texel as it is, when flat
        tri(s, v[0], v[1], v[2]);
        ref.triangle(s, v[0], v[1], v[2]);
        if (std::memcmp(g_vram, want.data(), sizeof g_vram) != 0) {
            int i = 0;
            while (g_vram[i] == want[i]) ++i;
            FAIL() << "triangle " << n << " flags " << int(flags) << " depth " << depth << " blend " << int(s.blend)
                   << " window " << window << " pixel " << (i & 1023) << "," << (i >> 10) << ": " << g_vram[i]
                   << ", want " << want[i];
        }
        for (int i = 0; i < kVramPixels; ++i) drawn += g_vram[i] != before[i];
    }
    // The triangles really draw: a rasteriser and a reference that both drew
    // nothing would agree.
    EXPECT_GT(drawn, 100000);
}

}  // namespace
