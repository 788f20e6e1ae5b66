// The bodies of the rasteriser's pipelines: the per-pixel pipeline (mask test,
// dither, texture fetch through the window and CLUT, modulation,
// semi-transparency, mask bit) and the walks of the three primitives over it.
// Only the soft_pipeline_*.cpp files include this; each compiles its share of
// the keys.
#pragma once

#include <algorithm>
#include <cstring>
#include <utility>

#include "gpu/soft_pipeline.h"
#include "gpu/soft_renderer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define KELVARIN_SOFT_SIMD 1
#else
#define KELVARIN_SOFT_SIMD 0
#endif

namespace soft {

constexpr uint32_t kTexelTransparent = 0x0000;

inline int clamp5(int c) { return c < 0 ? 0 : (c > 31 ? 31 : c); }

// An 8-bit channel value plus its dither offset, clamped to 0-255 and dropped to
// 5 bits, by table: index = value + offset + 4. Values reach 494 (a texel of 31
// modulated by 255) and offsets -4 to 3.
constexpr uint32_t kToFiveBias = 4;
struct ToFive {
    uint8_t v[512];
    constexpr ToFive() : v() {
        for (int i = 0; i < 512; ++i) {
            const int c = i - static_cast<int>(kToFiveBias);
            v[i] = static_cast<uint8_t>((c < 0 ? 0 : (c > 255 ? 255 : c)) >> 3);
        }
    }
};
inline constexpr ToFive kToFive;

// kDither with the table's bias folded in.
struct BiasedDither {
    int8_t v[4][4];
    constexpr BiasedDither() : v() {
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) v[y][x] = static_cast<int8_t>(kDither[y][x] + static_cast<int>(kToFiveBias));
        }
    }
};
inline constexpr BiasedDither kBiasedDither;

inline int blend_channel(int mode, int b, int f) {
    switch (mode) {
    case 0: return (b + f) >> 1;
    case 1: return clamp5(b + f);
    case 2: return clamp5(b - f);
    default: return clamp5(b + (f >> 2));
    }
}

// One row of video memory being drawn: its words and its row of the dither table.
struct Row {
    uint16_t* words;
    const int8_t* dither;
};

inline Row row_at(const PixelSetup& p, int64_t y) {
    const uint32_t wy = static_cast<uint32_t>(y) & kVramYMask;
    return {p.vram + wy * kVramWidth, kBiasedDither.v[wy & 3]};
}

// The texture coordinates through the texture window. Without one (Window
// false) only the low 8 bits count: interpolation inside a triangle keeps u and v
// within 0-255 already, and the mask keeps a texture row inside the page.
template <bool Window>
[[gnu::always_inline]] inline std::pair<uint32_t, uint32_t> texel_uv(const PixelSetup& p, int u, int v) {
    if constexpr (Window) {
        return {(static_cast<uint32_t>(u) & p.u_and) | p.u_or, (static_cast<uint32_t>(v) & p.v_and) | p.v_or};
    }
    return {static_cast<uint32_t>(u) & 255, static_cast<uint32_t>(v) & 255};
}

// For 4- and 8-bit pages: the CLUT index at (u, v).
template <int Depth, bool Window = true>
[[gnu::always_inline]] inline uint32_t texel_index(const PixelSetup& p, int u, int v) {
    const auto [tu, tv] = texel_uv<Window>(p, u, v);
    // At most 960 + 63: a 4-bit page never wraps.
    if constexpr (Depth == 0) return (p.page_word[tv * kVramWidth + tu / 4] >> ((tu & 3) * 4)) & 15;
    return (p.page_row[tv * kVramWidth + ((p.page_x + tu / 2) & kVramXMask)] >> ((tu & 1) * 8)) & 255;
}

// The texel at (u, v) through the texture window, page and CLUT.
template <int Depth, bool Window = true>
[[gnu::always_inline]] inline uint32_t fetch_texel(const PixelSetup& p, int u, int v) {
    // At most 1008 + 15: a 4-bit CLUT never wraps.
    if constexpr (Depth == 0) return p.clut_row[p.clut_x + texel_index<0, Window>(p, u, v)];
    if constexpr (Depth == 1) return p.clut_row[(p.clut_x + texel_index<1, Window>(p, u, v)) & kVramXMask];
    const auto [tu, tv] = texel_uv<Window>(p, u, v);
    return p.page_row[tv * kVramWidth + ((p.page_x + tu) & kVramXMask)];
}

