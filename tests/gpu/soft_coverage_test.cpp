// Triangle coverage: drawn with additive blending and a colour of one 5-bit step,
// each pixel's red channel counts how often it was drawn, so shared edges that
// draw twice or leave holes show up directly.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "tests/gpu/soft_fixture.h"

namespace {

struct P {
    int x, y;  // 1/16 pixel
};

uint32_t s_seed = 1;
int rnd(int n) {
    s_seed = s_seed * 1103515245u + 12345u;
    return static_cast<int>((s_seed >> 8) % static_cast<uint32_t>(n));
}

class CoverageTest : public SoftTest {
protected:
    // Additive, one step of red per draw.
    const GpuDrawState add = draw_state(kDrawSemiTransparent, 0, 0, 0, 1);

    void draw(P a, P b, P c, bool flip) {
        if (flip) std::swap(b, c);
        tri(add, vtx(a.x, a.y, 8), vtx(b.x, b.y, 8), vtx(c.x, c.y, 8));
    }
    int hits(int x, int y) { return px(x, y) & 31; }

    // Every pixel whose corner lies in [x0, x1) x [y0, y1) (1/16 pixel) is drawn
    // once, every other pixel never: the top and left edges of the whole shape
    // keep their pixels, the right and bottom edges do not.
    void expect_box(int x0, int y0, int x1, int y1) {
        for (int y = 0; y < 512; ++y) {
            for (int x = 0; x < 1024; ++x) {
                const bool in = 16 * x >= x0 && 16 * x < x1 && 16 * y >= y0 && 16 * y < y1;
                ASSERT_EQ(px(x, y), in ? 1 : 0) << "pixel " << x << "," << y;
            }
        }
    }
};

TEST_F(CoverageTest, SplitSquaresDrawEachPixelOnce) {
    struct Square {
        int x0, y0, x1, y1;
    };
    const Square squares[] = {
        {0, 0, 16 * 8, 16 * 8},        // pixel-aligned
        {37, 21, 37 + 149, 21 + 149},  // sub-pixel corners
        {16 * 500, 16 * 300, 16 * 700 + 3, 16 * 311 + 15},
        {-40, -40, 40, 40},  // partly off the top-left of VRAM
    };
    for (const Square& q : squares) {
        for (int diagonal = 0; diagonal < 2; ++diagonal) {
            for (int flip = 0; flip < 4; ++flip) {
                std::memset(g_vram, 0, sizeof g_vram);
                const P tl{q.x0, q.y0}, tr{q.x1, q.y0}, bl{q.x0, q.y1}, br{q.x1, q.y1};
                if (diagonal == 0) {
                    draw(tl, tr, bl, flip & 1);
                    draw(tr, br, bl, flip & 2);
                } else {
                    draw(tl, tr, br, flip & 1);
                    draw(tl, br, bl, flip & 2);
                }
                expect_box(q.x0, q.y0, q.x1, q.y1);
                if (HasFatalFailure()) {
                    ADD_FAILURE() << "square " << q.x0 << "," << q.y0 << " diagonal " << diagonal << " flip " << flip;
                    return;
                }
            }
        }
    }
}

TEST_F(CoverageTest, JitteredMeshDrawsEachPixelOnce) {
    // A 24 x 16 grid of cells, 11.3 pixels each, interior vertices moved at random
    // by up to a fifth of a cell; every cell drawn as the two triangles a
    // quadrangle gives (0, 1, 2 and 1, 2, 3), each in a random winding.
    const int nx = 24, ny = 16, cell = 181;
    const int x0 = 16 * 40 + 5, y0 = 16 * 30 + 9;
    std::vector<P> grid((nx + 1) * (ny + 1));
    s_seed = 7;
    for (int j = 0; j <= ny; ++j) {
        for (int i = 0; i <= nx; ++i) {
            P p{x0 + i * cell, y0 + j * cell};
            if (i > 0 && i < nx) p.x += rnd(73) - 36;
            if (j > 0 && j < ny) p.y += rnd(73) - 36;
            grid[j * (nx + 1) + i] = p;
        }
    }
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            const P v0 = grid[j * (nx + 1) + i], v1 = grid[j * (nx + 1) + i + 1];
            const P v2 = grid[(j + 1) * (nx + 1) + i], v3 = grid[(j + 1) * (nx + 1) + i + 1];
            draw(v0, v1, v2, rnd(2));
            draw(v1, v2, v3, rnd(2));
        }
    }
    expect_box(x0, y0, x0 + nx * cell, y0 + ny * cell);
}

// Cross product sign of (b - a) x (p - a), for the strict inside test of a convex
// polygon given clockwise on screen (y down).
int64_t side(P a, P b, int64_t px16, int64_t py16) {
    return (int64_t{b.x} - a.x) * (py16 - a.y) - (int64_t{b.y} - a.y) * (px16 - a.x);
}

