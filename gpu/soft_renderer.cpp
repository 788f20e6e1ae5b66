// Software rasteriser: edge-function triangles sampled at pixel corners, rectangles,
// lines, and the per-pixel pipeline (mask test, dither, texture fetch through the
// window and CLUT, modulation, semi-transparency, mask bit) they share.
#include "gpu/soft_renderer.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

constexpr uint32_t kTexelTransparent = 0x0000;

// A triangle wider or taller than this (in 1/16 pixel, 4095 pixels) is far beyond
// anything the packet decoder sends; refusing it keeps the edge and
// interpolation arithmetic exact.
constexpr int64_t kMaxSpan = 0xFFFF;

// Everything the per-pixel pipeline needs that stays the same for a whole primitive.
struct PixelSetup {
    uint16_t* vram;
    uint8_t flags;
    uint8_t blend;
    uint32_t depth;
    uint32_t u_and, u_or;  // texture window applied to u
    uint32_t v_and, v_or;
    uint32_t page_x;
    uint32_t page_y;
    uint32_t clut_x;
    uint32_t clut_y;
};

PixelSetup make_setup(uint16_t* vram, const GpuDrawState& s) {
    PixelSetup p{};
    p.vram = vram;
    p.flags = s.flags;
    p.blend = s.blend & 3;
    const uint32_t tp = s.texpage;
    p.depth = (tp >> 7) & 3;
    p.page_x = (tp & 15) * 64;
    p.page_y = ((tp >> 4) & 1) * 256;
    p.clut_x = (s.clut & 63u) * 16;
    p.clut_y = (s.clut >> 6) & 511u;
    const uint32_t tw = s.texture_window;
    const uint32_t mask_x = tw & 31;
    const uint32_t mask_y = (tw >> 5) & 31;
    const uint32_t off_x = (tw >> 10) & 31;
    const uint32_t off_y = (tw >> 15) & 31;
    p.u_and = ~(mask_x * 8) & 0xFF;
    p.u_or = (off_x & mask_x) * 8;
    p.v_and = ~(mask_y * 8) & 0xFF;
    p.v_or = (off_y & mask_y) * 8;
    return p;
}

inline uint16_t vram_word(const uint16_t* vram, uint32_t x, uint32_t y) {
    return vram[((y & kVramYMask) * kVramWidth) + (x & kVramXMask)];
}

inline uint32_t fetch_texel(const PixelSetup& p, uint32_t u, uint32_t v) {
    const uint32_t tu = ((u & 0xFF) & p.u_and) | p.u_or;
    const uint32_t tv = ((v & 0xFF) & p.v_and) | p.v_or;
    const uint32_t row = p.page_y + tv;
    switch (p.depth) {
        case 0: {
            const uint32_t word = vram_word(p.vram, p.page_x + tu / 4, row);
            const uint32_t index = (word >> ((tu & 3) * 4)) & 15;
            return vram_word(p.vram, p.clut_x + index, p.clut_y);
        }
        case 1: {
            const uint32_t word = vram_word(p.vram, p.page_x + tu / 2, row);
            const uint32_t index = (word >> ((tu & 1) * 8)) & 255;
            return vram_word(p.vram, p.clut_x + index, p.clut_y);
        }
        default: return vram_word(p.vram, p.page_x + tu, row);
    }
}

inline int clamp8(int c) { return c < 0 ? 0 : (c > 255 ? 255 : c); }
inline int clamp5(int c) { return c < 0 ? 0 : (c > 31 ? 31 : c); }

inline int blend_channel(int mode, int b, int f) {
    switch (mode) {
        case 0: return (b + f) >> 1;
        case 1: return clamp5(b + f);
        case 2: return clamp5(b - f);
        default: return clamp5(b + (f >> 2));
    }
}

