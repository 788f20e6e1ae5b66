// Primitive batching: hardware vertices, draw breaks, the sample copy's refreshes
// and the cutting of rectangles and copies at the VRAM edges.
#include "gpu/hw_batch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

constexpr int kLineMaxPixels = 1024;  // |dx| <= 1023, so n + 1 pixels at most
constexpr int kQuadVertices = 6;

// A line's pixel quads are built here before they are queued as one primitive.
struct LineScratch {
    HwVertex v[kLineMaxPixels * kQuadVertices];
};
LineScratch s_line;

uint16_t tile_row(const HwTiles& t, int row) {
    return static_cast<uint16_t>(t.bits[row >> 2] >> ((row & 3) * 16));
}

void set_tile_columns(HwTiles& t, int row, int c0, int c1) {
    const uint64_t lane = ((uint64_t{1} << (c1 - c0 + 1)) - 1) << c0;
    t.bits[row >> 2] |= lane << ((row & 3) * 16);
}

HwTiles tiles_and(const HwTiles& a, const HwTiles& b) {
    HwTiles r;
    for (int i = 0; i < kHwTiles / 64; ++i) r.bits[i] = a.bits[i] & b.bits[i];
    return r;
}

void tiles_or(HwTiles& a, const HwTiles& b) {
    for (int i = 0; i < kHwTiles / 64; ++i) a.bits[i] |= b.bits[i];
}

void tiles_clear(HwTiles& a, const HwTiles& b) {
    for (int i = 0; i < kHwTiles / 64; ++i) a.bits[i] &= ~b.bits[i];
}

// The dirty tiles as few rectangles: runs of columns in a row, runs of equal
// rows stacked. At most 8 runs fit in a 16-column row, so 256 rectangles.
void refresh_tiles(HwBatch* b, const HwTiles& tiles) {
    HwRect rects[kHwMaxRefreshRects];
    int n = 0;
    // Rectangles ending on the previous row, by their first column (-1: none).
    int open[kHwTileColumns];
    int open_end[kHwTileColumns];
    std::fill(std::begin(open), std::end(open), -1);
    for (int row = 0; row < kHwTileRows; ++row) {
        const uint32_t m = tile_row(tiles, row);
        int next[kHwTileColumns];
        std::fill(std::begin(next), std::end(next), -1);
        int c = 0;
        while (c < kHwTileColumns) {
            if (!(m & (1u << c))) {
                ++c;
                continue;
            }
            const int c0 = c;
            while (c < kHwTileColumns && (m & (1u << c))) ++c;
            const int c1 = c - 1;
            if (open[c0] >= 0 && open_end[c0] == c1) {
                rects[open[c0]].h += kHwTileH;
                next[c0] = open[c0];
            } else {
                rects[n] = {c0 * kHwTileW, row * kHwTileH, (c1 - c0 + 1) * kHwTileW, kHwTileH};
                next[c0] = n++;
            }
            open_end[c0] = c1;
        }
        std::copy(std::begin(next), std::end(next), std::begin(open));
    }
    if (n == 0) return;
    // What is pending may draw into those tiles, so it goes first.
    hw_emit(b);
    b->stats.copies++;
    b->stats.copy_rects += static_cast<uint64_t>(n);
    b->on_copy_to_sample(b->ctx, rects, n);
    tiles_clear(b->dirty, tiles);
}