TEST_F(CoverageTest, FansDrawEachPixelOnce) {
    // Convex polygons with vertices on a circle at sub-pixel positions, drawn as a
    // fan from their first vertex and as a fan from an inner point.
    s_seed = 99;
    for (int round = 0; round < 6; ++round) {
        const int n = 5 + round * 3;
        const double cx = 16 * (200 + 17.3 * round), cy = 16 * (150 + 9.1 * round), rad = 16 * (30 + 20 * round);
        std::vector<P> poly;
        for (int k = 0; k < n; ++k) {
            const double a = (k + 0.1 * rnd(5)) * 6.283185307179586 / n;
            poly.push_back({static_cast<int>(cx + rad * std::cos(a)), static_cast<int>(cy + rad * std::sin(a))});
        }
        for (int mode = 0; mode < 2; ++mode) {
            std::memset(g_vram, 0, sizeof g_vram);
            if (mode == 0) {
                for (int k = 1; k + 1 < n; ++k) draw(poly[0], poly[k], poly[k + 1], rnd(2));
            } else {
                const P c{static_cast<int>(cx) + 3, static_cast<int>(cy) - 5};
                for (int k = 0; k < n; ++k) draw(c, poly[k], poly[(k + 1) % n], rnd(2));
            }
            int inside = 0;
            for (int y = 0; y < 512; ++y) {
                for (int x = 0; x < 1024; ++x) {
                    int64_t mn = INT64_MAX;
                    for (int k = 0; k < n; ++k) mn = std::min(mn, side(poly[k], poly[(k + 1) % n], 16 * x, 16 * y));
                    const int h = px(x, y);
                    ASSERT_LE(h, 1) << "drawn twice at " << x << "," << y << " round " << round << " mode " << mode;
                    if (mn > 0) {
                        ASSERT_EQ(h, 1) << "hole at " << x << "," << y << " round " << round << " mode " << mode;
                        ++inside;
                    }
                    if (mn < 0) {
                        // Strictly outside at least one edge of a convex polygon.
                        ASSERT_EQ(h, 0) << "outside drawn at " << x << "," << y << " round " << round;
                    }
                }
            }
            EXPECT_GT(inside, 100);
        }
    }
}

TEST_F(CoverageTest, TopLeftRule) {
    // (0,0), (16,0), (0,16) covers pixel (0,0) only, in either winding: (1,0) and
    // (0,1) lie on its excluded right/bottom edge.
    for (int flip = 0; flip < 2; ++flip) {
        std::memset(g_vram, 0, sizeof g_vram);
        draw({0, 0}, {16, 0}, {0, 16}, flip);
        EXPECT_EQ(hits(0, 0), 1);
        EXPECT_EQ(count_nonzero(), 1);
    }
    // The flat-bottomed triangle (0,0), (32,32), (-32,32): its bottom edge is
    // excluded, its two slanted edges are left and right.
    std::memset(g_vram, 0, sizeof g_vram);
    draw({16 * 100, 16 * 100}, {16 * 102, 16 * 102}, {16 * 98, 16 * 102}, false);
    EXPECT_EQ(hits(100, 100), 0);  // the apex lies on the right edge as well
    EXPECT_EQ(hits(99, 101), 1);   // on the left edge
    EXPECT_EQ(hits(100, 101), 1);
    EXPECT_EQ(hits(101, 101), 0);  // on the right edge
    EXPECT_EQ(hits(100, 102), 0);  // on the bottom edge
    EXPECT_EQ(count_nonzero(), 2);
}

TEST_F(CoverageTest, DegenerateAndClippedTrianglesDrawNothing) {
    draw({0, 0}, {160, 160}, {320, 320}, false);  // zero area
    draw({0, 0}, {0, 0}, {0, 0}, false);
    GpuDrawState clip = add;
    clip.clip_x1 = 100;
    clip.clip_x2 = 99;  // inverted clip rectangle
    tri(clip, vtx(0, 0, 8), vtx(16 * 200, 0, 8), vtx(0, 16 * 200, 8));
    clip = add;
    clip.clip_x1 = 300;
    clip.clip_y1 = 300;  // wholly outside
    tri(clip, vtx(0, 0, 8), vtx(16 * 200, 0, 8), vtx(0, 16 * 200, 8));
    EXPECT_EQ(count_nonzero(), 0);
    // Clipped triangle: only the part inside the inclusive clip rectangle.
    clip = add;
    clip.clip_x1 = 10;
    clip.clip_y1 = 20;
    clip.clip_x2 = 12;
    clip.clip_y2 = 21;
    tri(clip, vtx(0, 0, 8), vtx(16 * 200, 0, 8), vtx(0, 16 * 200, 8));
    EXPECT_EQ(count_nonzero(), 6);
    EXPECT_EQ(hits(10, 20), 1);
    EXPECT_EQ(hits(12, 21), 1);
}

}  // namespace