// The per-pixel pipeline shared by all three primitives. What decides the shape
// of the work for a whole primitive (texturing and depth, dither,
// semi-transparency) is a template parameter, so each combination gets its own
// straight-line code; the rest is read from the setup.
template <bool Tex, int Depth, bool Raw, bool Dither, bool Semi>
[[gnu::always_inline]] inline void shade_t(const PixelSetup& p, const Row& row, int64_t x, int r, int g, int b, int u,
                                           int v) {
    const uint32_t wx = static_cast<uint32_t>(x) & kVramXMask;
    uint16_t& dst = row.words[wx];
    const uint32_t d = dst;
    if (d & p.check_bits) return;
    const uint32_t dither = Dither ? static_cast<uint32_t>(row.dither[wx & 3]) : kToFiveBias;
    uint32_t fr;
    uint32_t fg;
    uint32_t fb;
    uint32_t mask;
    bool semi;
    if constexpr (!Tex) {
        fr = kToFive.v[static_cast<uint32_t>(r) + dither];
        fg = kToFive.v[static_cast<uint32_t>(g) + dither];
        fb = kToFive.v[static_cast<uint32_t>(b) + dither];
        mask = 0;
        semi = Semi;
    } else {
        const uint32_t t = fetch_texel<Depth>(p, u, v);
        if (t == kTexelTransparent) return;
        mask = t & kPixelMask;
        semi = Semi && mask;
        const uint32_t tr = t & 31;
        const uint32_t tg = (t >> 5) & 31;
        const uint32_t tb = (t >> 10) & 31;
        if constexpr (Raw) {
            fr = tr;
            fg = tg;
            fb = tb;
        } else {
            fr = kToFive.v[((tr * static_cast<uint32_t>(r)) >> 4) + dither];
            fg = kToFive.v[((tg * static_cast<uint32_t>(g)) >> 4) + dither];
            fb = kToFive.v[((tb * static_cast<uint32_t>(b)) >> 4) + dither];
        }
    }
    if (semi) {
        fr = blend_channel(p.blend, static_cast<int>(d & 31), static_cast<int>(fr));
        fg = blend_channel(p.blend, static_cast<int>((d >> 5) & 31), static_cast<int>(fg));
        fb = blend_channel(p.blend, static_cast<int>((d >> 10) & 31), static_cast<int>(fb));
    }
    dst = static_cast<uint16_t>(fr | (fg << 5) | (fb << 10) | mask | p.set_bits);
}

#if KELVARIN_SOFT_SIMD
// The same pipeline with the three channels of a pixel side by side in the
// 16-bit lanes 0-2 of one register (red, green, blue), so each step is done once
// for all three. Lanes 3-7 are ignored.

// Row y & 3 of kDither from column phase p on, in lanes 0-3: a span broadcasts
// lane 0 to each pixel and rotates the lanes by one as it moves right.
struct DitherRows {
    int16_t v[4][4][4];
    constexpr DitherRows() : v() {
        for (int y = 0; y < 4; ++y) {
            for (int p = 0; p < 4; ++p) {
                for (int k = 0; k < 4; ++k) v[y][p][k] = kDither[y][(p + k) & 3];
            }
        }
    }
};
inline constexpr DitherRows kDitherRows;

// A pixel word's channels, each moved up to bits 10-14 of its lane.
inline __m128i channels_high(uint32_t w) {
    const __m128i x = _mm_and_si128(_mm_shufflelo_epi16(_mm_cvtsi32_si128(static_cast<int>(w)), 0),
                                    _mm_set_epi16(0, 0, 0, 0, 0, 0x7C00, 0x03E0, 0x001F));
    return _mm_mullo_epi16(x, _mm_set_epi16(0, 0, 0, 0, 0, 1, 32, 1024));
}

inline __m128i clamp_to_five(__m128i c) {
    return _mm_srli_epi16(_mm_min_epi16(_mm_max_epi16(c, _mm_setzero_si128()), _mm_set1_epi16(255)), 3);
}

