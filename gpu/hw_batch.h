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
    uint64_t levels;      // levels drawn (each one or more draws)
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
// kHwKindReadsDestination. kHwKindWords, kHwKindCopy and kHwKindFill stand
// alone: VRAM words written as they are (uploads from the staging buffer,
// fills under the check-mask rule), VRAM-to-VRAM copies under a mask rule, and
// fills without it, which read nothing (a frame's clear is most of its pixels
// at scale); no clip. Words and copies under the check-mask rule are their
// kind with kHwKindReadsDestination.
constexpr uint32_t kHwKindUntextured = 0;
constexpr uint32_t kHwKindTexture4 = 1;
constexpr uint32_t kHwKindTexture8 = 2;
constexpr uint32_t kHwKindTexture15 = 3;
constexpr uint32_t kHwKindTextureAny = 4;
constexpr uint32_t kHwKindWords = 5;
constexpr uint32_t kHwKindCopy = 6;
constexpr uint32_t kHwKindFill = 7;
constexpr uint32_t kHwKindTextureMask = 7;
constexpr uint32_t kHwKindReadsDestination = 8;
constexpr uint32_t kHwDrawKinds = 16;
uint32_t hw_draw_kind(const GpuDrawState* state);
// The least kind that draws primitives of both kinds (neither may stand alone).
uint32_t hw_kind_union(uint32_t a, uint32_t b);
// A draw costs a CPU driver about as much as a few hundred pixels of the more
// general program: a run shorter than this takes a primitive of another kind in
// (widening its kind) instead of ending.
constexpr uint32_t kHwRunMinVertices = 96;

// HwVertex::info[2] bits of a kHwKindWords quad: its word is info[0] itself (a
// fill) rather than read from the staging buffer at info[0] + row * info[1] +
// column (an upload).
constexpr uint32_t kHwWordsConstant = 0x2000;

// Pending work is kept in levels instead of being drawn at once: a level is the
// copies to the sample copy that its primitives need (the stale parts of their
// textures), made together, then (when a primitive of it or of the level below
// reads its destination) a barrier after which what the levels below drew is
// visible and what they read is read, then its primitives, drawn in the order
// they came.
// Each primitive goes to the lowest level that keeps the result of drawing
// everything in order: after what it reads was drawn and copied, after what
// drew its pixels (a level above it when it reads its destination, which it
// does where it draws: a feedback primitive; a level above a feedback
// primitive whose pixels it draws over), before whatever later copy overwrites
// what it reads. Primitives that do not touch one another thus
// share a level, however they are interleaved, and a backend whose copies and
// barriers wait for the device (a CPU driver's do) waits once a level. Up to
// kHwLevels levels are pending;
// each remembers up to kHwLevelRects rectangles of each access one by one (the
// rest as one bounding box).
constexpr int kHwLevels = 32;
constexpr int kHwLevelRects = 512;
constexpr int kHwPendingPrims = 8192;
constexpr int kHwFreshRects = 32;
static_assert(kHwLevels <= 32, "a tile's levels are the bits of one word");

struct HwRectList {
    HwRect r[kHwLevelRects];
    int32_t n;
    HwRect rest;      // bounding box of the rectangles past r
    int32_t spilled;  // 1 when rest holds any
    // Bounding box of every rectangle added since the list was emptied: a
    // rectangle outside it meets none of them, and the search for a level
    // need not look at each one (the host's hottest loop in a game's frame).
    HwRect bounds;
};

// What one level's work touches: the boxes its primitives draw into the drawn
// image, the rectangles copied from it to the sample copy before them, and
// what its primitives read from the sample copy (texture pages, CLUTs).
// A triangle in 1/16 pixel, the exact outline of a drawn box: neighbours of a
// mesh overlap in their boxes but never in their pixels.
struct HwTriangle {
    int32_t x[3], y[3];
    int32_t valid;  // 0: only the box is known
};

// Per tile, the rectangles of the pending levels' lists of one sort that touch
// it, as level << kHwTileIndexBits | place in the list: the search for a
// conflict looks at these instead of every rectangle of every level. A tile
// with more than kHwTileEntries is kHwTileFull, and searched list by list.
constexpr int kHwTileIndexBits = 9;
static_assert(kHwLevelRects == 1 << kHwTileIndexBits, "a place in a level's list is kHwTileIndexBits bits");
constexpr int kHwTileEntries = 48;
constexpr uint8_t kHwTileFull = 255;
struct HwTileIndex {
    uint16_t e[kHwTiles][kHwTileEntries];
    uint8_t n[kHwTiles];
};

