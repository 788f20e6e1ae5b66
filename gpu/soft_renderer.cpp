// Software rasteriser: edge-function triangles sampled at pixel corners,
// rectangles and lines, each handed to the pipeline of its key (soft_pipeline.h).
#include "gpu/soft_renderer.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

#include "gpu/soft_pipeline.h"

namespace {

using soft::PixelSetup;
using soft::TriangleWalk;

// A triangle wider or taller than this (in 1/16 pixel, 4095 pixels) is far beyond
// anything the packet decoder sends; refusing it keeps the edge and
// interpolation arithmetic exact.
constexpr int64_t kMaxSpan = 0xFFFF;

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

// Clamps to [lo, hi]; with lo > hi the result is hi, so an inverted clip
// rectangle leaves an empty range.
inline int64_t clamp_range(int64_t v, int64_t lo, int64_t hi) { return std::min(std::max(v, lo), hi); }

using ShadeFn = void (*)(const PixelSetup&, int64_t, int64_t, int, int, int);
using RectFn = void (*)(const PixelSetup&, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, const GpuVertex&);
using WalkFn = void (*)(const PixelSetup&, const TriangleWalk&);

// The dispatch tables, by key: the functions are compiled in the
// soft_pipeline_*.cpp files, these take their addresses only.
template <size_t... K>
constexpr std::array<ShadeFn, sizeof...(K)> shade_table(std::index_sequence<K...>) {
    return {&soft::Pipeline<soft::canonical_key(K)>::shade...};
}
constexpr auto kShade = shade_table(std::make_index_sequence<soft::kPipelines>{});

template <size_t... K>
constexpr std::array<RectFn, sizeof...(K)> rect_table(std::index_sequence<K...>) {
    return {&soft::Pipeline<soft::canonical_key(K)>::rect...};
}
constexpr auto kRect = rect_table(std::make_index_sequence<soft::kPipelines>{});

// Raw texels take nothing from the colour, so it need not be interpolated: a
// shaded raw triangle walks as a flat one.
template <int Key, bool Shaded, bool Plain>
constexpr WalkFn walk_fn() {
    using P = soft::Pipeline<soft::canonical_key(Key)>;
    if constexpr (Shaded && !P::kRaw)
        return Plain ? &P::triangle_plain_shaded : &P::triangle_shaded;
    else
        return Plain ? &P::triangle_plain : &P::triangle;
}

// Four blocks of keys: flat colour, shaded, then both again plain.
template <size_t... K>
constexpr std::array<WalkFn, sizeof...(K)> walk_table(std::index_sequence<K...>) {
    return {walk_fn<K % soft::kPipelines, ((K / soft::kPipelines) & 1) != 0, (K / soft::kPipelines) >= 2>()...};
}
constexpr auto kWalk = walk_table(std::make_index_sequence<4 * soft::kPipelines>{});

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
    const int64_t col0 = clamp_range(soft::ceil_div16(minx), cx1, cx2 + 1);
    const int64_t col1 = clamp_range(soft::floor_div16(maxx), cx1 - 1, cx2);
    int64_t row0 = clamp_range(soft::ceil_div16(miny), cy1, cy2 + 1);
    int64_t row1 = clamp_range(soft::floor_div16(maxy), cy1 - 1, cy2);
    // A row through a lone top or bottom vertex holds no pixel: the vertex is the
    // only point of the triangle on it, and one of its two edges (the one leaving
    // the top vertex, the one reaching the bottom one) is never a top or left
    // edge. Vertices on whole pixels put such rows at both ends of most boxes.
    if (row0 * 16 == miny && (a->y == miny) + (b->y == miny) + (c->y == miny) == 1) ++row0;
    if (row1 * 16 == maxy && (a->y == maxy) + (b->y == maxy) + (c->y == maxy) == 1) --row1;
    if (col0 > col1 || row0 > row1) return;
    const PixelSetup& ps = setup_for(sr->vram, *state);
    const TriangleWalk t{*a, *b, *c, det, col0, col1, row0, row1};
    const int key = soft::pipeline_key(effective_flags(*state, *a), state->texpage);
    const bool shaded = state->flags & kDrawShaded;
    const bool plain = !(state->flags & kDrawCheckMask) && (state->texture_window & 0x3FF) == 0;
    kWalk[(plain ? 2 * soft::kPipelines : 0) + (shaded ? soft::kPipelines : 0) + key](ps, t);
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
    kRect[soft::pipeline_key(effective_flags(s, *v), s.texpage)](ps, x, y, k0, k1, i0, i1, *v);
}

void soft_line(void* ctx, const GpuDrawState* state, const GpuVertex* v) {
    auto* sr = static_cast<SoftRenderer*>(ctx);
    const int64_t x0 = v[0].x >> 4, y0 = v[0].y >> 4;
    const int64_t x1 = v[1].x >> 4, y1 = v[1].y >> 4;
    const int64_t dx = x1 - x0, dy = y1 - y0;
    if (std::llabs(dx) > 1023 || std::llabs(dy) > 511) return;
    const PixelSetup ps = make_setup(sr->vram, *state);
    const ShadeFn shade = kShade[soft::pipeline_key(state->flags, state->texpage)];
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