// A CLUT with each entry already spread over the lanes, so that a texel is one
// load away from its index. Kept from one primitive to the next and checked
// against video memory before each use.
struct ClutLanes {
    alignas(16) uint16_t word[256];
    __m128i high[256];
    int entries;  // 0 when nothing is kept
};
inline ClutLanes s_clut_lanes[2];  // 4-bit and 8-bit; one pair for all the pipeline files

// The lanes of the CLUT of this primitive, or null when its entries wrap past
// the right edge of video memory.
template <int Depth>
const ClutLanes* clut_lanes(const PixelSetup& p) {
    constexpr int kEntries = Depth == 0 ? 16 : 256;
    if (p.clut_x + kEntries > kVramWidth) return nullptr;
    ClutLanes& l = s_clut_lanes[Depth];
    const uint16_t* src = p.clut_row + p.clut_x;
    if (l.entries != kEntries || std::memcmp(l.word, src, sizeof(uint16_t) * kEntries) != 0) {
        for (int k = 0; k < kEntries; ++k) {
            l.word[k] = src[k];
            l.high[k] = channels_high(src[k]);
        }
        l.entries = kEntries;
    }
    return &l;
}

// Whether the clipped box of a primitive covers any word of its CLUT: it would
// change entries while it draws, which the kept lanes would not see.
inline bool covers_clut(const PixelSetup& p, int entries, int64_t col0, int64_t col1, int64_t row0, int64_t row1) {
    const int64_t clut_y = (p.clut_row - p.vram) / kVramWidth;
    const bool rows = row1 - row0 + 1 >= kVramHeight || ((clut_y - row0) & kVramYMask) <= row1 - row0;
    const bool cols = col1 - col0 + 1 >= kVramWidth || ((int64_t{p.clut_x} - col0) & kVramXMask) <= col1 - col0 ||
                      ((col0 - int64_t{p.clut_x}) & kVramXMask) < entries;
    return rows && cols;
}

// c: the 8-bit colour in lanes 0-2; c4 the same times 4 (for the modulation);
// dither: the pixel's dither offset in lanes 0-2; t: the texel, th: its
// channels_high.
// Check false: the check-mask flag is known to be clear.
template <bool Tex, bool Raw, bool Dither, bool Semi, bool Check>
[[gnu::always_inline]] inline void shade_lanes(const PixelSetup& p, uint16_t& dst, __m128i dither, __m128i c,
                                               __m128i c4, uint32_t t, __m128i th) {
    const uint32_t d = (Check || Semi) ? dst : 0;
    if (Check && (d & p.check_bits)) return;
    const __m128i dith = Dither ? dither : _mm_setzero_si128();
    __m128i f;
    uint32_t mask;
    bool semi;
    if constexpr (!Tex) {
        f = clamp_to_five(_mm_add_epi16(c, dith));
        mask = 0;
        semi = Semi;
    } else {
        if (t == kTexelTransparent) return;
        mask = t & kPixelMask;
        semi = Semi && mask;
        if constexpr (Raw) {
            f = _mm_srli_epi16(th, 10);
        } else {
            // (t << 10) * (c << 2) >> 16 = t * c / 16.
            f = clamp_to_five(_mm_add_epi16(_mm_mulhi_epu16(th, c4), dith));
        }
    }
    if constexpr (Semi) {
        if (semi) {
            const __m128i c31 = _mm_set1_epi16(31);
            const __m128i bg = _mm_srli_epi16(channels_high(d), 10);
            switch (p.blend) {
            case 0: f = _mm_srli_epi16(_mm_add_epi16(bg, f), 1); break;
            case 1: f = _mm_min_epi16(_mm_add_epi16(bg, f), c31); break;
            case 2: f = _mm_subs_epu16(bg, f); break;
            default: f = _mm_min_epi16(_mm_add_epi16(bg, _mm_srli_epi16(f, 2)), c31); break;
            }
        }
    }
    // red + green * 32 and blue * 1024 in two 32-bit lanes, then added.
    const __m128i m = _mm_madd_epi16(f, _mm_set_epi16(0, 0, 0, 0, 0, 1024, 32, 1));
    const uint32_t rgb = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_add_epi32(m, _mm_srli_epi64(m, 32))));
    dst = static_cast<uint16_t>(rgb | mask | p.set_bits);
}
#endif

