// Software rasteriser: edge-function triangles sampled at pixel corners, rectangles,
// lines, and the per-pixel pipeline (mask test, dither, texture fetch through the
// window and CLUT, modulation, semi-transparency, mask bit) they share.
#include "gpu/soft_renderer.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#define KELVARIN_SOFT_SIMD 1
#else
#define KELVARIN_SOFT_SIMD 0
#endif

namespace {

constexpr uint32_t kTexelTransparent = 0x0000;

// A triangle wider or taller than this (in 1/16 pixel, 4095 pixels) is far beyond
// anything the packet decoder sends; refusing it keeps the edge and
// interpolation arithmetic exact.
constexpr int64_t kMaxSpan = 0xFFFF;

// Everything the per-pixel pipeline needs that stays the same for a whole primitive.
struct PixelSetup {
    uint16_t* vram;
    const uint16_t* clut_row;  // the CLUT's line of video memory
    uint32_t clut_x;
    uint32_t page_x;
    uint32_t page_y;
    // The page's first line of video memory, and its first word on it: page_y is 0
    // or 256 and v below 256, so a texture row never wraps, and a 4-bit page
    // (page_x at most 960, u / 4 at most 63) never runs past the line either.
    const uint16_t* page_row;
    const uint16_t* page_word;
    uint32_t u_and, u_or;  // texture window, applied to the low 8 bits of u
    uint32_t v_and, v_or;
    uint32_t set_bits;    // 0x8000 with the set-mask flag, else 0
    uint32_t check_bits;  // 0x8000 with the check-mask flag, else 0
    uint8_t blend;
};

PixelSetup make_setup(uint16_t* vram, const GpuDrawState& s) {
    PixelSetup p{};
    p.vram = vram;
    p.set_bits = (s.flags & kDrawSetMask) ? kPixelMask : 0;
    p.check_bits = (s.flags & kDrawCheckMask) ? kPixelMask : 0;
    p.blend = s.blend & 3;
    const uint32_t tp = s.texpage;
    p.page_x = (tp & 15) * 64;
    p.page_y = ((tp >> 4) & 1) * 256;
    p.page_row = vram + p.page_y * kVramWidth;
    p.page_word = p.page_row + p.page_x;
    p.clut_x = (s.clut & 63u) * 16;
    p.clut_row = vram + ((s.clut >> 6) & kVramYMask) * kVramWidth;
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
constexpr ToFive kToFive;

// kDither with the table's bias folded in.
struct BiasedDither {
    int8_t v[4][4];
    constexpr BiasedDither() : v() {
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) v[y][x] = static_cast<int8_t>(kDither[y][x] + static_cast<int>(kToFiveBias));
        }
    }
};
constexpr BiasedDither kBiasedDither;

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
[[gnu::always_inline]] inline void shade_t(const PixelSetup& p, const Row& row, int64_t x, int r, int g, int b,
                                           int u, int v) {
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
constexpr DitherRows kDitherRows;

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
ClutLanes s_clut_lanes[2];  // 4-bit and 8-bit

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

// Index of a primitive's pipeline: texture depth + 1 (0 untextured), raw texture,
// dither and semi-transparency, in that order from the top bit. Raw texels are
// never dithered, so a raw pipeline ignores the dither bit.
constexpr int kPipelines = 32;

inline int pipeline_key(uint8_t flags, uint16_t texpage) {
    const bool tex = flags & kDrawTextured;
    const int depth = tex ? 1 + std::min((texpage >> 7) & 3, 2) : 0;
    return (depth << 3) | ((tex && (flags & kDrawRawTexture)) ? 4 : 0) | ((flags & kDrawDither) ? 2 : 0) |
           ((flags & kDrawSemiTransparent) ? 1 : 0);
}

template <int Key>
struct Pipeline {
    static constexpr bool kTex = (Key >> 3) != 0;
    static constexpr int kDepth = kTex ? (Key >> 3) - 1 : 0;
    static constexpr bool kRaw = kTex && (Key & 4);
    static constexpr bool kDither = (Key & 2) && !kRaw;
    static constexpr bool kSemi = Key & 1;
    static void shade(const PixelSetup& p, int64_t x, int64_t y, int r, int g, int b) {
        shade_t<kTex, kDepth, kRaw, kDither, kSemi>(p, row_at(p, y), x, r, g, b, 0, 0);
    }
};

using ShadeFn = void (*)(const PixelSetup&, int64_t, int64_t, int, int, int);

template <size_t... K>
constexpr std::array<ShadeFn, sizeof...(K)> shade_table(std::index_sequence<K...>) {
    return {&Pipeline<K>::shade...};
}
constexpr auto kShade = shade_table(std::make_index_sequence<kPipelines>{});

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

// The edge values and their steps are integers below 2^34 and the weights below
// 2^8, so every product and sum here is an integer that doubles hold exactly.
[[gnu::always_inline]] inline Attr make_attr(double ka, double kb, double kc, const double e[3], const double dx[3], const double dy[3]) {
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
    if (b > 0) first = std::max(first, ceil_div(-r0, b));
    else if (b < 0) last = std::min(last, floor_div(r0, -b));
    else if (r0 < 0) last = first - 1;
}

// A triangle ready to walk: winding made positive, box clipped and non-empty.
struct TriangleWalk {
    GpuVertex a, b, c;
    int64_t det;
    int64_t col0, col1, row0, row1;
};

// Plain: no texture window and no check-mask flag, so neither is looked at per
// pixel.
template <int Key, bool Shaded, bool Plain>
void walk_triangle(const PixelSetup& ps, const TriangleWalk& t) {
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
    const __m128i flat = _mm_set_epi16(0, 0, 0, 0, 0, static_cast<int16_t>(fb), static_cast<int16_t>(fg),
                                       static_cast<int16_t>(fr));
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
        if (long_left) right_edge = e;
        else left_edge = e;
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
                __m128i dither = _mm_loadl_epi64(
                    reinterpret_cast<const __m128i*>(kDitherRows.v[(t.row0 + j) & 3][wx0 & 3]));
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
                            const uint32_t i = texel_index<P::kDepth < 2 ? P::kDepth : 0, !Plain>(ps, u, v);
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

using WalkFn = void (*)(const PixelSetup&, const TriangleWalk&);

template <size_t... K>
constexpr std::array<WalkFn, sizeof...(K)> walk_table(std::index_sequence<K...>) {
    return {&walk_triangle<K % kPipelines, ((K / kPipelines) & 1) != 0, (K / kPipelines) >= 2>...};
}
constexpr auto kWalk = walk_table(std::make_index_sequence<4 * kPipelines>{});

// Rectangle rows k0..k1 by i0..i1 of the rectangle at (x, y), already clipped.
template <int Key>
void walk_rect(const PixelSetup& ps, int64_t x, int64_t y, int64_t k0, int64_t k1, int64_t i0, int64_t i1,
               const GpuVertex& v) {
    using P = Pipeline<Key>;
    for (int64_t i = i0; i <= i1; ++i) {
        const Row row = row_at(ps, y + i);
        const int tv = static_cast<int>((v.v + i) & 0xFF);
        for (int64_t k = k0; k <= k1; ++k) {
            shade_t<P::kTex, P::kDepth, P::kRaw, false, P::kSemi>(ps, row, x + k, v.r, v.g, v.b,
                                                         static_cast<int>((v.u + k) & 0xFF), tv);
        }
    }
}

using RectFn = void (*)(const PixelSetup&, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, const GpuVertex&);

template <size_t... K>
constexpr std::array<RectFn, sizeof...(K)> rect_table(std::index_sequence<K...>) {
    return {&walk_rect<K>...};
}
constexpr auto kRect = rect_table(std::make_index_sequence<kPipelines>{});

inline bool is_raw_key(int key) { return (key >> 3) != 0 && (key & 4); }

// A texel modulated by 128 in every channel, undithered, is the texel itself: such
// primitives take the raw pipeline. (Flat colour only; the colour is v's.)
inline uint8_t effective_flags(const GpuDrawState& s, const GpuVertex& v) {
    const uint8_t f = s.flags;
    if ((f & kDrawTextured) && !(f & (kDrawShaded | kDrawDither | kDrawRawTexture)) && v.r == 128 && v.g == 128 &&
        v.b == 128) {
        return f | kDrawRawTexture;
    }
    return f;
}

// The two triangles of a quadrangle, and most neighbours in a display list,
// draw with the same state: its setup is kept for the next one.
PixelSetup s_last_setup;
GpuDrawState s_last_state;
bool s_have_setup;

const PixelSetup& setup_for(uint16_t* vram, const GpuDrawState& s) {
    const GpuDrawState& l = s_last_state;
    if (!s_have_setup || s_last_setup.vram != vram || s.texpage != l.texpage || s.clut != l.clut ||
        s.texture_window != l.texture_window || s.flags != l.flags || s.blend != l.blend) {
        s_last_setup = make_setup(vram, s);
        s_last_state = s;
        s_have_setup = true;
    }
    return s_last_setup;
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
    int64_t row0 = clamp_range(ceil_div16(miny), cy1, cy2 + 1);
    int64_t row1 = clamp_range(floor_div16(maxy), cy1 - 1, cy2);
    // A row through a lone top or bottom vertex holds no pixel: the vertex is the
    // only point of the triangle on it, and one of its two edges (the one leaving
    // the top vertex, the one reaching the bottom one) is never a top or left
    // edge. Vertices on whole pixels put such rows at both ends of most boxes.
    if (row0 * 16 == miny && (a->y == miny) + (b->y == miny) + (c->y == miny) == 1) ++row0;
    if (row1 * 16 == maxy && (a->y == maxy) + (b->y == maxy) + (c->y == maxy) == 1) --row1;
    if (col0 > col1 || row0 > row1) return;
    const PixelSetup& ps = setup_for(sr->vram, *state);
    const TriangleWalk t{*a, *b, *c, det, col0, col1, row0, row1};
    const int key = pipeline_key(effective_flags(*state, *a), state->texpage);
    // Raw texels take nothing from the colour, so it need not be interpolated.
    const bool shaded = (state->flags & kDrawShaded) && !is_raw_key(key);
    const bool plain = !(state->flags & kDrawCheckMask) && (state->texture_window & 0x3FF) == 0;
    kWalk[(plain ? 2 * kPipelines : 0) + (shaded ? kPipelines : 0) + key](ps, t);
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
    if (k0 > k1 || i0 > i1) return;
    kRect[pipeline_key(effective_flags(s, *v), s.texpage)](ps, x, y, k0, k1, i0, i1, *v);
}

void soft_line(void* ctx, const GpuDrawState* state, const GpuVertex* v) {
    auto* sr = static_cast<SoftRenderer*>(ctx);
    const int64_t x0 = v[0].x >> 4, y0 = v[0].y >> 4;
    const int64_t x1 = v[1].x >> 4, y1 = v[1].y >> 4;
    const int64_t dx = x1 - x0, dy = y1 - y0;
    if (std::llabs(dx) > 1023 || std::llabs(dy) > 511) return;
    const PixelSetup ps = make_setup(sr->vram, *state);
    const ShadeFn shade = kShade[pipeline_key(state->flags, state->texpage)];
    const int64_t cx1 = state->clip_x1, cx2 = state->clip_x2;
    const int64_t cy1 = state->clip_y1, cy2 = state->clip_y2;
    auto inside = [&](int64_t x, int64_t y) { return x >= cx1 && x <= cx2 && y >= cy1 && y <= cy2; };
    const int64_t n = std::max(std::llabs(dx), std::llabs(dy));
    if (n == 0) {
        if (inside(x0, y0)) shade(ps, x0, y0, v[0].r, v[0].g, v[0].b);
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
            shade(ps, x, y, r, g, b);
        }
        num_x += 2 * dx;
        num_y += 2 * dy;
    }
}
