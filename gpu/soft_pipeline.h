// The software rasteriser's pipelines as the primitive code in soft_renderer.cpp
// sees them: the records it hands over, the pipeline keys and the drawing
// functions of each key. Their bodies are in soft_pipeline_impl.h; each
// soft_pipeline_*.cpp compiles a share of the keys, so that the many
// combinations build in parallel. Private to gpu/.
#pragma once

#include <algorithm>
#include <cstdint>

#include "gpu/gpu_state.h"

namespace soft {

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

// A triangle ready to walk: winding made positive, box clipped and non-empty.
struct TriangleWalk {
    GpuVertex a, b, c;
    int64_t det;
    int64_t col0, col1, row0, row1;
};

inline int64_t floor_div16(int64_t v) { return v >> 4; }  // arithmetic shift
inline int64_t ceil_div16(int64_t v) { return -((-v) >> 4); }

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

constexpr bool is_raw_key(int key) { return (key >> 3) != 0 && (key & 4); }

// Keys that draw exactly as a lower one are not compiled again but share its
// functions: the raw bit means nothing without a texture, and raw texels are
// never dithered.
constexpr int canonical_key(int key) {
    if ((key >> 3) == 0) return key & ~4;
    return (key & 4) ? key & ~2 : key;
}

// The drawing functions of one key. A file that compiles a key instantiates the
// whole record (template struct soft::Pipeline<Key>;), which makes all of them.
template <int Key>
struct Pipeline {
    static_assert(canonical_key(Key) == Key, "only canonical keys are compiled");
    static constexpr bool kTex = (Key >> 3) != 0;
    static constexpr int kDepth = kTex ? (Key >> 3) - 1 : 0;
    static constexpr bool kRaw = is_raw_key(Key);
    static constexpr bool kDither = (Key & 2) && !kRaw;
    static constexpr bool kSemi = Key & 1;

    // One pixel of a line, at (x, y) in the colour given.
    static void shade(const PixelSetup& p, int64_t x, int64_t y, int r, int g, int b);
    // Rectangle rows k0..k1 by i0..i1 of the rectangle at (x, y), already clipped.
    static void rect(const PixelSetup& ps, int64_t x, int64_t y, int64_t k0, int64_t k1, int64_t i0, int64_t i1,
                     const GpuVertex& v);
    // A triangle, in flat colour or with the colour interpolated (shaded). Plain:
    // no texture window and no check-mask flag, so neither is looked at per pixel.
    // Raw texels take nothing from the colour, so raw keys have no shaded walk.
    static void triangle(const PixelSetup& ps, const TriangleWalk& t);
    static void triangle_shaded(const PixelSetup& ps, const TriangleWalk& t) requires(!is_raw_key(Key));
    static void triangle_plain(const PixelSetup& ps, const TriangleWalk& t);
    static void triangle_plain_shaded(const PixelSetup& ps, const TriangleWalk& t) requires(!is_raw_key(Key));
};

}  // namespace soft