// An edge from P to Q is top or left when it runs upward, or horizontally to the
// right; with the winding made positive these are the triangle's top and left
// edges, which keep their pixels.
inline bool top_left(int64_t xp, int64_t yp, int64_t xq, int64_t yq) { return yp > yq || (yp == yq && xq > xp); }

// One interpolated attribute: its numerator ka*Ea + kb*Eb + kc*Ec carried along
// the walk. The numerators are integers far below 2^53, so doubles carry them
// exactly, and (N + 0.5) times 1/D truncates to the same value as N / D.
struct Attr {
    double row;
    double dx;
    double dy;
};

// The edge values and their steps are integers below 2^34 and the weights below
// 2^8, so every product and sum here is an integer that doubles hold exactly.
[[gnu::always_inline]] inline Attr make_attr(double ka, double kb, double kc, const double e[3], const double dx[3],
                                             const double dy[3]) {
    Attr at;
    at.row = ka * e[0] + kb * e[1] + kc * e[2] + 0.5;
    at.dx = ka * dx[0] + kb * dx[1] + kc * dx[2];
    at.dy = ka * dy[0] + kb * dy[1] + kc * dy[2];
    return at;
}

// Floor of n / d for d > 0, exact for |n| below 2^53 (every value here is far
// below): the rounded quotient is within |n / d| * 2^-53 of the true one, less
// than the 1/d that separates a fractional quotient from the next integer, so it
// falls between the same two integers, and truncation gives the floor once a
// negative fraction is stepped down.
[[gnu::always_inline]] inline int64_t floor_div(int64_t n, int64_t d) {
    const double x = static_cast<double>(n) / static_cast<double>(d);
    const int64_t q = static_cast<int64_t>(x);
    return q - (static_cast<double>(q) > x ? 1 : 0);
}
inline int64_t ceil_div(int64_t n, int64_t d) { return -floor_div(-n, d); }

// Where one slanted edge lets a row in. A pixel at offset k from the box's first
// column passes the edge when R + k*A >= 0, R being the edge's (biased) value
// there on this row. An edge with A > 0 bounds the row on the left (first offset
// ceil(-R / A)), one with A < 0 on the right (last offset floor(R / -A)); the bound
// follows the rows by exact integer steps of quotient and remainder, so no row
// needs a division or a pixel-by-pixel search.
struct EdgeBound {
    int64_t bound;   // first or last offset inside, on this row
    int64_t rem;     // 0 <= rem < den
    int64_t den;     // |A|
    int64_t sq, sr;  // step of bound and rem per row

    [[gnu::always_inline]] static EdgeBound left(int64_t r, int64_t a, int64_t b) {
        EdgeBound e;
        e.den = a;
        e.bound = ceil_div(-r, a);
        e.rem = e.bound * a + r;
        e.sq = ceil_div(-b, a);
        e.sr = e.sq * a + b;
        return e;
    }
    [[gnu::always_inline]] static EdgeBound right(int64_t r, int64_t a, int64_t b) {
        EdgeBound e;
        e.den = -a;
        e.bound = floor_div(r, e.den);
        e.rem = r - e.bound * e.den;
        e.sq = floor_div(b, e.den);
        e.sr = b - e.sq * e.den;
        return e;
    }
    // Stands in for a missing edge: never narrows the row.
    static EdgeBound none(int64_t bound) { return {bound, 0, 1, 0, 0}; }

    // Carry: what a carry of rem does to bound, -1 for a left bound, +1 for a
    // right one.
    template <int Carry>
    void next_row() {
        bound += sq;
        rem += sr;
        const bool c = rem >= den;
        rem -= c ? den : 0;
        bound += c ? Carry : 0;
    }
};

// The rows of the box (offsets from its first row) in which a horizontal edge
// (A = 0) passes every pixel: R0 + j*B >= 0.
inline void horizontal_rows(int64_t r0, int64_t b, int64_t& first, int64_t& last) {
    if (b > 0)
        first = std::max(first, ceil_div(-r0, b));
    else if (b < 0)
        last = std::min(last, floor_div(r0, -b));
    else if (r0 < 0)
        last = first - 1;
}