bool overlap(const HwRect& a, const HwRect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

HwRect bounding(const HwRect& a, const HwRect& b) {
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

// Whether a feedback primitive over box must wait for the pending draw: it
// reads its destination from the sample copy, which is brought up to date just
// before the pending draw, so nothing pending may draw into its box first.
bool must_wait(const HwBatch* b, const HwRect& box) {
    if (b->copy_count == kHwGroupBoxes) return true;
    if (b->drawn_spilled && overlap(b->drawn_rest, box)) return true;
    for (int i = 0; i < b->drawn_count; ++i) {
        if (overlap(b->drawn_boxes[i], box)) return true;
    }
    return false;
}

void note_drawn(HwBatch* b, const HwRect& box) {
    if (b->drawn_count < kHwGroupBoxes) {
        b->drawn_boxes[b->drawn_count++] = box;
    } else {
        b->drawn_rest = b->drawn_spilled ? bounding(b->drawn_rest, box) : box;
        b->drawn_spilled = 1;
    }
}

void forget_pending(HwBatch* b) {
    b->run_count = 0;
    b->copy_count = 0;
    b->drawn_count = 0;
    b->drawn_spilled = 0;
}

// Whether a primitive of this kind starts a run of its own: the pending run's
// kind does not draw it, and that run is long enough to be a draw by itself.
bool starts_run(const HwBatch* b, uint32_t kind) {
    if (b->run_count == 0) return true;
    const HwRun& last = b->runs[b->run_count - 1];
    return hw_kind_union(last.kind, kind) != last.kind && b->count - last.first >= kHwRunMinVertices;
}

// A primitive's pixels are all distinct (a triangle's, a rectangle's two halves',
// a line's), so one that reads its destination sees only what came before it.
void put(HwBatch* b, const GpuDrawState* s, bool feedback, const HwVertex* v, uint32_t n, const HwRect& box) {
    // An array too small for the primitive can never draw it.
    if (n > b->capacity) return;
    const HwRect key{s->clip_x1, s->clip_y1, s->clip_x2 - s->clip_x1 + 1, s->clip_y2 - s->clip_y1 + 1};
    const bool same = key.x == b->key.x && key.y == b->key.y && key.w == b->key.w && key.h == b->key.h;
    const uint32_t kind = hw_draw_kind(s);
    if (!same) {
        hw_emit(b);
        b->key = key;
    } else if ((feedback && must_wait(b, box)) || (b->run_count == kHwGroupRuns && starts_run(b, kind))) {
        hw_emit(b);
    }
    if (b->count + n > b->capacity) {
        b->stats.flushes++;
        b->on_flush(b->ctx);
        if (b->count + n > b->capacity) return;
    }
    if (starts_run(b, kind)) {
        b->runs[b->run_count++] = {b->count, kind};
    } else {
        HwRun& last = b->runs[b->run_count - 1];
        last.kind = hw_kind_union(last.kind, kind);
    }
    if (feedback) {
        b->stats.feedback++;
        b->copy_boxes[b->copy_count++] = box;
    }
    note_drawn(b, box);
    std::memcpy(b->vertices + b->count, v, n * sizeof(HwVertex));
    b->count += n;
}

int floor_clamped(float f) {
    const double d = std::floor(static_cast<double>(f));
    return static_cast<int>(std::clamp(d, -1073741824.0, 1073741824.0));
}

void draw_prim(HwBatch* b, const GpuDrawState* s, const HwVertex* v, uint32_t n, float min_x, float min_y,
               float max_x, float max_y) {
    const int x1 = s->clip_x1, y1 = s->clip_y1, x2 = s->clip_x2, y2 = s->clip_y2;
    if (x2 < x1 || y2 < y1) return;
    const int bx0 = std::max(floor_clamped(min_x), x1);
    const int bx1 = std::min(floor_clamped(max_x), x2) + 1;
    const int by0 = std::max(floor_clamped(min_y), y1);
    const int by1 = std::min(floor_clamped(max_y), y2) + 1;
    if (bx0 >= bx1 || by0 >= by1) return;
    const HwRect box{bx0, by0, bx1 - bx0, by1 - by0};

    if (s->flags & kDrawTextured) {
        const int tp = s->texpage;
        const int px = (tp & kModePageX) * 64;
        const int py = (tp & kModePageY) ? 256 : 0;
        const int depth = (tp >> kModeDepthShift) & 3;
        const int tex_w = depth == 0 ? 64 : depth == 1 ? 128 : 256;
        HwTiles src = hw_tiles_in(px, py, tex_w, 256);
        if (depth < 2) {
            const HwTiles clut = hw_tiles_in((s->clut & 63) * 16, (s->clut >> 6) & 511, depth == 0 ? 16 : 256, 1);
            tiles_or(src, clut);
        }
        const HwTiles stale = tiles_and(src, b->dirty);
        if (hw_tiles_any(stale)) refresh_tiles(b, stale);
    }
    tiles_or(b->dirty, hw_tiles_in(box.x, box.y, box.w, box.h));

    // A semi-transparent textured primitive is one draw too: the shader blends
    // only the texels with bit 15 set, and the others, drawn opaque, never lie
    // under them.
    put(b, s, (s->flags & (kDrawSemiTransparent | kDrawCheckMask)) != 0, v, n, box);
}

HwVertex make_vertex(const GpuDrawState* s, float x, float y, uint8_t r, uint8_t g, uint8_t bl, float u, float v) {
    HwVertex hv{};
    hv.pos[0] = x;
    hv.pos[1] = y;
    hv.colour[0] = r;
    hv.colour[1] = g;
    hv.colour[2] = bl;
    hv.colour[3] = 0;
    hv.uv[0] = u;
    hv.uv[1] = v;
    hv.info[0] = s->texpage | (uint32_t{s->clut} << 16);
    hv.info[1] = s->texture_window;
    hv.info[2] = s->flags | (uint32_t{s->blend} << 8);
    return hv;
}

// Six vertices over [x, x + w] x [y, y + h]: (top-left, top-right, bottom-left),
// (top-right, bottom-right, bottom-left).
void make_quad(HwVertex* out, const GpuDrawState* s, float x, float y, float w, float h, uint8_t r, uint8_t g,
               uint8_t bl, float u, float v, float tw, float th) {
    HwVertex tl = make_vertex(s, x, y, r, g, bl, u, v);
    tl.info[2] |= kHwPixelAligned;
    HwVertex tr = tl, bo = tl, br = tl;
    tr.pos[0] = br.pos[0] = x + w;
    bo.pos[1] = br.pos[1] = y + h;
    tr.uv[0] = br.uv[0] = u + tw;
    bo.uv[1] = br.uv[1] = v + th;
    out[0] = tl;
    out[1] = tr;
    out[2] = bo;
    out[3] = tr;
    out[4] = br;
    out[5] = bo;
}

}  // namespace

uint32_t hw_draw_kind(const GpuDrawState* s) {
    uint32_t kind = kHwKindUntextured;
    if (s->flags & kDrawTextured) {
        const int depth = (s->texpage >> kModeDepthShift) & 3;
        kind = depth == 0 ? kHwKindTexture4 : depth == 1 ? kHwKindTexture8 : kHwKindTexture15;
    }
    if (s->flags & (kDrawSemiTransparent | kDrawCheckMask)) kind |= kHwKindReadsDestination;
    return kind;
}

uint32_t hw_kind_union(uint32_t a, uint32_t b) {
    const uint32_t ta = a & kHwKindTextureMask, tb = b & kHwKindTextureMask;
    const uint32_t t = ta == tb ? ta : ta == kHwKindUntextured ? tb : tb == kHwKindUntextured ? ta : kHwKindTextureAny;
    return t | ((a | b) & kHwKindReadsDestination);
}

void hw_batch_init(HwBatch* b, HwVertex* vertices, uint32_t capacity, void* ctx, HwDrawFn on_draw,
                   HwCopyFn on_copy_to_sample, HwFlushFn on_flush) {
    *b = HwBatch{};
    b->ctx = ctx;
    b->on_draw = on_draw;
    b->on_copy_to_sample = on_copy_to_sample;
    b->on_flush = on_flush;
    b->vertices = vertices;
    b->capacity = capacity;
}

void hw_emit(HwBatch* b) {
    if (b->count == b->first) return;
    if (b->copy_count > 0) {
        b->stats.copies++;
        b->stats.copy_rects += static_cast<uint64_t>(b->copy_count);
        b->on_copy_to_sample(b->ctx, b->copy_boxes, b->copy_count);
    }
    b->stats.groups++;
    for (int i = 0; i < b->run_count; ++i) {
        const uint32_t end = i + 1 < b->run_count ? b->runs[i + 1].first : b->count;
        b->stats.draws++;
        b->on_draw(b->ctx, b->runs[i].first, end - b->runs[i].first, &b->key, b->runs[i].kind);
    }
    b->first = b->count;
    forget_pending(b);
}

void hw_batch_reset(HwBatch* b) {
    b->count = 0;
    b->first = 0;
    forget_pending(b);
}

void hw_triangle(HwBatch* b, const GpuDrawState* s, const GpuVertex* v) {
    HwVertex hv[3];
    for (int i = 0; i < 3; ++i) {
        hv[i] = make_vertex(s, static_cast<float>(v[i].x) * 0.0625f, static_cast<float>(v[i].y) * 0.0625f, v[i].r,
                            v[i].g, v[i].b, v[i].u, v[i].v);
    }
    const float min_x = std::min({hv[0].pos[0], hv[1].pos[0], hv[2].pos[0]});
    const float max_x = std::max({hv[0].pos[0], hv[1].pos[0], hv[2].pos[0]});
    const float min_y = std::min({hv[0].pos[1], hv[1].pos[1], hv[2].pos[1]});
    const float max_y = std::max({hv[0].pos[1], hv[1].pos[1], hv[2].pos[1]});
    draw_prim(b, s, hv, 3, min_x, min_y, max_x, max_y);
}

void hw_rect(HwBatch* b, const GpuDrawState* state, int x, int y, int w, int h, const GpuVertex* v) {
    if (w < 1 || h < 1) return;
    // Rectangles are never dithered.
    GpuDrawState plain = *state;
    plain.flags &= static_cast<uint8_t>(~kDrawDither);
    const GpuDrawState* s = &plain;
    HwVertex hv[kQuadVertices];
    make_quad(hv, s, static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h), v->r,
              v->g, v->b, v->u, v->v, static_cast<float>(w), static_cast<float>(h));
    draw_prim(b, s, hv, kQuadVertices, static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + w - 1),
              static_cast<float>(y + h - 1));
}