// The per-pixel pipeline shared by all three primitives.
inline void shade(const PixelSetup& p, int x, int y, int r, int g, int b, int u, int v) {
    uint16_t& dst = p.vram[((static_cast<uint32_t>(y) & kVramYMask) * kVramWidth) +
                           (static_cast<uint32_t>(x) & kVramXMask)];
    const uint32_t d = dst;
    if ((p.flags & kDrawCheckMask) && (d & kPixelMask)) return;
    const int dither = (p.flags & kDrawDither) ? kDither[y & 3][x & 3] : 0;
    int fr;
    int fg;
    int fb;
    uint32_t mask;
    bool semi;
    if (!(p.flags & kDrawTextured)) {
        fr = clamp8(r + dither) >> 3;
        fg = clamp8(g + dither) >> 3;
        fb = clamp8(b + dither) >> 3;
        mask = 0;
        semi = p.flags & kDrawSemiTransparent;
    } else {
        const uint32_t t = fetch_texel(p, static_cast<uint32_t>(u), static_cast<uint32_t>(v));
        if (t == kTexelTransparent) return;
        mask = t & kPixelMask;
        semi = (p.flags & kDrawSemiTransparent) && mask;
        const int tr = t & 31;
        const int tg = (t >> 5) & 31;
        const int tb = (t >> 10) & 31;
        if (p.flags & kDrawRawTexture) {
            fr = tr;
            fg = tg;
            fb = tb;
        } else {
            fr = clamp8(((tr * r) >> 4) + dither) >> 3;
            fg = clamp8(((tg * g) >> 4) + dither) >> 3;
            fb = clamp8(((tb * b) >> 4) + dither) >> 3;
        }
    }
    if (semi) {
        fr = blend_channel(p.blend, static_cast<int>(d & 31), fr);
        fg = blend_channel(p.blend, static_cast<int>((d >> 5) & 31), fg);
        fb = blend_channel(p.blend, static_cast<int>((d >> 10) & 31), fb);
    }
    if (p.flags & kDrawSetMask) mask = kPixelMask;
    dst = static_cast<uint16_t>(fr | (fg << 5) | (fb << 10) | mask);
}

inline int64_t floor_div16(int64_t v) { return v >> 4; }  // arithmetic shift
inline int64_t ceil_div16(int64_t v) { return -((-v) >> 4); }

// Clamps to [lo, hi]; with lo > hi the result is hi, so an inverted clip
// rectangle leaves an empty range.
inline int64_t clamp_range(int64_t v, int64_t lo, int64_t hi) { return std::min(std::max(v, lo), hi); }

// An edge from P to Q is top or left when it runs upward, or horizontally to the
// right; with the winding made positive these are the triangle's top and left
// edges, which keep their pixels.
inline bool top_left(int64_t xp, int64_t yp, int64_t xq, int64_t yq) {
    return yp > yq || (yp == yq && xq > xp);
}

// One interpolated attribute: its numerator ka*Ea + kb*Eb + kc*Ec carried along
// the walk. The numerators are integers far below 2^53, so doubles carry them
// exactly, and (N + 0.5) times 1/D truncates to the same value as N / D.
struct Attr {
    double row;
    double dx;
    double dy;
};

Attr make_attr(int ka, int kb, int kc, int64_t ea, int64_t eb, int64_t ec, int64_t dxa, int64_t dxb,
               int64_t dxc, int64_t dya, int64_t dyb, int64_t dyc) {
    Attr at;
    at.row = static_cast<double>(ka * ea + kb * eb + kc * ec) + 0.5;
    at.dx = static_cast<double>(ka * dxa + kb * dxb + kc * dxc);
    at.dy = static_cast<double>(ka * dya + kb * dyb + kc * dyc);
    return at;
}