// The triangle walk of one key and variant (see Pipeline::triangle), made once
// inside the Pipeline function of that variant.
template <int Key, bool Shaded, bool Plain>
[[gnu::always_inline]] inline void walk_triangle(const PixelSetup& ps, const TriangleWalk& t) {
    using P = Pipeline<Key>;
    const GpuVertex& a = t.a;
    const GpuVertex& b = t.b;
    const GpuVertex& c = t.c;
    const int64_t xa = a.x, ya = a.y, xb = b.x, yb = b.y, xc = c.x, yc = c.y;
    const int64_t px = t.col0 * 16;
    const int64_t py = t.row0 * 16;
    const int64_t e[3] = {
        (py - yb) * (xc - xb) - (px - xb) * (yc - yb),
        (py - yc) * (xa - xc) - (px - xc) * (ya - yc),
        (py - ya) * (xb - xa) - (px - xa) * (yb - ya),
    };
    const int64_t dx[3] = {16 * (yb - yc), 16 * (yc - ya), 16 * (ya - yb)};
    const int64_t dy[3] = {16 * (xc - xb), 16 * (xa - xc), 16 * (xb - xa)};
    // Values of exactly 0 count as inside only on top and left edges: drop 1 from
    // the others and test for >= 0.
    const int64_t ra = e[0] - (top_left(xb, yb, xc, yc) ? 0 : 1);
    const int64_t rb = e[1] - (top_left(xc, yc, xa, ya) ? 0 : 1);
    const int64_t rc = e[2] - (top_left(xa, ya, xb, yb) ? 0 : 1);

    const double inv = 1.0 / static_cast<double>(t.det);
    const double fe[3] = {static_cast<double>(e[0]), static_cast<double>(e[1]), static_cast<double>(e[2])};
    const double fdx[3] = {static_cast<double>(dx[0]), static_cast<double>(dx[1]), static_cast<double>(dx[2])};
    const double fdy[3] = {static_cast<double>(dy[0]), static_cast<double>(dy[1]), static_cast<double>(dy[2])};
    Attr ar{}, ag{}, ab{}, au{}, av{};
    if constexpr (Shaded) {
        ar = make_attr(a.r, b.r, c.r, fe, fdx, fdy);
        ag = make_attr(a.g, b.g, c.g, fe, fdx, fdy);
        ab = make_attr(a.b, b.b, c.b, fe, fdx, fdy);
    }
    if constexpr (P::kTex) {
        au = make_attr(a.u, b.u, c.u, fe, fdx, fdy);
        av = make_attr(a.v, b.v, c.v, fe, fdx, fdy);
    }
    const int fr = a.r, fg = a.g, fb = a.b;
    const int64_t last = t.col1 - t.col0;
#if KELVARIN_SOFT_SIMD
    const __m128d vinv = _mm_set1_pd(inv);
    const __m128d drg = _mm_set_pd(ag.dx, ar.dx);
    const __m128d dbu = _mm_set_pd(au.dx, ab.dx);
    const __m128d dvv = _mm_set_sd(av.dx);
    const __m128i flat =
        _mm_set_epi16(0, 0, 0, 0, 0, static_cast<int16_t>(fb), static_cast<int16_t>(fg), static_cast<int16_t>(fr));
    const __m128i flat4 = _mm_slli_epi16(flat, 2);
    const ClutLanes* lut = nullptr;
    if constexpr (P::kTex && P::kDepth < 2) {
        if (!covers_clut(ps, P::kDepth == 0 ? 16 : 256, t.col0, t.col1, t.row0, t.row1)) {
            lut = clut_lanes<P::kDepth>(ps);
        }
    }
#endif
    // Split at the middle vertex, each half of the triangle lies between two
    // edges: the long one from the top vertex to the bottom one, and the short one
    // of that half. The third edge passes every pixel of the half strictly (a
    // point of the triangle on its line is on the edge itself, out of the half's
    // rows), so only two edges are stepped. On the row through the middle vertex
    // the two short edges agree: both run the same way, so they are both top-left
    // or neither, and the vertex is the only point of the row on either line.
    const int64_t ys[3] = {ya, yb, yc};
    int top = 0, mid = 1, bot = 2;
    if (ys[mid] < ys[top]) std::swap(top, mid);
    if (ys[bot] < ys[mid]) std::swap(mid, bot);
    if (ys[mid] < ys[top]) std::swap(top, mid);
    // Edge i is the one facing vertex i: mid faces the long edge, bot the upper
    // short one, top the lower short one. The long edge is never horizontal, and
    // a slanted short edge bounds the other side of the row.
    const bool long_left = dx[mid] > 0;
    const int64_t biased[3] = {ra, rb, rc};
    auto edge_at = [&](int i, int64_t j) {
        const int64_t r = biased[i] + j * dy[i];
        if (dx[i] > 0) return EdgeBound::left(r, dx[i], dy[i]);
        if (dx[i] < 0) return EdgeBound::right(r, dx[i], dy[i]);
        return EdgeBound::none(long_left ? last : 0);
    };
    int64_t first_row = 0, last_row = t.row1 - t.row0;
    for (int i = 0; i < 3; ++i) {
        if (dx[i] == 0) horizontal_rows(biased[i], dy[i], first_row, last_row);
    }
    // The first row of the lower half. A flat bottom has no lower half: its row
    // through the middle vertex belongs to the upper one.
    const int64_t split = (dx[top] == 0 ? floor_div16(ys[mid]) + 1 : ceil_div16(ys[mid])) - t.row0;
    const int64_t switch_row = split > 0 ? split : -1;
    const EdgeBound long_edge = edge_at(mid, 0);
    const EdgeBound short_edge = edge_at(split > 0 ? bot : top, 0);
    EdgeBound left_edge = long_left ? long_edge : short_edge;
    EdgeBound right_edge = long_left ? short_edge : long_edge;
    auto lower_half = [&] {
        const EdgeBound e = edge_at(top, split);
        if (long_left)
            right_edge = e;
        else
            left_edge = e;
    };
    auto next_row = [&] {
        left_edge.next_row<-1>();
        right_edge.next_row<1>();
        if constexpr (Shaded) {
            ar.row += ar.dy;
            ag.row += ag.dy;
            ab.row += ab.dy;
        }
        if constexpr (P::kTex) {
            au.row += au.dy;
            av.row += av.dy;
        }
    };
    // Rows above the first one a horizontal edge lets in still move every value
    // along.
    int64_t j = 0;
    for (; j < first_row && j <= last_row; ++j) {
        if (j == switch_row) lower_half();
        next_row();
    }

    for (; j <= last_row; ++j) {
        if (j == switch_row) lower_half();
        const int64_t lo = std::max(int64_t{0}, left_edge.bound);
        const int64_t hi = std::min(last, right_edge.bound);
        if (lo <= hi) {
            const Row row = row_at(ps, t.row0 + j);
            const double k = static_cast<double>(lo);
            double nr = ar.row + k * ar.dx, ng = ag.row + k * ag.dx, nb = ab.row + k * ab.dx;
            double nu = au.row + k * au.dx, nv = av.row + k * av.dx;
#if KELVARIN_SOFT_SIMD
            // A span that runs past the right edge of video memory, where x wraps,
            // takes the one-pixel path below.
            const uint32_t wx0 = static_cast<uint32_t>(t.col0 + lo) & kVramXMask;
            if (wx0 + (hi - lo) < kVramWidth) {
                __m128i dither =
                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kDitherRows.v[(t.row0 + j) & 3][wx0 & 3]));
                // Red and green, blue and u, then v: the same sums and products as
                // below, two at a time.
                __m128d nrg = _mm_set_pd(ng, nr);
                __m128d nbu = _mm_set_pd(nu, nb);
                __m128d nvv = _mm_set_sd(nv);
                for (uint16_t *dst = row.words + wx0, *const stop = dst + (hi - lo + 1); dst != stop; ++dst) {
                    __m128i c = flat;
                    __m128i c4 = flat4;
                    int u = 0, v = 0;
                    if constexpr (Shaded) {
                        const __m128i q = _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_mul_pd(nrg, vinv)),
                                                             _mm_cvttpd_epi32(_mm_mul_pd(nbu, vinv)));
                        c = _mm_packs_epi32(q, q);
                        c4 = _mm_slli_epi16(c, 2);
                        nrg = _mm_add_pd(nrg, drg);
                        nbu = _mm_add_pd(nbu, dbu);
                        if constexpr (P::kTex) {
                            u = _mm_extract_epi16(c, 3);
                            v = _mm_cvttsd_si32(_mm_mul_sd(nvv, vinv));
                            nvv = _mm_add_sd(nvv, dvv);
                        }
                    } else if constexpr (P::kTex) {
                        const __m128i q = _mm_cvttpd_epi32(_mm_mul_pd(_mm_shuffle_pd(nbu, nvv, 1), vinv));
                        u = _mm_cvtsi128_si32(q);
                        v = _mm_extract_epi16(q, 2);
                        nbu = _mm_add_pd(nbu, dbu);
                        nvv = _mm_add_sd(nvv, dvv);
                    }
                    uint32_t tx = 0;
                    __m128i th = _mm_setzero_si128();
                    if constexpr (P::kTex) {
                        if (P::kDepth < 2 && lut) {
                            const uint32_t i = texel_index < P::kDepth < 2 ? P::kDepth : 0, !Plain > (ps, u, v);
                            tx = lut->word[i];
                            th = lut->high[i];
                        } else {
                            tx = fetch_texel<P::kDepth, !Plain>(ps, u, v);
                            th = channels_high(tx);
                        }
                    }
                    shade_lanes<P::kTex, P::kRaw, P::kDither, P::kSemi, !Plain>(
                        ps, *dst, _mm_shufflelo_epi16(dither, 0), c, c4, tx, th);
                    if constexpr (P::kDither) dither = _mm_shufflelo_epi16(dither, 0x39);
                }
            } else
