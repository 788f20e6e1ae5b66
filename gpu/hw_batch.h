// Primitive batching for a hardware backend: the GPU core's triangles, rectangles
// and lines become 32-byte vertices in one array, drawn in as few draws as the
// clip rectangle and destination reads allow. It also tracks which parts of the
// drawn picture differ from the copy the draw shader samples, and cuts VRAM
// rectangles and copies at the edges of the 1024x512 space. It makes no device
// call: the device is reached through the three callbacks only.
#pragma once

#include <cstdint>

#include "gpu/gpu.h"

// One vertex of the draw pipeline (stride 32; the shader's VsIn has these names).
struct HwVertex {
    float pos[2];       // VRAM pixels
    uint8_t colour[4];  // r, g, b, 0
    float uv[2];        // texels
    uint32_t info[3];   // texpage | clut << 16; texture window; flags | blend << 8 | pass bits
};
static_assert(sizeof(HwVertex) == 32, "the draw pipeline binds HwVertex with stride 32");

// HwVertex::info[2] pass bits of a semi-transparent textured primitive: the first
// pass draws the opaque texels (bit 15 clear), the second blends the others.
constexpr uint32_t kHwPassOpaque = 0x400;
constexpr uint32_t kHwPassBlend = 0x800;

struct HwRect {
    int32_t x, y, w, h;
};

// Dirty tracking works on tiles of 64x16 pixels: 16 columns by 32 rows, bit
// row * 16 + column. Pages as tall as a texture page (256 lines) were too coarse:
// drawing anywhere into the lower half dirtied a CLUT on line 500 and forced a
// copy before nearly every textured primitive.
constexpr int kHwTileW = 64;
constexpr int kHwTileH = 16;
constexpr int kHwTileColumns = kVramWidth / kHwTileW;
constexpr int kHwTileRows = kVramHeight / kHwTileH;
constexpr int kHwTiles = kHwTileColumns * kHwTileRows;

struct HwTiles {
    uint64_t bits[kHwTiles / 64];
};
static_assert(kHwTileColumns == 16, "a tile row is one 16-bit lane of HwTiles::bits");

// Counters for benchmarks and tests; nothing reads them to decide anything.
struct HwBatchStats {
    uint64_t draws;       // on_draw calls
    uint64_t copies;      // on_copy_to_sample calls
    uint64_t copy_rects;  // rectangles in them
    uint64_t feedback;    // feedback primitives queued, each drawn by itself
    uint64_t flushes;     // on_flush calls for a full array
};

using HwDrawFn = void (*)(void* ctx, uint32_t first, uint32_t count, const HwRect* key);
using HwCopyFn = void (*)(void* ctx, const HwRect* rects, int n);
using HwFlushFn = void (*)(void* ctx);

struct HwBatch {
    void* ctx;
    HwDrawFn on_draw;             // draw vertices [first, first + count) scissored to key
    HwCopyFn on_copy_to_sample;   // drawn image to sample copy; rectangles never wrap
    HwFlushFn on_flush;           // draw what is pending, submit, wait, empty the batch
    HwVertex* vertices;
    uint32_t capacity;
    uint32_t count;               // vertices queued
    uint32_t first;               // first vertex not yet drawn
    HwRect key;                   // scissor of the pending vertices, VRAM pixels
    int32_t feedback;             // 1 when the pending vertices read the destination
    HwTiles dirty;                // tiles of the drawn image that may differ from the sample copy
    HwBatchStats stats;
};

// The most rectangles one refresh hands to on_copy_to_sample.
constexpr int kHwMaxRefreshRects = kHwTiles / 2;

void hw_batch_init(HwBatch* b, HwVertex* vertices, uint32_t capacity, void* ctx, HwDrawFn on_draw,
                   HwCopyFn on_copy_to_sample, HwFlushFn on_flush);
// Draws the pending vertices, if any.
void hw_emit(HwBatch* b);
// Empties the array; key, feedback and dirty are kept.
void hw_batch_reset(HwBatch* b);

// The GpuRenderer primitive operations, queued.
void hw_triangle(HwBatch* b, const GpuDrawState* state, const GpuVertex* v);
void hw_rect(HwBatch* b, const GpuDrawState* state, int x, int y, int w, int h, const GpuVertex* v);
void hw_line(HwBatch* b, const GpuDrawState* state, const GpuVertex* v);

// A rectangle cut at the VRAM edges into at most four pieces that do not wrap.
int hw_split(int x, int y, int w, int h, HwRect out[4]);

struct HwCopyPiece {
    int32_t sx, sy, dx, dy, w, h;
};
// A copy cut so that no piece's source or destination wraps; at most nine pieces.
int hw_copy_pieces(int sx, int sy, int dx, int dy, int w, int h, HwCopyPiece out[9]);

// The tiles a rectangle touches (wrapping at the VRAM edges).
HwTiles hw_tiles_in(int x, int y, int w, int h);
// dirty |= the tiles the rectangle touches; nothing when w or h is below 1.
void hw_mark_dirty(HwBatch* b, int x, int y, int w, int h);
bool hw_tiles_any(const HwTiles& t);