template <bool Shaded, bool Textured>
void walk_triangle(const PixelSetup& ps, const GpuVertex& a, const GpuVertex& b, const GpuVertex& c,
                   int64_t det, int64_t col0, int64_t col1, int64_t row0, int64_t row1) {
    const int64_t xa = a.x, ya = a.y, xb = b.x, yb = b.y, xc = c.x, yc = c.y;
    const int64_t px = col0 * 16;
    const int64_t py = row0 * 16;
    const int64_t ea = (py - yb) * (xc - xb) - (px - xb) * (yc - yb);
    const int64_t eb = (py - yc) * (xa - xc) - (px - xc) * (ya - yc);
    const int64_t ec = (py - ya) * (xb - xa) - (px - xa) * (yb - ya);
    const int64_t dxa = 16 * (yb - yc), dxb = 16 * (yc - ya), dxc = 16 * (ya - yb);
    const int64_t dya = 16 * (xc - xb), dyb = 16 * (xa - xc), dyc = 16 * (xb - xa);
    // Values of exactly 0 count as inside only on top and left edges: drop 1 from
    // the others and test for >= 0.
    int64_t ra = ea - (top_left(xb, yb, xc, yc) ? 0 : 1);
    int64_t rb = eb - (top_left(xc, yc, xa, ya) ? 0 : 1);
    int64_t rc = ec - (top_left(xa, ya, xb, yb) ? 0 : 1);

    const double inv = 1.0 / static_cast<double>(det);
    Attr ar{}, ag{}, ab{}, au{}, av{};
    if constexpr (Shaded) {
        ar = make_attr(a.r, b.r, c.r, ea, eb, ec, dxa, dxb, dxc, dya, dyb, dyc);
        ag = make_attr(a.g, b.g, c.g, ea, eb, ec, dxa, dxb, dxc, dya, dyb, dyc);
        ab = make_attr(a.b, b.b, c.b, ea, eb, ec, dxa, dxb, dxc, dya, dyb, dyc);
    }
    if constexpr (Textured) {
        au = make_attr(a.u, b.u, c.u, ea, eb, ec, dxa, dxb, dxc, dya, dyb, dyc);
        av = make_attr(a.v, b.v, c.v, ea, eb, ec, dxa, dxb, dxc, dya, dyb, dyc);
    }
    const int fr = a.r, fg = a.g, fb = a.b;

    for (int64_t y = row0; y <= row1; ++y) {
        int64_t qa = ra, qb = rb, qc = rc;
        double nr = ar.row, ng = ag.row, nb = ab.row, nu = au.row, nv = av.row;
        bool entered = false;
        for (int64_t x = col0; x <= col1; ++x) {
            if ((qa | qb | qc) >= 0) {
                entered = true;
                int r = fr, g = fg, bl = fb, u = 0, v = 0;
                if constexpr (Shaded) {
                    r = static_cast<int>(nr * inv);
                    g = static_cast<int>(ng * inv);
                    bl = static_cast<int>(nb * inv);
                }
                if constexpr (Textured) {
                    u = static_cast<int>(nu * inv);
                    v = static_cast<int>(nv * inv);
                }
                shade(ps, static_cast<int>(x), static_cast<int>(y), r, g, bl, u, v);
            } else if (entered) {
                break;  // the inside of a row is one run
            }
            qa += dxa;
            qb += dxb;
            qc += dxc;
            if constexpr (Shaded) {
                nr += ar.dx;
                ng += ag.dx;
                nb += ab.dx;
            }
            if constexpr (Textured) {
                nu += au.dx;
                nv += av.dx;
            }
        }
        ra += dya;
        rb += dyb;
        rc += dyc;
        if constexpr (Shaded) {
            ar.row += ar.dy;
            ag.row += ag.dy;
            ab.row += ab.dy;
        }
        if constexpr (Textured) {
            au.row += au.dy;
            av.row += av.dy;
        }
    }
}

}  // namespace

GpuRenderer* soft_renderer_create(uint16_t* vram) {
    auto* sr = static_cast<SoftRenderer*>(std::calloc(1, sizeof(SoftRenderer)));
    if (!sr) return nullptr;
    sr->header.ctx = sr;
    sr->header.triangle = soft_triangle;
    sr->header.rect = soft_rect;
    sr->header.line = soft_line;
    sr->vram = vram;
    return &sr->header;
}

void soft_triangle(void* ctx, const GpuDrawState* state, const GpuVertex* v) {
    auto* sr = static_cast<SoftRenderer*>(ctx);
    const GpuVertex* a = &v[0];
    const GpuVertex* b = &v[1];
    const GpuVertex* c = &v[2];
    const int64_t minx = std::min({a->x, b->x, c->x});
    const int64_t maxx = std::max({a->x, b->x, c->x});
    const int64_t miny = std::min({a->y, b->y, c->y});
    const int64_t maxy = std::max({a->y, b->y, c->y});
    if (maxx - minx > kMaxSpan || maxy - miny > kMaxSpan) return;
    int64_t det = (int64_t{b->x} - a->x) * (int64_t{c->y} - a->y) - (int64_t{c->x} - a->x) * (int64_t{b->y} - a->y);
    if (det == 0) return;
    if (det < 0) {
        std::swap(b, c);
        det = -det;
    }
    const int64_t cx1 = state->clip_x1, cx2 = state->clip_x2;
    const int64_t cy1 = state->clip_y1, cy2 = state->clip_y2;
    const int64_t col0 = clamp_range(ceil_div16(minx), cx1, cx2 + 1);
    const int64_t col1 = clamp_range(floor_div16(maxx), cx1 - 1, cx2);
    const int64_t row0 = clamp_range(ceil_div16(miny), cy1, cy2 + 1);
    const int64_t row1 = clamp_range(floor_div16(maxy), cy1 - 1, cy2);
    if (col0 > col1 || row0 > row1) return;
    const PixelSetup ps = make_setup(sr->vram, *state);
    const bool shaded = state->flags & kDrawShaded;
    const bool textured = state->flags & kDrawTextured;
    if (shaded && textured) walk_triangle<true, true>(ps, *a, *b, *c, det, col0, col1, row0, row1);
    else if (shaded) walk_triangle<true, false>(ps, *a, *b, *c, det, col0, col1, row0, row1);
    else if (textured) walk_triangle<false, true>(ps, *a, *b, *c, det, col0, col1, row0, row1);
    else walk_triangle<false, false>(ps, *a, *b, *c, det, col0, col1, row0, row1);
}

