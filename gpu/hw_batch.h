// Primitive batching for a hardware backend: the GPU core's triangles, rectangles
// and lines become 32-byte vertices in one array, drawn in as few draws as the
// clip rectangle and destination reads allow. It also tracks which parts of the
// drawn picture differ from the copy the draw shader samples, and cuts VRAM
// rectangles and copies at the edges of the 1024x512 space. It makes no device
// call: the device is reached through the three callbacks only.
#pragma once

#include <cstdint>

#include "gpu/gpu_state.h"

// One vertex of the draw pipeline (stride 32; the shader's VsIn has these names).
struct HwVertex {
    float pos[2];       // VRAM pixels
    uint8_t colour[4];  // r, g, b, 0
    float uv[2];        // texels
    uint32_t info[3];   // texpage | clut << 16; texture window; flags | blend << 8 | pass bits
};
static_assert(sizeof(HwVertex) == 32, "the draw pipeline binds HwVertex with stride 32");

// HwVertex::info[2] bits above the draw state's flags (0-7) and blend mode (8-9).
// A rectangle or a line pixel: an axis-aligned quad whose corners lie on whole
// pixels. Its corners would fall exactly on sample points, where the device's
// own tie rule would decide the edge pixels; the draw shader moves such quads a
// quarter of a framebuffer pixel up and left, so that no sample lies on an edge.
constexpr uint32_t kHwPixelAligned = 0x1000;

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
    uint64_t groups;      // groups drawn (each one or more draws)
    uint64_t copies;      // on_copy_to_sample calls
    uint64_t copy_rects;  // rectangles in them
    uint64_t feedback;    // feedback primitives queued
    uint64_t flushes;     // on_flush calls for a full array
};

// Draw kinds: what a primitive's pixels need, so that a backend can draw each
// kind with a program made for it (a CPU driver runs every branch of one
// program for every pixel): the texture depth, and whether the destination is
// read (semi-transparency, the check-mask rule). A kind also draws primitives
// of the kinds below it: untextured ones under any texture class, all of them
// under kHwKindTextureAny, and those that read no destination under
// kHwKindReadsDestination.
constexpr uint32_t kHwKindUntextured = 0;
constexpr uint32_t kHwKindTexture4 = 1;
constexpr uint32_t kHwKindTexture8 = 2;
constexpr uint32_t kHwKindTexture15 = 3;
constexpr uint32_t kHwKindTextureAny = 4;
constexpr uint32_t kHwKindTextureMask = 7;
constexpr uint32_t kHwKindReadsDestination = 8;
constexpr uint32_t kHwDrawKinds = 16;  // texture classes 5-7 are not used
uint32_t hw_draw_kind(const GpuDrawState* state);
// The least kind that draws primitives of both kinds.
uint32_t hw_kind_union(uint32_t a, uint32_t b);
// A draw costs a CPU driver about as much as a few hundred pixels of the more
// general program: a run shorter than this takes a primitive of another kind in
// (widening its kind) instead of ending.
constexpr uint32_t kHwRunMinVertices = 96;

// The pending vertices are one group: primitives with one clip rectangle, in
// runs of one draw kind each, drawn one draw per run. Feedback primitives whose
// boxes overlap nothing drawn before them in the group share it: their boxes
// are copied to the sample copy together, just before the group is drawn. Up
// to this many boxes are copied at once, and up to as many of the group's boxes
// are remembered one by one (the rest as one bounding box).
constexpr int kHwGroupBoxes = 256;
constexpr int kHwGroupRuns = 256;

struct HwRun {
    uint32_t first;  // first vertex of the run
    uint32_t kind;
};

using HwDrawFn = void (*)(void* ctx, uint32_t first, uint32_t count, const HwRect* key, uint32_t kind);
using HwCopyFn = void (*)(void* ctx, const HwRect* rects, int n);
using HwFlushFn = void (*)(void* ctx);

struct HwBatch {
    void* ctx;
    HwDrawFn on_draw;             // draw vertices [first, first + count) of one kind, scissored to key
    HwCopyFn on_copy_to_sample;   // drawn image to sample copy; rectangles never wrap
    HwFlushFn on_flush;           // draw what is pending, submit, wait, empty the batch
    HwVertex* vertices;
    uint32_t capacity;
    uint32_t count;               // vertices queued
    uint32_t first;               // first vertex not yet drawn
    HwRect key;                   // scissor of the pending vertices, VRAM pixels
    HwTiles dirty;                // tiles of the drawn image that may differ from the sample copy
    // The pending group: its runs, the boxes of its feedback primitives (copied
    // to the sample copy before it is drawn) and the boxes of all its primitives.
    HwRun runs[kHwGroupRuns];
    int32_t run_count;
    HwRect copy_boxes[kHwGroupBoxes];
    int32_t copy_count;
    HwRect drawn_boxes[kHwGroupBoxes];
    int32_t drawn_count;
    HwRect drawn_rest;            // bounding box of the pending boxes past drawn_boxes
    int32_t drawn_spilled;        // 1 when drawn_rest holds any
    HwBatchStats stats;
};

// The most rectangles one refresh hands to on_copy_to_sample, and the most any
// call hands it.
constexpr int kHwMaxRefreshRects = kHwTiles / 2;
static_assert(kHwGroupBoxes <= kHwMaxRefreshRects, "a group's copy is one call");

void hw_batch_init(HwBatch* b, HwVertex* vertices, uint32_t capacity, void* ctx, HwDrawFn on_draw,
                   HwCopyFn on_copy_to_sample, HwFlushFn on_flush);
// Draws the pending group, if any, after the copies its feedback primitives
// need.
void hw_emit(HwBatch* b);
// Empties the array and forgets the pending group; key and dirty are kept.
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