#endif
                for (int64_t x = t.col0 + lo, end = t.col0 + hi; x <= end; ++x) {
                    int r = fr, g = fg, bl = fb, u = 0, v = 0;
                    if constexpr (Shaded) {
                        r = static_cast<int>(nr * inv);
                        g = static_cast<int>(ng * inv);
                        bl = static_cast<int>(nb * inv);
                        nr += ar.dx;
                        ng += ag.dx;
                        nb += ab.dx;
                    }
                    if constexpr (P::kTex) {
                        u = static_cast<int>(nu * inv);
                        v = static_cast<int>(nv * inv);
                        nu += au.dx;
                        nv += av.dx;
                    }
                    shade_t<P::kTex, P::kDepth, P::kRaw, P::kDither, P::kSemi>(ps, row, x, r, g, bl, u, v);
                }
        }
        next_row();
    }
}

template <int Key>
void Pipeline<Key>::shade(const PixelSetup& p, int64_t x, int64_t y, int r, int g, int b) {
    shade_t<kTex, kDepth, kRaw, kDither, kSemi>(p, row_at(p, y), x, r, g, b, 0, 0);
}

template <int Key>
void Pipeline<Key>::rect(const PixelSetup& ps, int64_t x, int64_t y, int64_t k0, int64_t k1, int64_t i0, int64_t i1,
                         const GpuVertex& v) {
    for (int64_t i = i0; i <= i1; ++i) {
        const Row row = row_at(ps, y + i);
        const int tv = static_cast<int>((v.v + i) & 0xFF);
        for (int64_t k = k0; k <= k1; ++k) {
            shade_t<kTex, kDepth, kRaw, false, kSemi>(ps, row, x + k, v.r, v.g, v.b, static_cast<int>((v.u + k) & 0xFF),
                                                      tv);
        }
    }
}

template <int Key>
void Pipeline<Key>::triangle(const PixelSetup& ps, const TriangleWalk& t) {
    walk_triangle<Key, false, false>(ps, t);
}
template <int Key>
void Pipeline<Key>::triangle_shaded(const PixelSetup& ps, const TriangleWalk& t) requires(!is_raw_key(Key)) {
    walk_triangle<Key, true, false>(ps, t);
}
template <int Key>
void Pipeline<Key>::triangle_plain(const PixelSetup& ps, const TriangleWalk& t) {
    walk_triangle<Key, false, true>(ps, t);
}
template <int Key>
void Pipeline<Key>::triangle_plain_shaded(const PixelSetup& ps, const TriangleWalk& t) requires(!is_raw_key(Key)) {
    walk_triangle<Key, true, true>(ps, t);
}

}  // namespace soft