void hw_line(HwBatch* b, const GpuDrawState* s, const GpuVertex* v) {
    const int x0 = v[0].x >> 4, y0 = v[0].y >> 4;
    const int dx = (v[1].x >> 4) - x0, dy = (v[1].y >> 4) - y0;
    if (std::abs(dx) > 1023 || std::abs(dy) > 511) return;
    const int n = std::max(std::abs(dx), std::abs(dy));
    const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    const bool shaded = s->flags & kDrawShaded;
    // A line's pixels are all distinct, so its quads go as one primitive: a
    // semi-transparent line then needs one refresh of its destination, not one
    // per pixel. Pixels outside the clip rectangle would only be scissored away.
    // An array too small for the whole line takes it in pieces, which stay
    // exact for the same reason.
    const int per_prim = std::min<int>(kLineMaxPixels, static_cast<int>(b->capacity / kQuadVertices));
    if (per_prim < 1) return;
    int kept = 0;
    int min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    auto flush_line = [&] {
        if (kept == 0) return;
        draw_prim(b, s, s_line.v, static_cast<uint32_t>(kept * kQuadVertices), static_cast<float>(min_x),
                  static_cast<float>(min_y), static_cast<float>(max_x), static_cast<float>(max_y));
        kept = 0;
    };
    for (int i = 0; i <= n; ++i) {
        int px = x0, py = y0;
        uint8_t r = v[0].r, g = v[0].g, bl = v[0].b;
        if (n > 0) {
            px = x0 + (sx * n + 2 * dx * i) / (2 * n);
            py = y0 + (sy * n + 2 * dy * i) / (2 * n);
            if (shaded) {
                r = static_cast<uint8_t>(v[0].r + (v[1].r - v[0].r) * i / n);
                g = static_cast<uint8_t>(v[0].g + (v[1].g - v[0].g) * i / n);
                bl = static_cast<uint8_t>(v[0].b + (v[1].b - v[0].b) * i / n);
            }
        }
        if (px < s->clip_x1 || px > s->clip_x2 || py < s->clip_y1 || py > s->clip_y2) continue;
        if (kept == 0) {
            min_x = max_x = px;
            min_y = max_y = py;
        } else {
            min_x = std::min(min_x, px);
            max_x = std::max(max_x, px);
            min_y = std::min(min_y, py);
            max_y = std::max(max_y, py);
        }
        make_quad(&s_line.v[kept * kQuadVertices], s, static_cast<float>(px), static_cast<float>(py), 1.0f, 1.0f, r,
                  g, bl, 0.0f, 0.0f, 1.0f, 1.0f);
        if (++kept == per_prim) flush_line();
    }
    flush_line();
}

