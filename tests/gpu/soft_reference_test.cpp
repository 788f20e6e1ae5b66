// The triangle walker against a slow reference that evaluates the edge functions
// and the interpolation at every pixel with plain 64-bit integer arithmetic: the
// walker steps its values incrementally, and any drift, rounding slip or missed
// row shows up as a pixel that differs.
#include <cstdint>
#include <string>

#include "tests/gpu/soft_fixture.h"
#include "tests/gpu/soft_reference.h"

namespace {

uint32_t s_seed = 12345;
int rnd(int lo, int hi) {
    s_seed = s_seed * 1664525u + 1013904223u;
    return lo + static_cast<int>((s_seed >> 8) % static_cast<uint32_t>(hi - lo + 1));
}

constexpr int kPageX = 512, kPageY = 256;  // 15-bit texture page 8, lower half

// Texel (u, v) holds u | v << 8: raw texturing then writes the interpolated
// coordinates themselves.
uint16_t texel(int u, int v) { return static_cast<uint16_t>(u | (v << 8)); }

// What the pixel (x, y) must hold after drawing, or -1 when it is not covered.
int reference(const GpuDrawState& s, GpuVertex a, GpuVertex b, GpuVertex c, int x, int y) {
    if (x < s.clip_x1 || x > s.clip_x2 || y < s.clip_y1 || y > s.clip_y2) return -1;
    const RefPixel p = ref_pixel(s, a, b, c, x, y);
    if (!p.covered) return -1;
    const int r = p.r, g = p.g, bl = p.b;
    const int dither = (s.flags & kDrawDither) ? kDither[y & 3][x & 3] : 0;
    if (!(s.flags & kDrawTextured)) {
        return (ref_clamp(r + dither, 0, 255) >> 3) | ((ref_clamp(g + dither, 0, 255) >> 3) << 5) |
               ((ref_clamp(bl + dither, 0, 255) >> 3) << 10);
    }
    const uint16_t t = texel(p.u, p.v);
    if (t == 0) return 0;  // transparent over a cleared target
    if (s.flags & kDrawRawTexture) return t;
    const int tr = t & 31, tg = (t >> 5) & 31, tb = (t >> 10) & 31;
    return (ref_clamp(((tr * r) >> 4) + dither, 0, 255) >> 3) |
           ((ref_clamp(((tg * g) >> 4) + dither, 0, 255) >> 3) << 5) |
           ((ref_clamp(((tb * bl) >> 4) + dither, 0, 255) >> 3) << 10) | (t & 0x8000);
}

GpuVertex random_vertex(int cx, int cy, int spread) {
    return vtx(cx + rnd(-spread, spread), cy + rnd(-spread, spread), rnd(0, 255), rnd(0, 255), rnd(0, 255), rnd(0, 255),
               rnd(0, 255));
}

using ReferenceTest = SoftTest;

TEST_F(ReferenceTest, RandomTrianglesMatchPixelByPixel) {
    for (int v = 0; v < 256; ++v) {
        for (int u = 0; u < 256; ++u) px(kPageX + u, kPageY + v) = texel(u, v);
    }
    const uint8_t kinds[] = {
        kDrawShaded,
        kDrawShaded | kDrawDither,
        kDrawTextured | kDrawRawTexture,
        kDrawTextured | kDrawRawTexture | kDrawShaded,
        kDrawTextured | kDrawShaded | kDrawDither,
        kDrawTextured,
        0,
    };
    int covered = 0;
    for (int n = 0; n < 560; ++n) {
        GpuDrawState s = draw_state(kinds[n % 7], texpage(kPageX / 64, kPageY / 256, 2));
        // The drawing region is x 0-511, y 0-255, away from the texture page.
        s.clip_x1 = static_cast<int16_t>(rnd(0, 200));
        s.clip_y1 = static_cast<int16_t>(rnd(0, 100));
        s.clip_x2 = static_cast<int16_t>(rnd(s.clip_x1 - 1, 511));
        s.clip_y2 = static_cast<int16_t>(rnd(s.clip_y1 - 1, 255));
        GpuVertex a, b, c;
        const int size = n % 3;  // small, medium, large (some past the region's edges)
        const int spread = size == 0 ? 16 * 12 : size == 1 ? 16 * 80 : 16 * 400;
        const int cx = rnd(0, 16 * 511), cy = rnd(0, 16 * 255);
        a = random_vertex(cx, cy, spread);
        b = random_vertex(cx, cy, spread);
        c = (n % 11 == 0) ? vtx(b.x + rnd(-40, 40), b.y + rnd(-3, 3), 9, 99, 199, 5, 250)  // slivers
                          : random_vertex(cx, cy, spread);
        if (n % 2 == 1) {
            // Vertices on pixel corners: the vertex pixels, and many others, then
            // interpolate to exact whole values, where a rounding slip would show.
            for (GpuVertex* p : {&a, &b, &c}) {
                p->x &= ~15;
                p->y &= ~15;
            }
        }
        if (n >= 420) {
            // The two halves a triangle splits into at its middle vertex: a flat
            // top or bottom (one half missing), a half too thin to hold a row, a
            // middle vertex on a row.
            const int row = a.y & ~15;
            switch (n % 4) {
            case 0: c.y = a.y; break;
            case 1: c.y = b.y = row; break;
            case 2:
                a.y = row + rnd(1, 7);
                c.y = row + rnd(8, 15);
                break;
            default: b.y = (b.y & ~15) + 16 * rnd(-1, 1); break;
            }
        }
        for (int y = 0; y < 256; ++y) std::memset(&px(0, y), 0, 512 * 2);
        tri(s, a, b, c);
        for (int y = 0; y < 256; ++y) {
            for (int x = 0; x < 512; ++x) {
                const int want = reference(s, a, b, c, x, y);
                const int got = px(x, y);
                if (want >= 0) ++covered;
                ASSERT_EQ(got, want < 0 ? 0 : want)
                    << "triangle " << n << " flags " << int(s.flags) << " pixel " << x << "," << y << " vertices ("
                    << a.x << "," << a.y << ") (" << b.x << "," << b.y << ") (" << c.x << "," << c.y << ")";
            }
        }
    }
    EXPECT_GT(covered, 100000);
}

}  // namespace
