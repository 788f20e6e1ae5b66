// Primitive batching: hardware vertices, draw breaks, the sample copy's refreshes
// and the cutting of rectangles and copies at the VRAM edges.
#include "gpu/hw_batch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

constexpr int kLineMaxPixels = 1024;  // |dx| <= 1023, so n + 1 pixels at most
constexpr int kQuadVertices = 6;

// A line's pixel quads are built here before they are queued as one primitive.
struct LineScratch {
    HwVertex v[kLineMaxPixels * kQuadVertices];
    HwRect runs[kHwLevelRects];
};
LineScratch s_line;
// The pending vertices while hw_emit puts them in level order.
std::vector<HwVertex> s_reorder;

uint16_t tile_row(const HwTiles& t, int row) { return static_cast<uint16_t>(t.bits[row >> 2] >> ((row & 3) * 16)); }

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

// Tiles as few rectangles: runs of columns in a row, runs of equal rows
// stacked. At most 8 runs fit in a 16-column row, so 256 rectangles.
int tile_rects(const HwTiles& tiles, HwRect* rects) {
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
    return n;
}

bool same_rect(const HwRect& a, const HwRect& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

bool overlap(const HwRect& a, const HwRect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

HwRect bounding(const HwRect& a, const HwRect& b) {
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

// The rectangle's place in r, or -1 when it adds none (the same rectangle
// again, or one that went into rest).
int list_add(HwRectList& l, const HwRect& r) {
    // The same rectangle again (a CLUT, a texture page) adds nothing.
    for (int i = l.n - 1; i >= 0 && i >= l.n - 8; --i) {
        if (same_rect(l.r[i], r)) return -1;
    }
    l.bounds = l.n == 0 && !l.spilled ? r : bounding(l.bounds, r);
    if (l.n < kHwLevelRects) {
        l.r[l.n++] = r;
        return l.n - 1;
    }
    l.rest = l.spilled ? bounding(l.rest, r) : r;
    l.spilled = 1;
    return -1;
}

bool list_hits(const HwRectList& l, const HwRect& r) {
    if ((l.n == 0 && !l.spilled) || !overlap(l.bounds, r)) return false;
    if (l.spilled && overlap(l.rest, r)) return true;
    for (int i = l.n - 1; i >= 0; --i) {
        if (overlap(l.r[i], r)) return true;
    }
    return false;
}

bool contains(const HwRect& outer, const HwRect& r) {
    return r.x >= outer.x && r.y >= outer.y && r.x + r.w <= outer.x + outer.w && r.y + r.h <= outer.y + outer.h;
}

// Whether the sample copy holds r as drawn, though its tiles are dirty.
bool fresh(const HwBatch* b, const HwRect& r) {
    for (int i = 0; i < b->fresh_count; ++i) {
        if (contains(b->fresh[i], r)) return true;
    }
    return false;
}

void add_fresh(HwBatch* b, const HwRect& r) {
    if (fresh(b, r)) return;
    if (b->fresh_count == kHwFreshRects) {
        std::copy(b->fresh + 1, b->fresh + kHwFreshRects, b->fresh);
        --b->fresh_count;
    }
    b->fresh[b->fresh_count++] = r;
}

// Drawing into r makes the sample copy stale there again.
void stale_again(HwBatch* b, const HwRect& r) {
    int n = 0;
    for (int i = 0; i < b->fresh_count; ++i) {
        if (!overlap(b->fresh[i], r)) b->fresh[n++] = b->fresh[i];
    }
    b->fresh_count = n;
}

// The three sorts of access a level remembers.
enum Access { kDraws, kCopies, kReads };

HwRectList& level_list(HwLevel& l, Access a) { return a == kDraws ? l.draws : a == kCopies ? l.copies : l.reads; }
uint32_t* tile_map(HwBatch* b, Access a) {
    return a == kDraws ? b->tile_draws : a == kCopies ? b->tile_copies : b->tile_reads;
}

// Calls f(tile index) for every tile of a rectangle that does not wrap.
template <typename F>
void for_tiles(const HwRect& p, F f) {
    const int c0 = p.x / kHwTileW, c1 = (p.x + p.w - 1) / kHwTileW;
    for (int row = p.y / kHwTileH; row <= (p.y + p.h - 1) / kHwTileH; ++row) {
        for (int c = c0; c <= c1; ++c) f(row * kHwTileColumns + c);
    }
}

uint32_t levels_above(int best) { return best < 0 ? ~uint32_t{0} : best >= 31 ? 0 : ~uint32_t{0} << (best + 1); }

// The highest of the levels whose list of sort a meets the piece, or best when
// none above best does: each list's rectangles looked at one by one.
int highest_by_lists(HwBatch* b, Access a, const HwRect& piece, uint32_t levels, int best) {
    while (levels) {
        const int level = 31 - __builtin_clz(levels);
        levels &= ~(uint32_t{1} << level);
        if (list_hits(level_list(b->levels[level], a), piece)) return level;
    }
    return best;
}

// The same through the tiles' entries: only the rectangles that share a tile
// with the piece are looked at, and the rests of the lists that spilled.
int highest_by_tiles(HwBatch* b, Access a, const HwRect& piece, uint32_t levels, int best) {
    const HwTileIndex& index = b->tile_index[a];
    for (uint32_t m = levels; m;) {
        const int level = 31 - __builtin_clz(m);
        m &= ~(uint32_t{1} << level);
        const HwRectList& l = level_list(b->levels[level], a);
        if (l.spilled && overlap(l.rest, piece)) {
            best = level;
            break;
        }
    }
    for_tiles(piece, [&](int t) {
        for (int k = 0; k < index.n[t]; ++k) {
            const int level = index.e[t][k] >> kHwTileIndexBits;
            if (level <= best) continue;
            const HwRectList& l = level_list(b->levels[level], a);
            const int i = index.e[t][k] & (kHwLevelRects - 1);
            // Rectangles set aside (a quadrangle's first half while its second
            // half's level is found) lie past n.
            if (i < l.n && overlap(l.r[i], piece)) best = level;
        }
    });
    return best;
}

// The highest pending level with an access of sort a overlapping r, or -1.
int highest(HwBatch* b, Access a, const HwRect& r) {
    HwRect pieces[4];
    const int n = hw_split(r.x, r.y, r.w, r.h, pieces);
    const uint32_t* map = tile_map(b, a);
    const HwTileIndex& index = b->tile_index[a];
    int best = -1;
    for (int i = 0; i < n; ++i) {
        uint32_t levels = 0;
        bool full = false;
        for_tiles(pieces[i], [&](int t) {
            levels |= map[t];
            full |= index.n[t] == kHwTileFull;
        });
        levels &= levels_above(best);
        if (!levels) continue;
        best = full ? highest_by_lists(b, a, pieces[i], levels, best) : highest_by_tiles(b, a, pieces[i], levels, best);
    }
    return best;
}

void note(HwBatch* b, Access a, int level, const HwRect& r) {
    HwRect pieces[4];
    const int n = hw_split(r.x, r.y, r.w, r.h, pieces);
    uint32_t* map = tile_map(b, a);
    HwTileIndex& index = b->tile_index[a];
    HwRectList& list = level_list(b->levels[level], a);
    const auto raise = [&](int t) { map[t] |= uint32_t{1} << level; };
    const HwRect rest = list.rest;
    const bool spilled = list.spilled;
    for (int i = 0; i < n; ++i) {
        const int at = list_add(list, pieces[i]);
        // A rectangle the list already holds has raised its tiles before (a
        // texture page's are most of a textured primitive's); one that went
        // into the rest is raised with it below.
        if (at < 0) continue;
        for_tiles(pieces[i], [&](int t) {
            raise(t);
            if (index.n[t] == kHwTileFull) return;
            if (index.n[t] == kHwTileEntries) {
                index.n[t] = kHwTileFull;
                return;
            }
            index.e[t][index.n[t]++] = static_cast<uint16_t>((level << kHwTileIndexBits) | at);
        });
    }
    // The bounding box of the rectangles past the list stands for all of them:
    // its tiles are raised whenever it grows.
    if (list.spilled && (!spilled || !same_rect(rest, list.rest))) for_tiles(list.rest, raise);
}

void forget_pending(HwBatch* b) {
    for (int i = 0; i < b->level_count; ++i) {
        for (HwRectList* l : {&b->levels[i].draws, &b->levels[i].copies, &b->levels[i].reads}) {
            l->n = 0;
            l->spilled = 0;
        }
        b->levels[i].feedback = 0;
        b->levels[i].rest_reads = 0;
    }
    if (b->level_count > 0) {
        std::memset(b->tile_draws, 0, sizeof b->tile_draws);
        std::memset(b->tile_copies, 0, sizeof b->tile_copies);
        std::memset(b->tile_reads, 0, sizeof b->tile_reads);
        for (HwTileIndex& index : b->tile_index) std::memset(index.n, 0, sizeof index.n);
    }
    b->level_count = 0;
    b->prim_count = 0;
    b->quad_prim = -1;
}

// What a primitive asks of the levels: the rectangles to copy to the sample
// copy before it (the stale part of its texture), what it reads there, and
// its box.
struct Needs {
    HwRect copies[kHwMaxRefreshRects + 4];
    int ncopies = 0;
    HwRect reads[kHwMaxRefreshRects + 4];
    int nreads = 0;
    // The parts the primitive draws, when finer than its box (a line's runs of
    // pixels); its outline, when it is a triangle.
    const HwRect* parts = nullptr;
    int nparts = 0;
    const HwTriangle* shape = nullptr;
};

// Whether two triangles share an inner point (touching along an edge or at a
// corner is not sharing: the fill rule gives such pixels to one of them). A
// separating line is sought among the six edges, in exact integers.
bool triangles_meet(const HwTriangle& a, const HwTriangle& b) {
    const HwTriangle* t[2] = {&a, &b};
    for (int k = 0; k < 2; ++k) {
        const HwTriangle& e = *t[k];
        const HwTriangle& o = *t[1 - k];
        for (int i = 0; i < 3; ++i) {
            const int64_t x0 = e.x[i], y0 = e.y[i];
            const int64_t dx = int64_t{e.x[(i + 1) % 3]} - x0, dy = int64_t{e.y[(i + 1) % 3]} - y0;
            if (dx == 0 && dy == 0) continue;
            // The side of the edge the triangle's own third corner is on.
            const int64_t own = dx * (e.y[(i + 2) % 3] - y0) - dy * (e.x[(i + 2) % 3] - x0);
            if (own == 0) continue;
            bool all_outside = true;
            for (int j = 0; j < 3 && all_outside; ++j) {
                const int64_t side = dx * (o.y[j] - y0) - dy * (o.x[j] - x0);
                if ((own > 0 && side > 0) || (own < 0 && side < 0)) all_outside = false;
            }
            if (all_outside) return false;
        }
    }
    return true;
}

// Whether the pending level drew where shape (inside box, null: the whole
// box) draws, counting only the draws that read their destination when
// only_reads: its boxes first, outlines where both are known.
bool drawn_inside(const HwBatch* b, int level, const HwRect& box, const HwTriangle* shape, bool only_reads = false) {
    const HwLevel& lv = b->levels[level];
    if (lv.draws.spilled && overlap(lv.draws.rest, box) && (!only_reads || lv.rest_reads)) return true;
    const auto meets = [&](int i) {
        if (only_reads && !lv.draw_reads[i]) return false;
        return overlap(lv.draws.r[i], box) &&
               (!shape || !lv.draw_shapes[i].valid || triangles_meet(lv.draw_shapes[i], *shape));
    };
    const HwTileIndex& index = b->tile_index[kDraws];
    bool full = false;
    for_tiles(box, [&](int t) { full |= index.n[t] == kHwTileFull; });
    if (full) {
        for (int i = lv.draws.n - 1; i >= 0; --i) {
            if (meets(i)) return true;
        }
        return false;
    }
    bool found = false;
    for_tiles(box, [&](int t) {
        for (int k = 0; k < index.n[t] && !found; ++k) {
            if ((index.e[t][k] >> kHwTileIndexBits) != level) continue;
            const int i = index.e[t][k] & (kHwLevelRects - 1);
            found = i < lv.draws.n && meets(i);
        }
    });
    return found;
}

// The box's own record in the level's draws, with its outline and whether
// its primitive reads its destination.
void note_draw(HwBatch* b, int level, const HwRect& box, const HwTriangle* shape, bool reads) {
    HwLevel& lv = b->levels[level];
    const int before = lv.draws.n;
    const bool spilled = lv.draws.spilled;
    note(b, kDraws, level, box);
    for (int i = before; i < lv.draws.n; ++i) lv.draw_reads[i] = reads ? 1 : 0;
    if (lv.draws.spilled && reads) lv.rest_reads = 1;
    if (lv.draws.n == before && !spilled && !lv.draws.spilled && reads) {
        for (int i = 0; i < lv.draws.n; ++i) {
            if (same_rect(lv.draws.r[i], box)) lv.draw_reads[i] = 1;
        }
    }
    if (lv.draws.n == before + 1 && same_rect(lv.draws.r[before], box) && shape) {
        lv.draw_shapes[before] = *shape;
        lv.draw_shapes[before].valid = 1;
        return;
    }
    for (int i = before; i < lv.draws.n; ++i) lv.draw_shapes[i].valid = 0;
    // The same box met again stands for both primitives now: outline unknown.
    if (lv.draws.n == before && !spilled && !lv.draws.spilled) {
        for (int i = 0; i < lv.draws.n; ++i) {
            if (same_rect(lv.draws.r[i], box)) lv.draw_shapes[i].valid = 0;
        }
    }
}

// The level just above the highest that drew inside r, where r's pixels are
// as drawn (the same level when it drew in the box only beside the outline).
int after_drawn(HwBatch* b, const HwRect& r, const HwTriangle* shape) {
    const int drawn = highest(b, kDraws, r);
    return shape && drawn >= 0 && !drawn_inside(b, drawn, r, shape) ? drawn : drawn + 1;
}

// The lowest level at which r (inside the outline shape, when known) may be
// drawn over: the highest that drew there, or one above it when a primitive
// there reads its destination in r (its reads are not ordered before the
// writes of later draws of its own level).
int over_drawn(HwBatch* b, const HwRect& r, const HwTriangle* shape) {
    const int drawn = highest(b, kDraws, r);
    if (drawn < 0) return 0;
    return b->levels[drawn].feedback && drawn_inside(b, drawn, r, shape, true) ? drawn + 1 : drawn;
}

// The lowest level that keeps the order of everything pending (see HwLevel).
// feedback: the primitive reads its destination where it draws.
int lowest_level(HwBatch* b, const Needs& n, const HwRect& box, bool feedback) {
    int level = 0;
    for (int i = 0; i < n.ncopies; ++i) {
        const HwRect& c = n.copies[i];
        // A copy reads what earlier primitives drew and overwrites what earlier
        // ones read: it comes after both.
        level = std::max({level, highest(b, kDraws, c) + 1, highest(b, kReads, c) + 1, highest(b, kCopies, c)});
    }
    for (int i = 0; i < n.nreads; ++i) level = std::max(level, highest(b, kCopies, n.reads[i]));
    level = std::max(level, highest(b, kCopies, box));
    // Over what drew its pixels; a feedback primitive reads its destination as
    // drawn, so above whatever drew there, past the barrier that starts a level
    // (which also puts it above any destination read there). A triangle waits
    // only for what drew inside its outline.
    const auto above = [&](const HwRect& r, const HwTriangle* shape) {
        return feedback ? after_drawn(b, r, shape) : over_drawn(b, r, shape);
    };
    if (n.nparts == 0) return std::max(level, above(box, n.shape));
    for (int i = 0; i < n.nparts; ++i) level = std::max(level, above(n.parts[i], nullptr));
    return level;
}

// Notes at the level what a primitive copies, reads and draws, and what its
// drawing leaves stale in the sample copy.
void record(HwBatch* b, int level, const Needs& needs, const HwTiles& clean, const HwRect& box, bool feedback) {
    for (int i = 0; i < needs.ncopies; ++i) note(b, kCopies, level, needs.copies[i]);
    for (int i = 0; i < needs.nreads; ++i) note(b, kReads, level, needs.reads[i]);
    if (needs.nparts > 0) {
        for (int i = 0; i < needs.nparts; ++i) note_draw(b, level, needs.parts[i], nullptr, feedback);
    } else {
        note_draw(b, level, box, needs.shape, feedback);
    }
    for (int i = 0; i < needs.ncopies; ++i) add_fresh(b, needs.copies[i]);
    tiles_clear(b->dirty, clean);
    tiles_or(b->dirty, hw_tiles_in(box.x, box.y, box.w, box.h));
    stale_again(b, box);
}

// Queues one primitive (its pixels all distinct) at its level. An array too
// small for it can never draw it.
void put(HwBatch* b, const HwRect& key, uint32_t kind, bool feedback, Needs& needs, const HwTiles& clean,
         const HwVertex* v, uint32_t n, const HwRect& box) {
    if (n > b->capacity) return;
    b->quad_prim = -1;
    int level = lowest_level(b, needs, box, feedback);
    if (level >= kHwLevels || b->prim_count == kHwPendingPrims) {
        hw_emit(b);
        level = 0;
    }
    if (b->count + n > b->capacity) {
        b->stats.flushes++;
        b->on_flush(b->ctx);
        if (b->count + n > b->capacity) return;
        level = 0;
    }
    b->level_count = std::max(b->level_count, level + 1);
    HwLevel& lv = b->levels[level];
    const int draws = lv.draws.n, copies = lv.copies.n, reads = lv.reads.n;
    record(b, level, needs, clean, box, feedback);
    b->quad_counts[0] = lv.draws.n - draws;
    b->quad_counts[1] = lv.copies.n - copies;
    b->quad_counts[2] = lv.reads.n - reads;
    if (feedback) {
        b->stats.feedback++;
        lv.feedback = 1;
    }
    b->prims[b->prim_count++] = {b->count, n, level, kind, key};
    std::memcpy(b->vertices + b->count, v, n * sizeof(HwVertex));
    b->count += n;
}

int floor_clamped(float f) {
    const double d = std::floor(static_cast<double>(f));
    return static_cast<int>(std::clamp(d, -1073741824.0, 1073741824.0));
}

// The primitive's box clipped: false when nothing of it is inside the clip
// rectangle.
bool clipped_box(const GpuDrawState* s, float min_x, float min_y, float max_x, float max_y, HwRect* box) {
    const int x1 = s->clip_x1, y1 = s->clip_y1, x2 = s->clip_x2, y2 = s->clip_y2;
    if (x2 < x1 || y2 < y1) return false;
    const int bx0 = std::max(floor_clamped(min_x), x1);
    const int bx1 = std::min(floor_clamped(max_x), x2) + 1;
    const int by0 = std::max(floor_clamped(min_y), y1);
    const int by1 = std::min(floor_clamped(max_y), y2) + 1;
    if (bx0 >= bx1 || by0 >= by1) return false;
    *box = {bx0, by0, bx1 - bx0, by1 - by0};
    return true;
}

// What a textured primitive reads, and the copies of its stale part: whole
// tiles of its page, its CLUT's own rectangle (a CLUT shares its tile with
// others that later uploads may change). clean gets the tiles copied whole.
void texture_needs(const HwBatch* b, const GpuDrawState* s, Needs& needs, HwTiles& clean) {
    if (!(s->flags & kDrawTextured)) return;
    const int tp = s->texpage;
    const int px = (tp & kModePageX) * 64;
    const int py = (tp & kModePageY) ? 256 : 0;
    const int depth = (tp >> kModeDepthShift) & 3;
    const int tex_w = depth == 0 ? 64 : depth == 1 ? 128 : 256;
    const HwTiles page = hw_tiles_in(px, py, tex_w, 256);
    needs.reads[needs.nreads++] = {px, py, tex_w, 256};
    clean = tiles_and(page, b->dirty);
    if (hw_tiles_any(clean)) needs.ncopies += tile_rects(clean, needs.copies + needs.ncopies);
    if (depth < 2) {
        const HwRect clut{(s->clut & 63) * 16, (s->clut >> 6) & 511, depth == 0 ? 16 : 256, 1};
        needs.reads[needs.nreads++] = clut;
        HwTiles stale = tiles_and(hw_tiles_in(clut.x, clut.y, clut.w, 1), b->dirty);
        tiles_clear(stale, clean);
        if (hw_tiles_any(stale) && !fresh(b, clut)) {
            HwRect pieces[4];
            const int n = hw_split(clut.x, clut.y, clut.w, 1, pieces);
            for (int i = 0; i < n; ++i) needs.copies[needs.ncopies++] = pieces[i];
        }
    }
}

void draw_prim(HwBatch* b, const GpuDrawState* s, const HwVertex* v, uint32_t n, float min_x, float min_y, float max_x,
               float max_y, const HwTriangle* shape = nullptr, const HwRect* parts = nullptr, int nparts = 0) {
    HwRect box;
    if (!clipped_box(s, min_x, min_y, max_x, max_y, &box)) return;
    Needs needs;
    needs.shape = shape;
    needs.parts = parts;
    needs.nparts = nparts;
    HwTiles clean{};
    texture_needs(b, s, needs, clean);
    // A feedback primitive reads its destination where it draws, as the levels
    // below left it.
    const bool feedback = (s->flags & (kDrawSemiTransparent | kDrawCheckMask)) != 0;
    // A semi-transparent textured primitive is one draw too: the shader blends
    // only the texels with bit 15 set, and the others, drawn opaque, never lie
    // under them.
    const HwRect key{s->clip_x1, s->clip_y1, s->clip_x2 - s->clip_x1 + 1, s->clip_y2 - s->clip_y1 + 1};
    put(b, key, hw_draw_kind(s), feedback, needs, clean, v, n, box);
}

bool same_state(const GpuDrawState& a, const GpuDrawState& b) {
    return a.texpage == b.texpage && a.clut == b.clut && a.texture_window == b.texture_window &&
           a.clip_x1 == b.clip_x1 && a.clip_y1 == b.clip_y1 && a.clip_x2 == b.clip_x2 && a.clip_y2 == b.clip_y2 &&
           a.flags == b.flags && a.blend == b.blend;
}

bool same_point(const GpuVertex& a, const GpuVertex& b) { return a.x == b.x && a.y == b.y; }

int64_t side(const GpuVertex& a, const GpuVertex& b, const GpuVertex& p) {
    return (int64_t{b.x} - a.x) * (int64_t{p.y} - a.y) - (int64_t{b.y} - a.y) * (int64_t{p.x} - a.x);
}

// Whether v is the second half of a quadrangle whose first half was the last
// triangle queued: it shares that triangle's last two corners as its first two,
// and its far corner lies strictly on the other side of that edge, so the two
// halves share no pixel.
bool quad_second_half(const HwBatch* b, const GpuDrawState* s, const GpuVertex* v) {
    if (b->quad_prim < 0 || !same_state(b->quad_state, *s)) return false;
    const GpuVertex* q = b->quad_v;
    if (!same_point(q[1], v[0]) || !same_point(q[2], v[1])) return false;
    const int64_t a = side(v[0], v[1], q[0]), d = side(v[0], v[1], v[2]);
    return (a < 0 && d > 0) || (a > 0 && d < 0);
}

// The second half joins the first's primitive when nothing pending makes it
// wait longer than the first: then the two are one primitive, one box, and a
// semi-transparent quadrangle needs one level, not two.
bool join_quad(HwBatch* b, const GpuDrawState* s, const HwVertex* v, float min_x, float min_y, float max_x, float max_y,
               const HwTriangle& shape) {
    HwPrim& first = b->prims[b->quad_prim];
    HwRect box;
    if (!clipped_box(s, min_x, min_y, max_x, max_y, &box)) return true;
    if (b->count + 3 > b->capacity || first.first + first.count != b->count) return false;
    // The first half's own accesses are the last of its level's lists; they are
    // set aside while the second half's level is found.
    HwLevel& lv = b->levels[first.level];
    if (lv.draws.spilled || lv.copies.spilled || lv.reads.spilled) return false;
    Needs needs;
    needs.shape = &shape;
    HwTiles clean{};
    texture_needs(b, s, needs, clean);
    const bool feedback = (s->flags & (kDrawSemiTransparent | kDrawCheckMask)) != 0;
    const int draws = lv.draws.n, copies = lv.copies.n, reads = lv.reads.n;
    lv.draws.n -= b->quad_counts[0];
    lv.copies.n -= b->quad_counts[1];
    lv.reads.n -= b->quad_counts[2];
    const int level = lowest_level(b, needs, box, feedback);
    lv.draws.n = draws;
    lv.copies.n = copies;
    lv.reads.n = reads;
    if (level > first.level) return false;
    record(b, first.level, needs, clean, box, feedback);
    std::memcpy(b->vertices + b->count, v, 3 * sizeof(HwVertex));
    b->count += 3;
    first.count += 3;
    return true;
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

// VRAM words and masked copies are drawn without clip, with the mask flags
// given.
constexpr HwRect kWholeVram{0, 0, kVramWidth, kVramHeight};
GpuDrawState whole_vram_state(uint8_t flags) {
    GpuDrawState s{};
    s.clip_x2 = kVramWidth - 1;
    s.clip_y2 = kVramHeight - 1;
    s.flags = flags;
    return s;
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
                   HwCopyFn on_copy_to_sample, HwFlushFn on_flush, HwBarrierFn on_level_barrier) {
    *b = HwBatch{};
    b->ctx = ctx;
    b->on_draw = on_draw;
    b->on_copy_to_sample = on_copy_to_sample;
    b->on_flush = on_flush;
    b->on_level_barrier = on_level_barrier;
    b->vertices = vertices;
    b->capacity = capacity;
    b->quad_prim = -1;
}

namespace {

// Whether a primitive extends the draw of the one before it in its level: its
// vertices follow, its scissor is the same, and its kind is drawn by the run's
// (or the run is too short to be a draw of its own, or the level reads its
// destination: then each draw that reads it costs a CPU driver a wait for the
// device, and the level is as few draws as the scissors allow).
bool extends(const HwPrim& run, const HwPrim& p, bool feedback_level) {
    if (p.first != run.first + run.count) return false;
    if (!same_rect(p.key, run.key)) return false;
    if ((run.kind & kHwKindTextureMask) > kHwKindTextureAny || (p.kind & kHwKindTextureMask) > kHwKindTextureAny)
        return run.kind == p.kind;
    return hw_kind_union(run.kind, p.kind) == run.kind || run.count < kHwRunMinVertices || feedback_level;
}

void draw_run(HwBatch* b, const HwPrim& run) {
    b->stats.draws++;
    b->on_draw(b->ctx, run.first, run.count, &run.key, run.kind);
}

}  // namespace

void hw_emit(HwBatch* b) {
    b->quad_prim = -1;
    if (b->count == b->first) {
        forget_pending(b);
        return;
    }
    // With more than one level, each level's vertices are put together, in the
    // order they came, so that a level is as few draws as its kinds allow.
    const bool reorder = b->level_count > 1;
    if (reorder) s_reorder.assign(b->vertices + b->first, b->vertices + b->count);
    uint32_t at = b->first;
    HwRect rects[kHwLevelRects + 1];
    for (int level = 0; level < b->level_count; ++level) {
        const HwRectList& c = b->levels[level].copies;
        int n = 0;
        for (int i = 0; i < c.n; ++i) rects[n++] = c.r[i];
        if (c.spilled) rects[n++] = c.rest;
        if (n > 0) {
            b->stats.copies++;
            b->stats.copy_rects += static_cast<uint64_t>(n);
            b->on_copy_to_sample(b->ctx, rects, n);
        }
        // Level 0 too: what an earlier emit drew and read may still be in the
        // pass. The level above one that read its destination may draw over
        // what it read.
        const bool below_read = level > 0 ? b->levels[level - 1].feedback != 0 : b->reads_drawn != 0;
        if (b->levels[level].feedback || below_read) b->on_level_barrier(b->ctx);
        b->stats.levels++;
        HwPrim run{};
        bool open = false;
        for (int i = 0; i < b->prim_count; ++i) {
            HwPrim& p = b->prims[i];
            if (p.level != level) continue;
            if (reorder) {
                std::memcpy(b->vertices + at, s_reorder.data() + (p.first - b->first), p.count * sizeof(HwVertex));
                p.first = at;
                at += p.count;
            }
            if (open && extends(run, p, b->levels[level].feedback != 0)) {
                run.count += p.count;
                if (run.kind != p.kind) run.kind = hw_kind_union(run.kind, p.kind);
                continue;
            }
            if (open) draw_run(b, run);
            run = p;
            open = true;
        }
        if (open) draw_run(b, run);
    }
    b->reads_drawn = b->levels[b->level_count - 1].feedback;
    b->first = b->count;
    forget_pending(b);
}

void hw_batch_reset(HwBatch* b) {
    b->count = 0;
    b->first = 0;
    b->reads_drawn = 0;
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
    HwTriangle shape{{v[0].x, v[1].x, v[2].x}, {v[0].y, v[1].y, v[2].y}, 1};
    if (quad_second_half(b, s, v) && join_quad(b, s, hv, min_x, min_y, max_x, max_y, shape)) {
        b->quad_prim = -1;
        return;
    }
    const uint32_t before = b->count;
    draw_prim(b, s, hv, 3, min_x, min_y, max_x, max_y, &shape);
    if (b->count != before && b->prim_count > 0 && b->prims[b->prim_count - 1].first + 3 == b->count) {
        b->quad_prim = b->prim_count - 1;
        std::copy(v, v + 3, b->quad_v);
        b->quad_state = *s;
    }
}

void hw_words(HwBatch* b, int x, int y, int w, int h, bool constant, uint32_t word, uint32_t word_offset,
              uint32_t row_length, bool check_mask) {
    b->quad_prim = -1;
    if (w < 1 || h < 1) return;
    const GpuDrawState s = whole_vram_state(check_mask ? kDrawCheckMask : 0);
    HwVertex hv[kQuadVertices];
    make_quad(hv, &s, static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h), 0, 0,
              0, 0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h));
    for (HwVertex& v : hv) {
        v.info[0] = constant ? word : word_offset;
        v.info[1] = row_length;
        if (constant) v.info[2] |= kHwWordsConstant;
    }
    const HwRect box{x, y, w, h};
    Needs needs;
    const HwTiles clean{};
    const uint32_t kind = !check_mask ? (constant ? kHwKindFill : kHwKindWords) : kHwKindWords | kHwKindReadsDestination;
    put(b, kWholeVram, kind, check_mask, needs, clean, hv, kQuadVertices, box);
}

void hw_masked_copy(HwBatch* b, int sx, int sy, int dx, int dy, int w, int h, bool set_mask, bool check_mask) {
    b->quad_prim = -1;
    if (w < 1 || h < 1) return;
    const GpuDrawState s =
        whole_vram_state(static_cast<uint8_t>((set_mask ? kDrawSetMask : 0) | (check_mask ? kDrawCheckMask : 0)));
    HwVertex hv[kQuadVertices];
    make_quad(hv, &s, static_cast<float>(dx), static_cast<float>(dy), static_cast<float>(w), static_cast<float>(h), 0,
              0, 0, static_cast<float>(sx), static_cast<float>(sy), static_cast<float>(w), static_cast<float>(h));
    // The source is read from the sample copy like a texture: its stale tiles
    // are copied first, whole; the destination, under the check rule, where
    // it is drawn, as a feedback primitive's.
    const HwRect box{dx, dy, w, h};
    const HwRect src{sx, sy, w, h};
    Needs needs;
    needs.reads[needs.nreads++] = src;
    HwTiles clean = tiles_and(hw_tiles_in(sx, sy, w, h), b->dirty);
    if (hw_tiles_any(clean)) needs.ncopies += tile_rects(clean, needs.copies);
    put(b, kWholeVram, kHwKindCopy | (check_mask ? kHwKindReadsDestination : 0), check_mask, needs, clean, hv,
        kQuadVertices, box);
}

void hw_rect(HwBatch* b, const GpuDrawState* state, int x, int y, int w, int h, const GpuVertex* v) {
    b->quad_prim = -1;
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
    b->quad_prim = -1;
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
    //
    // What a line draws is known to the pixel: its runs of pixels along a row
    // or a column, not its box, are what later primitives are tested against.
    // Its first pixel goes as a primitive of its own: it is the last pixel of
    // the segment before in a polyline, which a semi-transparent one blends
    // twice, so the rest of the line need not wait for that segment.
    const int per_prim = std::min<int>(kLineMaxPixels, static_cast<int>(b->capacity / kQuadVertices));
    if (per_prim < 1) return;
    int kept = 0;
    int min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    int runs = 0;
    auto flush_line = [&] {
        if (kept == 0) return;
        const bool exact = runs <= kHwLevelRects;
        draw_prim(b, s, s_line.v, static_cast<uint32_t>(kept * kQuadVertices), static_cast<float>(min_x),
                  static_cast<float>(min_y), static_cast<float>(max_x), static_cast<float>(max_y), nullptr,
                  exact ? s_line.runs : nullptr, exact ? runs : 0);
        kept = 0;
        runs = 0;
    };
    auto add_run = [&](int px, int py) {
        if (runs > 0 && runs <= kHwLevelRects) {
            HwRect& r = s_line.runs[runs - 1];
            if (r.h == 1 && py == r.y && (px == r.x + r.w || px == r.x - 1)) {
                r.x = std::min(r.x, px);
                ++r.w;
                return;
            }
            if (r.w == 1 && px == r.x && (py == r.y + r.h || py == r.y - 1)) {
                r.y = std::min(r.y, py);
                ++r.h;
                return;
            }
        }
        if (runs < kHwLevelRects) s_line.runs[runs] = {px, py, 1, 1};
        ++runs;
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
        make_quad(&s_line.v[kept * kQuadVertices], s, static_cast<float>(px), static_cast<float>(py), 1.0f, 1.0f, r, g,
                  bl, 0.0f, 0.0f, 1.0f, 1.0f);
        add_run(px, py);
        if (++kept == per_prim || i == 0) flush_line();
    }
    flush_line();
}

int hw_split(int x, int y, int w, int h, HwRect out[4]) {
    if (w < 1 || h < 1) return 0;
    // Sizes past one wrap per axis would make pieces reach past the space.
    w = std::min(w, kVramWidth);
    h = std::min(h, kVramHeight);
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
            out[n++] = {(sx + a) & static_cast<int>(kVramXMask),
                        (sy + c) & static_cast<int>(kVramYMask),
                        (dx + a) & static_cast<int>(kVramXMask),
                        (dy + c) & static_cast<int>(kVramYMask),
                        bb - a,
                        d - c};
        }
    }
    return n;
}

HwTiles hw_tiles_in(int x, int y, int w, int h) {
    HwTiles t{};
    HwRect pieces[4];
    const int n = hw_split(x, y, w, h, pieces);
    for (int i = 0; i < n; ++i) {
        const HwRect& p = pieces[i];
        const int c0 = p.x / kHwTileW, c1 = (p.x + p.w - 1) / kHwTileW;
        for (int row = p.y / kHwTileH; row <= (p.y + p.h - 1) / kHwTileH; ++row) set_tile_columns(t, row, c0, c1);
    }
    return t;
}

void hw_mark_dirty(HwBatch* b, int x, int y, int w, int h) {
    b->quad_prim = -1;
    if (w < 1 || h < 1) return;
    HwRect pieces[4];
    const int n = hw_split(x, y, w, h, pieces);
    for (int i = 0; i < n; ++i) stale_again(b, pieces[i]);
    tiles_or(b->dirty, hw_tiles_in(x, y, w, h));
}

bool hw_tiles_any(const HwTiles& t) {
    for (uint64_t w : t.bits) {
        if (w) return true;
    }
    return false;
}
