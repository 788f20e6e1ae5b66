// The slow reference of the triangle tests: the edge functions and the
// interpolation evaluated at each pixel on its own, in plain 64-bit integers,
// so any drift, rounding slip or missed row of the incremental walker shows up.
#pragma once

#include <cstdint>
#include <utility>

#include "gpu/gpu.h"

inline int ref_clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

inline bool ref_top_left(int64_t xp, int64_t yp, int64_t xq, int64_t yq) { return yp > yq || (yp == yq && xq > xp); }

// What a triangle gives the pixel (x, y): whether it is covered under the
// top-left rule, and the colour and texture coordinates interpolated there.
struct RefPixel {
    bool covered = false;
    int r = 0, g = 0, b = 0, u = 0, v = 0;
};

inline RefPixel ref_pixel(const GpuDrawState& s, GpuVertex a, GpuVertex b, GpuVertex c, int64_t x, int64_t y) {
    RefPixel p;
    int64_t d = (int64_t{b.x} - a.x) * (int64_t{c.y} - a.y) - (int64_t{c.x} - a.x) * (int64_t{b.y} - a.y);
    if (d == 0) return p;
    if (d < 0) {
        std::swap(b, c);
        d = -d;
    }
    const int64_t px = 16 * x, py = 16 * y;
    const int64_t ea = (py - b.y) * (int64_t{c.x} - b.x) - (px - b.x) * (int64_t{c.y} - b.y);
    const int64_t eb = (py - c.y) * (int64_t{a.x} - c.x) - (px - c.x) * (int64_t{a.y} - c.y);
    const int64_t ec = (py - a.y) * (int64_t{b.x} - a.x) - (px - a.x) * (int64_t{b.y} - a.y);
    auto ok = [](int64_t e, bool tl) { return e > 0 || (e == 0 && tl); };
    if (!ok(ea, ref_top_left(b.x, b.y, c.x, c.y)) || !ok(eb, ref_top_left(c.x, c.y, a.x, a.y)) ||
        !ok(ec, ref_top_left(a.x, a.y, b.x, b.y))) {
        return p;
    }
    auto lerp = [&](int ka, int kb, int kc) { return static_cast<int>((ka * ea + kb * eb + kc * ec) / d); };
    p.covered = true;
    p.r = a.r;
    p.g = a.g;
    p.b = a.b;
    if (s.flags & kDrawShaded) {
        p.r = lerp(a.r, b.r, c.r);
        p.g = lerp(a.g, b.g, c.g);
        p.b = lerp(a.b, b.b, c.b);
    }
    if (s.flags & kDrawTextured) {
        p.u = lerp(a.u, b.u, c.u);
        p.v = lerp(a.v, b.v, c.v);
    }
    return p;
}
