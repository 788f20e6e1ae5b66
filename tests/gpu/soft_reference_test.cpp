// The triangle walker against a slow reference that evaluates the edge functions
// and the interpolation at every pixel with plain 64-bit integer arithmetic: the
// walker steps its values incrementally, and any drift, rounding slip or missed
// row shows up as a pixel that differs.
#include <cstdint>
#include <string>

#include "tests/gpu/soft_fixture.h"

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

int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

bool top_left(int64_t xp, int64_t yp, int64_t xq, int64_t yq) { return yp > yq || (yp == yq && xq > xp); }

// What the pixel (x, y) must hold after drawing, or -1 when it is not covered.
int reference(const GpuDrawState& s, GpuVertex a, GpuVertex b, GpuVertex c, int x, int y) {
    int64_t d = (int64_t{b.x} - a.x) * (int64_t{c.y} - a.y) - (int64_t{c.x} - a.x) * (int64_t{b.y} - a.y);
    if (d == 0) return -1;
    if (d < 0) {
        std::swap(b, c);
        d = -d;
    }
    if (x < s.clip_x1 || x > s.clip_x2 || y < s.clip_y1 || y > s.clip_y2) return -1;
    const int64_t px = 16 * x, py = 16 * y;
    const int64_t ea = (py - b.y) * (int64_t{c.x} - b.x) - (px - b.x) * (int64_t{c.y} - b.y);
    const int64_t eb = (py - c.y) * (int64_t{a.x} - c.x) - (px - c.x) * (int64_t{a.y} - c.y);
    const int64_t ec = (py - a.y) * (int64_t{b.x} - a.x) - (px - a.x) * (int64_t{b.y} - a.y);
    auto ok = [](int64_t e, bool tl) { return e > 0 || (e == 0 && tl); };
    if (!ok(ea, top_left(b.x, b.y, c.x, c.y)) || !ok(eb, top_left(c.x, c.y, a.x, a.y)) ||
        !ok(ec, top_left(a.x, a.y, b.x, b.y))) {
        return -1;
    }
    auto lerp = [&](int ka, int kb, int kc) { return static_cast<int>((ka * ea + kb * eb + kc * ec) / d); };
    int r = a.r, g = a.g, bl = a.b;
    if (s.flags & kDrawShaded) {
        r = lerp(a.r, b.r, c.r);
        g = lerp(a.g, b.g, c.g);
        bl = lerp(a.b, b.b, c.b);
    }
    const int dither = (s.flags & kDrawDither) ? kDither[y & 3][x & 3] : 0;
    if (!(s.flags & kDrawTextured)) {
        return (clamp(r + dither, 0, 255) >> 3) | ((clamp(g + dither, 0, 255) >> 3) << 5) |
               ((clamp(bl + dither, 0, 255) >> 3) << 10);
    }
    const int u = lerp(a.u, b.u, c.u), v = lerp(a.v, b.v, c.v);
    const uint16_t t = texel(u, v);
    if (t == 0) return 0;  // transparent over a cleared target
    if (s.flags & kDrawRawTexture) return t;
    const int tr = t & 31, tg = (t >> 5) & 31, tb = (t >> 10) & 31;
    return (clamp(((tr * r) >> 4) + dither, 0, 255) >> 3) | ((clamp(((tg * g) >> 4) + dither, 0, 255) >> 3) << 5) |
           ((clamp(((tb * bl) >> 4) + dither, 0, 255) >> 3) << 10) | (t & 0x8000);
}

GpuVertex random_vertex(int cx, int cy, int spread) {
    return vtx(cx + rnd(-spread, spread), cy + rnd(-spread, spread), rnd(0, 255), rnd(0, 255), rnd(0, 255),
               rnd(0, 255), rnd(0, 255));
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