int hw_split(int x, int y, int w, int h, HwRect out[4]) {
    if (w < 1 || h < 1) return 0;
    const int x0 = x & static_cast<int>(kVramXMask), y0 = y & static_cast<int>(kVramYMask);
    const int w1 = std::min(kVramWidth - x0, w), h1 = std::min(kVramHeight - y0, h);
    const int w2 = w - w1, h2 = h - h1;
    int n = 0;
    auto add = [&](int px, int py, int pw, int ph) {
        if (pw >= 1 && ph >= 1) out[n++] = {px, py, pw, ph};
    };
    add(x0, y0, w1, h1);
    add(0, y0, w2, h1);
    add(x0, 0, w1, h2);
    add(0, 0, w2, h2);
    return n;
}

int hw_copy_pieces(int sx, int sy, int dx, int dy, int w, int h, HwCopyPiece out[9]) {
    if (w < 1 || h < 1) return 0;
    // Sizes past one wrap per axis have no meaning for the console's copies.
    w = std::min(w, kVramWidth);
    h = std::min(h, kVramHeight);
    auto cuts = [](int s, int d, int size, int span, int out_cuts[4]) {
        int n = 0;
        out_cuts[n++] = 0;
        out_cuts[n++] = size;
        const int cs = span - (s & (span - 1));
        const int cd = span - (d & (span - 1));
        if (cs < size) out_cuts[n++] = cs;
        if (cd < size) out_cuts[n++] = cd;
        std::sort(out_cuts, out_cuts + n);
        return n;
    };
    int xc[4], yc[4];
    const int nx = cuts(sx, dx, w, kVramWidth, xc);
    const int ny = cuts(sy, dy, h, kVramHeight, yc);
    int n = 0;
    for (int i = 0; i + 1 < nx; ++i) {
        const int a = xc[i], bb = xc[i + 1];
        if (bb <= a) continue;
        for (int j = 0; j + 1 < ny; ++j) {
            const int c = yc[j], d = yc[j + 1];
            if (d <= c) continue;
            out[n++] = {(sx + a) & static_cast<int>(kVramXMask), (sy + c) & static_cast<int>(kVramYMask),
                        (dx + a) & static_cast<int>(kVramXMask), (dy + c) & static_cast<int>(kVramYMask), bb - a,
                        d - c};
        }
    }
    return n;
}

HwTiles hw_tiles_in(int x, int y, int w, int h) {
    HwTiles t{};
    HwRect pieces[4];
    const int n = hw_split(x, y, std::min(w, kVramWidth), std::min(h, kVramHeight), pieces);
    for (int i = 0; i < n; ++i) {
        const HwRect& p = pieces[i];
        const int c0 = p.x / kHwTileW, c1 = (p.x + p.w - 1) / kHwTileW;
        for (int row = p.y / kHwTileH; row <= (p.y + p.h - 1) / kHwTileH; ++row) set_tile_columns(t, row, c0, c1);
    }
    return t;
}

void hw_mark_dirty(HwBatch* b, int x, int y, int w, int h) {
    if (w < 1 || h < 1) return;
    tiles_or(b->dirty, hw_tiles_in(x, y, w, h));
}

bool hw_tiles_any(const HwTiles& t) {
    for (uint64_t w : t.bits) {
        if (w) return true;
    }
    return false;
}