struct HwLevel {
    HwRectList draws;
    HwTriangle draw_shapes[kHwLevelRects];  // of draws.r, where known
    // Of draws.r and draws.rest: 1 where a primitive reads its destination
    // there, which nothing later may draw over in the same level.
    uint8_t draw_reads[kHwLevelRects];
    int32_t rest_reads;
    HwRectList copies;
    HwRectList reads;
    int32_t feedback;  // 1 when a primitive of it reads its destination
};

// One queued primitive: its vertices, level, kind and scissor.
struct HwPrim {
    uint32_t first;
    uint32_t count;
    int32_t level;
    uint32_t kind;
    HwRect key;
};

using HwDrawFn = void (*)(void* ctx, uint32_t first, uint32_t count, const HwRect* key, uint32_t kind);
using HwCopyFn = void (*)(void* ctx, const HwRect* rects, int n);
using HwFlushFn = void (*)(void* ctx);
using HwBarrierFn = void (*)(void* ctx);

struct HwBatch {
    void* ctx;
    HwDrawFn on_draw;            // draw vertices [first, first + count) of one kind, scissored to key
    HwCopyFn on_copy_to_sample;  // drawn image to sample copy; rectangles never wrap
    HwFlushFn on_flush;          // draw what is pending, submit, wait, empty the batch
    HwBarrierFn on_level_barrier;  // what was drawn, visible to destination reads that follow
    HwVertex* vertices;
    uint32_t capacity;
    uint32_t count;  // vertices queued
    uint32_t first;  // first vertex not yet drawn
    HwTiles dirty;   // tiles of the drawn image that may differ from the sample copy
    // The pending work: its primitives in the order they came, and its levels.
    HwPrim prims[kHwPendingPrims];
    int32_t prim_count;
    HwLevel levels[kHwLevels];
    int32_t level_count;
    // 1 when the last level drawn read its destination: what the next emit
    // draws first may draw over what it read.
    int32_t reads_drawn;
    // Per tile, the levels (bit n for level n) whose draws, copies or reads
    // touch it: the only levels the search for a conflict need look at.
    uint32_t tile_draws[kHwTiles];
    uint32_t tile_copies[kHwTiles];
    uint32_t tile_reads[kHwTiles];
    HwTileIndex tile_index[3];  // draws, copies, reads
    // The last triangle queued, while the next may be the other half of its
    // quadrangle (a quadrangle's halves never share a pixel).
    int32_t quad_prim;  // index in prims, -1 none
    GpuVertex quad_v[3];
    GpuDrawState quad_state;
    int32_t quad_counts[3];  // rectangles it added to its level's draws, copies and reads
    // Rectangles of dirty tiles copied to the sample copy and not drawn into
    // since (CLUTs: a tile holds many, and an upload of one leaves the others).
    HwRect fresh[kHwFreshRects];
    int32_t fresh_count;
    HwBatchStats stats;
};

// The most rectangles any call hands to on_copy_to_sample: a level's copies.
constexpr int kHwMaxRefreshRects = kHwLevelRects + 1;
static_assert(kHwTiles / 2 <= kHwLevelRects, "a primitive's refresh fits a level's copies");

void hw_batch_init(HwBatch* b, HwVertex* vertices, uint32_t capacity, void* ctx, HwDrawFn on_draw,
                   HwCopyFn on_copy_to_sample, HwFlushFn on_flush, HwBarrierFn on_level_barrier);
// Draws the pending levels, if any, each after the copies it needs.
void hw_emit(HwBatch* b);
// Empties the array and forgets the pending work; dirty is kept.
void hw_batch_reset(HwBatch* b);

// The GpuRenderer primitive operations, queued.
void hw_triangle(HwBatch* b, const GpuDrawState* state, const GpuVertex* v);
void hw_rect(HwBatch* b, const GpuDrawState* state, int x, int y, int w, int h, const GpuVertex* v);
void hw_line(HwBatch* b, const GpuDrawState* state, const GpuVertex* v);
// VRAM words written as they are over a rectangle that does not wrap, without
// clip: read row by row from the staging buffer's word word_offset on
// (row_length words a row), or all `word` when constant; under check_mask the
// destination pixels whose mask bit is set are kept.
void hw_words(HwBatch* b, int x, int y, int w, int h, bool constant, uint32_t word, uint32_t word_offset,
              uint32_t row_length, bool check_mask = false);
// A VRAM-to-VRAM copy under the mask rules, of a piece whose source and
// destination do not wrap, drawn at the render scale from the sample copy.
void hw_masked_copy(HwBatch* b, int sx, int sy, int dx, int dy, int w, int h, bool set_mask, bool check_mask);

// A rectangle cut at the VRAM edges into at most four pieces that do not wrap;
// a size past the whole space counts as the whole space.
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