void soft_rect(void* ctx, const GpuDrawState* state, int x, int y, int w, int h, const GpuVertex* v) {
    auto* sr = static_cast<SoftRenderer*>(ctx);
    if (w < 1 || h < 1) return;
    GpuDrawState s = *state;
    s.flags &= static_cast<uint8_t>(~kDrawDither);  // rectangles are never dithered
    const PixelSetup ps = make_setup(sr->vram, s);
    // Only the part inside the clip rectangle is walked; k and i keep counting
    // from the rectangle's own corner so the texture coordinates stay right.
    const int64_t k0 = std::max<int64_t>(0, int64_t{s.clip_x1} - x);
    const int64_t k1 = std::min<int64_t>(int64_t{w} - 1, int64_t{s.clip_x2} - x);
    const int64_t i0 = std::max<int64_t>(0, int64_t{s.clip_y1} - y);
    const int64_t i1 = std::min<int64_t>(int64_t{h} - 1, int64_t{s.clip_y2} - y);
    for (int64_t i = i0; i <= i1; ++i) {
        for (int64_t k = k0; k <= k1; ++k) {
            shade(ps, static_cast<int>(x + k), static_cast<int>(y + i), v->r, v->g, v->b,
                  static_cast<int>((v->u + k) & 0xFF), static_cast<int>((v->v + i) & 0xFF));
        }
    }
}

void soft_line(void* ctx, const GpuDrawState* state, const GpuVertex* v) {
    auto* sr = static_cast<SoftRenderer*>(ctx);
    const int64_t x0 = v[0].x >> 4, y0 = v[0].y >> 4;
    const int64_t x1 = v[1].x >> 4, y1 = v[1].y >> 4;
    const int64_t dx = x1 - x0, dy = y1 - y0;
    if (std::llabs(dx) > 1023 || std::llabs(dy) > 511) return;
    const PixelSetup ps = make_setup(sr->vram, *state);
    const int64_t cx1 = state->clip_x1, cx2 = state->clip_x2;
    const int64_t cy1 = state->clip_y1, cy2 = state->clip_y2;
    auto inside = [&](int64_t x, int64_t y) { return x >= cx1 && x <= cx2 && y >= cy1 && y <= cy2; };
    const int64_t n = std::max(std::llabs(dx), std::llabs(dy));
    if (n == 0) {
        if (inside(x0, y0)) shade(ps, static_cast<int>(x0), static_cast<int>(y0), v[0].r, v[0].g, v[0].b, 0, 0);
        return;
    }
    const bool shaded = state->flags & kDrawShaded;
    const int64_t sx = dx < 0 ? -1 : 1;
    const int64_t sy = dy < 0 ? -1 : 1;
    // Each step rounds to the nearer pixel, halves away from the start point.
    int64_t num_x = sx * n;
    int64_t num_y = sy * n;
    for (int64_t i = 0; i <= n; ++i) {
        const int64_t x = x0 + num_x / (2 * n);
        const int64_t y = y0 + num_y / (2 * n);
        if (inside(x, y)) {
            int r = v[0].r, g = v[0].g, b = v[0].b;
            if (shaded) {
                r = static_cast<int>(v[0].r + (int64_t{v[1].r} - v[0].r) * i / n);
                g = static_cast<int>(v[0].g + (int64_t{v[1].g} - v[0].g) * i / n);
                b = static_cast<int>(v[0].b + (int64_t{v[1].b} - v[0].b) * i / n);
            }
            shade(ps, static_cast<int>(x), static_cast<int>(y), r, g, b, 0, 0);
        }
        num_x += 2 * dx;
        num_y += 2 * dy;
    }
}
