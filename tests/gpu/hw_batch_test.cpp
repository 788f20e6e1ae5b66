// Primitive batching with recording callbacks: draw breaks, feedback primitives
// and the levels' barriers, refreshes of the sample copy, capacity flushes, and
// the cutting of rectangles and copies at the VRAM edges.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gpu/hw_batch.h"

namespace {

struct Event {
    enum Kind { draw, copy, flush, barrier } kind;
    uint32_t first = 0, count = 0;
    HwRect key{};
    std::vector<HwRect> rects;
    uint32_t draw_kind = 0;
};

std::string str(const HwRect& r) {
    return "(" + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.w) + "," +
           std::to_string(r.h) + ")";
}

// A batch whose callbacks keep what they are told; the flush does what the
// renderer's does to the batch: draw what is pending and empty the array.
class Batch : public ::testing::Test {
protected:
    std::vector<HwVertex> array;
    HwBatch b{};
    std::vector<Event> events;

    void init(uint32_t capacity = 1000) {
        array.assign(capacity, HwVertex{});
        hw_batch_init(&b, array.data(), capacity, this, on_draw, on_copy, on_flush, on_barrier);
    }
    void SetUp() override { init(); }

    static void on_draw(void* c, uint32_t first, uint32_t count, const HwRect* key, uint32_t kind) {
        static_cast<Batch*>(c)->events.push_back({Event::draw, first, count, *key, {}, kind});
    }
    static void on_copy(void* c, const HwRect* rects, int n) {
        static_cast<Batch*>(c)->events.push_back({Event::copy, 0, 0, {}, std::vector<HwRect>(rects, rects + n)});
    }
    static void on_barrier(void* c) { static_cast<Batch*>(c)->events.push_back({Event::barrier, 0, 0, {}, {}}); }
    static void on_flush(void* c) {
        auto* t = static_cast<Batch*>(c);
        t->events.push_back({Event::flush, 0, 0, {}, {}});
        hw_emit(&t->b);
        hw_batch_reset(&t->b);
    }

    // The events as text: D<count> a draw, C[rects] a copy, B a level's
    // barrier, F a flush.
    std::string trace() const {
        std::string s;
        for (const Event& e : events) {
            if (!s.empty()) s += " ";
            if (e.kind == Event::draw) s += "D" + std::to_string(e.count);
            if (e.kind == Event::flush) s += "F";
            if (e.kind == Event::barrier) s += "B";
            if (e.kind == Event::copy) {
                s += "C[";
                for (size_t i = 0; i < e.rects.size(); ++i) s += (i ? "," : "") + str(e.rects[i]);
                s += "]";
            }
        }
        return s;
    }
    std::string finish() {
        hw_emit(&b);
        return trace();
    }
    // The boxes a pending level draws, as it noted them.
    std::string drawn(int level) const {
        const HwRectList& l = b.levels[level].draws;
        std::string s;
        for (int i = 0; i < l.n; ++i) s += (i ? "," : "") + str(l.r[i]);
        return s;
    }
};

GpuDrawState state(uint8_t flags = 0, int x1 = 0, int y1 = 0, int x2 = 1023, int y2 = 511) {
    GpuDrawState s{};
    s.flags = flags;
    s.clip_x1 = static_cast<int16_t>(x1);
    s.clip_y1 = static_cast<int16_t>(y1);
    s.clip_x2 = static_cast<int16_t>(x2);
    s.clip_y2 = static_cast<int16_t>(y2);
    return s;
}

// A triangle over whole pixels (x, y) to (x + w, y + h).
void tri(HwBatch* b, const GpuDrawState& s, int x, int y, int w, int h) {
    GpuVertex v[3]{};
    v[0].x = x * 16;
    v[0].y = y * 16;
    v[1].x = (x + w) * 16;
    v[1].y = y * 16;
    v[2].x = x * 16;
    v[2].y = (y + h) * 16;
    hw_triangle(b, &s, v);
}

TEST_F(Batch, SameClipRectangleAccumulatesAndAChangeBreaks) {
    const GpuDrawState s = state();
    tri(&b, s, 10, 10, 5, 5);
    tri(&b, s, 20, 10, 5, 5);
    EXPECT_EQ(finish(), "D6");
    EXPECT_EQ(str(events[0].key), "(0,0,1024,512)");

    events.clear();
    tri(&b, state(0, 0, 0, 511, 255), 10, 10, 5, 5);
    tri(&b, s, 20, 10, 5, 5);
    EXPECT_EQ(finish(), "D3 D3");
    EXPECT_EQ(str(events[0].key), "(0,0,512,256)");
    EXPECT_EQ(events[0].first, 6u);
    EXPECT_EQ(events[1].first, 9u);
}

// A feedback primitive reads its destination where it draws, after the barrier
// that starts its level: it goes one level above whatever pending draws into
// its box, and primitives that touch nothing pending share the first level,
// however they are interleaved: a level's vertices are put together before it
// is drawn. Nothing is copied for it.
TEST_F(Batch, FeedbackPrimitivesGoOneLevelAboveWhatTheyOverlap) {
    const GpuDrawState opaque = state();
    const GpuDrawState semi = state(kDrawSemiTransparent);
    tri(&b, opaque, 10, 10, 5, 5);
    tri(&b, semi, 100, 50, 8, 4);
    tri(&b, opaque, 20, 10, 5, 5);
    tri(&b, semi, 200, 50, 8, 4);
    // One draw: the short runs of two kinds merge.
    EXPECT_EQ(finish(), "B D12");
    EXPECT_EQ(b.stats.feedback, 2u);
    EXPECT_EQ(b.stats.levels, 1u);

    // Over an opaque primitive, or over another feedback one: a level higher
    // each time; the one elsewhere stays in the first level.
    events.clear();
    tri(&b, opaque, 0, 0, 10, 10);
    tri(&b, semi, 2, 2, 10, 10);
    tri(&b, semi, 40, 40, 2, 2);
    tri(&b, semi, 4, 4, 2, 2);
    tri(&b, opaque, 60, 60, 2, 2);
    EXPECT_EQ(finish(), "B D9 B D3 B D3");

    // Overlapping boxes are not enough: triangles that only touch (a mesh's
    // neighbours, sharing an edge or a corner) share a level.
    events.clear();
    tri(&b, opaque, 0, 0, 10, 10);
    tri(&b, semi, 5, 5, 10, 10);  // touches the first at (5, 5) only
    GpuDrawState other = semi;
    other.blend = 2;
    GpuVertex v[3]{};
    const int corners[3][2] = {{15, 5}, {15, 15}, {5, 15}};  // the second one's other half
    for (int i = 0; i < 3; ++i) {
        v[i].x = corners[i][0] * 16;
        v[i].y = corners[i][1] * 16;
    }
    hw_triangle(&b, &other, v);
    EXPECT_EQ(finish(), "B D9");

    // An opaque primitive that only touches a feedback one (at its corner)
    // comes after it in its level.
    events.clear();
    tri(&b, semi, 0, 0, 10, 10);
    tri(&b, opaque, 5, 5, 10, 10);
    tri(&b, semi, 3, 3, 2, 2);
    EXPECT_EQ(finish(), "B D6 B D3");

    // Drawing over a feedback primitive's pixels waits a level too, behind a
    // barrier though it reads nothing itself: a primitive's read of its
    // destination is not ordered before later writes of its own draw. So does
    // the first level of the next emit over what the last one read.
    events.clear();
    tri(&b, semi, 0, 0, 10, 10);
    tri(&b, opaque, 2, 2, 4, 4);
    tri(&b, opaque, 30, 0, 4, 4);
    EXPECT_EQ(finish(), "B D6 B D3");
    events.clear();
    tri(&b, semi, 0, 0, 10, 10);
    hw_emit(&b);
    tri(&b, opaque, 2, 2, 4, 4);
    hw_emit(&b);
    tri(&b, opaque, 2, 2, 4, 4);
    EXPECT_EQ(finish(), "B D3 B D3 D3");

    // The check-mask rule reads the destination too; boxes that only touch
    // (x 0-2 and x 3-5) do not overlap.
    events.clear();
    tri(&b, state(kDrawCheckMask), 0, 0, 2, 2);
    tri(&b, state(kDrawCheckMask), 0, 0, 2, 2);
    tri(&b, state(kDrawCheckMask), 3, 0, 2, 2);
    EXPECT_EQ(finish(), "B D6 B D3");
}

// The two halves of a quadrangle share no pixel: a semi-transparent one is one
// feedback primitive, one level. A quadrangle folded over itself (both far
// corners on one side of the shared edge) is two.
TEST_F(Batch, QuadrangleHalvesAreOnePrimitive) {
    const GpuDrawState semi = state(kDrawSemiTransparent);
    auto quad = [&](const GpuDrawState& s, int x0, int y0, int x1, int y1, int x2, int y2, int x3, int y3) {
        GpuVertex v[4]{};
        const int p[4][2] = {{x0, y0}, {x1, y1}, {x2, y2}, {x3, y3}};
        for (int i = 0; i < 4; ++i) {
            v[i].x = p[i][0] * 16;
            v[i].y = p[i][1] * 16;
        }
        hw_triangle(&b, &s, v);
        hw_triangle(&b, &s, v + 1);
    };
    for (int i = 0; i < 3; ++i) quad(semi, i * 20, 0, i * 20 + 16, 0, i * 20, 16, i * 20 + 16, 16);
    EXPECT_EQ(drawn(0), "(0,0,17,17),(20,0,17,17),(40,0,17,17)");
    EXPECT_EQ(finish(), "B D18");
    EXPECT_EQ(b.stats.feedback, 3u);

    events.clear();
    quad(semi, 0, 0, 16, 0, 0, 16, 4, 4);  // the far corners on one side
    EXPECT_EQ(finish(), "B D3 B D3");

    // Another state, or corners not shared, make a triangle of its own.
    events.clear();
    quad(semi, 100, 0, 116, 0, 100, 16, 116, 16);
    tri(&b, semi, 105, 5, 4, 4);
    EXPECT_EQ(finish(), "B D6 B D3");
}

// VRAM words (uploads, fills) are queued like opaque primitives; a textured
// primitive whose CLUT was just uploaded copies only the CLUT's own rectangle,
// one level up, and a later one reading the same CLUT copies nothing.
TEST_F(Batch, WordsQueueInOrderAndACLUTJustUploadedIsCopiedOnce) {
    GpuDrawState t4 = state(kDrawTextured);
    t4.texpage = 10;  // 4-bit page at x 640
    for (int i = 0; i < 3; ++i) {
        hw_words(&b, i * 16, 500, 16, 1, false, 0, static_cast<uint32_t>(i * 16), 16);
        t4.clut = static_cast<uint16_t>((500 << 6) | i);
        tri(&b, t4, i * 40, 0, 20, 20);
    }
    tri(&b, t4, 200, 0, 20, 20);
    EXPECT_EQ(finish(), "D18 C[(0,500,16,1),(16,500,16,1),(32,500,16,1)] D12");
    std::vector<uint32_t> kinds;
    for (const Event& e : events)
        if (e.kind == Event::draw) kinds.push_back(e.draw_kind);
    EXPECT_EQ(kinds, (std::vector<uint32_t>{kHwKindWords, kHwKindTexture4}));
    EXPECT_EQ(array[0].info[0], 0u);
    EXPECT_EQ(array[0].info[1], 16u);
    EXPECT_EQ(array[0].info[2], kHwPixelAligned);
    EXPECT_FLOAT_EQ(array[4].uv[0], 16.0f);

    // Uploading that CLUT again, after it was read, waits a level for the read.
    events.clear();
    t4.clut = static_cast<uint16_t>(500 << 6);
    tri(&b, t4, 0, 100, 20, 20);
    hw_words(&b, 0, 500, 16, 1, true, 0x7FFF, 0, 0);
    tri(&b, t4, 0, 200, 20, 20);
    EXPECT_EQ(finish(), "D3 D6 C[(0,500,16,1)] D3");
    // A fill reads nothing and is a kind of its own; under the check rule it
    // reads its destination, as an upload does.
    EXPECT_EQ(events[1].draw_kind, kHwKindFill);
    events.clear();
    hw_words(&b, 0, 400, 16, 1, true, 0x7FFF, 0, 0, true);
    EXPECT_EQ(finish(), "B D6");
    EXPECT_EQ(events[1].draw_kind, kHwKindWords | kHwKindReadsDestination);
}

// A copy to the sample copy overwrites what pending primitives read there: it
// waits until they are drawn.
TEST_F(Batch, ACopyWaitsForThePrimitivesThatReadWhatItOverwrites) {
    GpuDrawState t15 = state(kDrawTextured);
    t15.texpage = 2 << kModeDepthShift;  // 15-bit page at (0, 0)
    tri(&b, t15, 500, 300, 4, 4);
    tri(&b, state(), 0, 0, 10, 10);  // into the page
    tri(&b, t15, 600, 300, 4, 4);
    EXPECT_EQ(finish(), "D6 C[(0,0,64,16)] D3");
}

// Kinds (texture depth, whether the destination is read) split a level into
// draws, in the order the primitives came, without breaking the level; a run
// too short to be a draw of its own takes the next kinds in. A level that
// reads its destination is one draw of the least kind over all of them: each
// draw that reads it costs a CPU driver a wait.
TEST_F(Batch, KindsGoInRunsOfOneDrawEach) {
    init(40000);
    GpuDrawState t4 = state(kDrawTextured);
    t4.texpage = 10;  // 4-bit at x 640 and a CLUT on line 500, not dirty
    t4.clut = static_cast<uint16_t>(500 << 6);
    GpuDrawState t15 = t4;
    t15.texpage = 10 | (2 << kModeDepthShift);
    GpuDrawState t8 = t4;
    t8.texpage = 10 | (1 << kModeDepthShift);
    GpuDrawState t15semi = t15;
    t15semi.flags |= kDrawSemiTransparent;
    const GpuDrawState plain = state();
    auto many = [&](const GpuDrawState& s, int n, int y) {
        for (int i = 0; i < n; ++i) tri(&b, s, i * 10, y, 4, 4);
    };
    const auto kinds = [&] {
        std::vector<uint32_t> k;
        for (const Event& e : events)
            if (e.kind == Event::draw) k.push_back(e.draw_kind);
        return k;
    };
    for (bool feedback : {false, true}) {
        SCOPED_TRACE(feedback ? "with a feedback primitive" : "without");
        events.clear();
        many(plain, 40, 300);
        many(t4, 40, 310);
        many(t15, 2, 320);  // too short: becomes a run of any texture
        many(t8, 40, 330);
        many(plain, 2, 340);
        if (feedback) tri(&b, t15semi, 900, 480, 4, 4);
        const uint64_t levels = b.stats.levels;
        if (!feedback) {
            EXPECT_EQ(finish(), "D120 D120 D132");
            EXPECT_EQ(kinds(), (std::vector<uint32_t>{kHwKindUntextured, kHwKindTexture4, kHwKindTextureAny}));
        } else {
            EXPECT_EQ(finish(), "B D375");
            EXPECT_EQ(kinds(), (std::vector<uint32_t>{kHwKindTextureAny | kHwKindReadsDestination}));
        }
        EXPECT_EQ(b.stats.levels - levels, 1u);
    }
}

TEST(HwKinds, EachKindAndTheLeastKindOverTwo) {
    GpuDrawState s{};
    EXPECT_EQ(hw_draw_kind(&s), kHwKindUntextured);
    s.flags = kDrawTextured;
    for (const auto& [depth, kind] : {std::pair{0, kHwKindTexture4}, std::pair{1, kHwKindTexture8},
                                      std::pair{2, kHwKindTexture15}, std::pair{3, kHwKindTexture15}}) {
        s.texpage = static_cast<uint16_t>(depth << kModeDepthShift);
        EXPECT_EQ(hw_draw_kind(&s), kind) << depth;
    }
    s.flags = kDrawCheckMask;
    EXPECT_EQ(hw_draw_kind(&s), kHwKindReadsDestination);
    s.flags = kDrawSemiTransparent | kDrawTextured;
    s.texpage = 0;
    EXPECT_EQ(hw_draw_kind(&s), kHwKindTexture4 | kHwKindReadsDestination);
    const uint32_t d = kHwKindReadsDestination;
    EXPECT_EQ(hw_kind_union(kHwKindUntextured, kHwKindTexture8), kHwKindTexture8);
    EXPECT_EQ(hw_kind_union(kHwKindTexture8, kHwKindTexture8), kHwKindTexture8);
    EXPECT_EQ(hw_kind_union(kHwKindTexture4, kHwKindTexture15 | d), kHwKindTextureAny | d);
    EXPECT_EQ(hw_kind_union(kHwKindTextureAny, kHwKindUntextured | d), kHwKindTextureAny | d);
}

// Levels are limited: a primitive that would need one more draws what is
// pending first and starts the first level again, behind a barrier of its own
// (what the last level drew is still in the pass).
TEST_F(Batch, PastTheLastLevelThePendingLevelsAreDrawn) {
    init(4000);
    const GpuDrawState semi = state(kDrawSemiTransparent);
    for (int i = 0; i < kHwLevels + 1; ++i) tri(&b, semi, 0, 0, 4, 4);
    EXPECT_EQ(b.stats.levels, static_cast<uint64_t>(kHwLevels));
    std::string want;
    for (int i = 0; i < kHwLevels + 1; ++i) want += i ? " B D3" : "B D3";
    EXPECT_EQ(finish(), want);
    EXPECT_EQ(b.stats.levels, static_cast<uint64_t>(kHwLevels + 1));
}

// Past the boxes it remembers one by one, a level keeps the rest as one
// bounding box, which still holds back a feedback primitive over any of them.
TEST_F(Batch, PendingBoxesPastTheListAreStillSeen) {
    init(4000);
    const GpuDrawState opaque = state();
    for (int i = 0; i < kHwLevelRects; ++i) tri(&b, opaque, (i % 32) * 32, (i / 32) * 32, 4, 4);
    tri(&b, opaque, 500, 400, 4, 4);
    tri(&b, opaque, 600, 450, 4, 4);
    tri(&b, state(kDrawSemiTransparent), 550, 420, 4, 4);  // between the two, inside their bounds
    EXPECT_EQ(finish(), "D" + std::to_string(3 * (kHwLevelRects + 2)) + " B D3");
}

// The search for a conflict looks only at the boxes that share a tile with a
// primitive, until a tile holds more than it keeps track of, and then at every
// box: either way a feedback primitive over the first of many small boxes in
// one tile waits for it, and one elsewhere does not.
TEST_F(Batch, ConflictsAreFoundHoweverManyBoxesShareATile) {
    for (int boxes : {8, kHwTileEntries + 16}) {
        SCOPED_TRACE(boxes);
        init(4000);
        events.clear();
        const uint64_t before = b.stats.levels;
        const GpuDrawState semi = state(kDrawSemiTransparent);
        // Boxes of 3x3 pixels, four apart, all in the tile at (0, 0).
        for (int i = 0; i < boxes; ++i) tri(&b, semi, (i % 16) * 4, (i / 16) * 4, 2, 2);
        tri(&b, semi, 0, 0, 2, 2);      // over the first
        tri(&b, semi, 500, 300, 2, 2);  // over nothing
        hw_emit(&b);
        EXPECT_EQ(b.stats.levels - before, 2u);
        EXPECT_EQ(trace(), "B D" + std::to_string(3 * (boxes + 1)) + " B D3");
    }
}

// One draw for both kinds of texel: the shader blends only those with bit 15
// set, and the others, drawn opaque, are never under them.
TEST_F(Batch, SemiTransparentTexturedPrimitiveIsOneFeedbackPrimitive) {
    for (bool check : {false, true}) {
        SCOPED_TRACE(check ? "check mask" : "no check mask");
        init();
        events.clear();
        // Page at x 640 (not dirty), 15-bit.
        GpuDrawState s = state(kDrawTextured | kDrawSemiTransparent | (check ? kDrawCheckMask : 0));
        s.texpage = 10 | (2 << kModeDepthShift);
        tri(&b, s, 0, 0, 4, 4);
        EXPECT_EQ(finish(), "B D3");
        EXPECT_EQ(b.stats.feedback, 1u);
        ASSERT_EQ(b.count, 3u);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(array[i].info[2], static_cast<uint32_t>(s.flags));
    }
}

TEST_F(Batch, TexturedPrimitiveRefreshesOnlyTheDirtyTilesItReads) {
    // Drawn into the first tile of page 0, and into a tile of its CLUT's line.
    tri(&b, state(), 0, 0, 10, 10);
    hw_mark_dirty(&b, 0, 500, 16, 1);
    hw_mark_dirty(&b, 512, 0, 64, 64);  // not read
    GpuDrawState s = state(kDrawTextured);
    s.texpage = 0;                                   // page (0, 0), 4-bit
    s.clut = static_cast<uint16_t>((500 << 6) | 0);  // CLUT at (0, 500)
    tri(&b, s, 300, 100, 10, 10);
    // The CLUT's own rectangle: its tile holds others, which may change apart.
    EXPECT_EQ(finish(), "D3 C[(0,0,64,16),(0,500,16,1)] D3");
    // Refreshed tiles are clean; the rest stay dirty.
    EXPECT_FALSE(hw_tiles_any([&] {
        HwTiles t = hw_tiles_in(0, 0, 64, 16);
        for (int i = 0; i < kHwTiles / 64; ++i) t.bits[i] &= b.dirty.bits[i];
        return t;
    }()));
    events.clear();
    tri(&b, s, 300, 100, 10, 10);
    EXPECT_EQ(finish(), "D3");
}

TEST_F(Batch, RefreshMergesTilesIntoRectangles) {
    hw_mark_dirty(&b, 0, 0, 128, 32);
    hw_mark_dirty(&b, 192, 16, 64, 16);
    GpuDrawState s = state(kDrawTextured);
    s.texpage = 2 << kModeDepthShift;  // 15-bit page at (0, 0), 256 wide
    tri(&b, s, 600, 300, 4, 4);
    EXPECT_EQ(finish(), "C[(0,0,128,32),(192,16,64,16)] D3");
}

// The layout that made 64x256 pages too coarse: drawing into the lower half of
// video memory and a CLUT on line 500 under it. No refresh is due.
TEST_F(Batch, DrawingAboveACLUTOnLine500NeedsNoRefresh) {
    GpuDrawState s = state(kDrawTextured, 0, 256, 319, 495);
    s.texpage = 10;  // 4-bit page at x 640
    s.clut = static_cast<uint16_t>(500 << 6);
    for (int i = 0; i < 100; ++i) tri(&b, s, (i * 7) % 300, 256 + (i * 13) % 230, 12, 12);
    EXPECT_EQ(finish(), "D300");
    EXPECT_EQ(b.stats.copies, 0u);
}

TEST_F(Batch, DirtyTilesOfADrawnArea) {
    tri(&b, state(0, 64, 256, 127, 511), 0, 0, 1023, 511);
    HwTiles want{};
    for (int row = 16; row < 32; ++row) want.bits[row / 4] |= uint64_t{1} << ((row % 4) * 16 + 1);
    for (int i = 0; i < kHwTiles / 64; ++i) EXPECT_EQ(b.dirty.bits[i], want.bits[i]) << i;
}

TEST_F(Batch, PrimitiveOutsideTheClipRectangleQueuesNothing) {
    tri(&b, state(kDrawSemiTransparent, 100, 100, 200, 200), 300, 300, 10, 10);
    tri(&b, state(0, 100, 100, 50, 200), 100, 100, 10, 10);  // empty clip rectangle
    GpuVertex v{};
    const GpuDrawState plain = state();
    hw_rect(&b, &plain, 5, 5, 0, 4, &v);  // no width
    EXPECT_EQ(finish(), "");
    EXPECT_EQ(b.count, 0u);
    EXPECT_FALSE(hw_tiles_any(b.dirty));
}

TEST_F(Batch, FullArrayFlushesBeforeThePrimitive) {
    init(9);
    const GpuDrawState s = state();
    for (int i = 0; i < 4; ++i) tri(&b, s, i * 10, 0, 5, 5);
    EXPECT_EQ(finish(), "F D9 D3");
    EXPECT_EQ(b.count, 3u);
    EXPECT_EQ(events[2].first, 0u);
    // An array that can never hold the primitive takes nothing.
    init(2);
    events.clear();
    tri(&b, s, 0, 0, 5, 5);
    EXPECT_EQ(finish(), "");
}

TEST_F(Batch, VerticesCarryPositionColourUvAndState) {
    GpuDrawState s = state(kDrawTextured | kDrawShaded | kDrawDither);
    s.texpage = 0x1A5;
    s.clut = 0x7C01;
    s.texture_window = 0xABCDE;
    s.blend = 3;
    GpuVertex v[3]{};
    v[0] = {-24, 40, 1, 2, 3, 4, 5};
    v[1] = {168, 40, 10, 20, 30, 40, 50};
    v[2] = {8, 200, 100, 110, 120, 130, 140};
    hw_triangle(&b, &s, v);
    ASSERT_EQ(b.count, 3u);
    const HwVertex& h = array[0];
    EXPECT_FLOAT_EQ(h.pos[0], -1.5f);
    EXPECT_FLOAT_EQ(h.pos[1], 2.5f);
    EXPECT_EQ(h.colour[0], 1);
    EXPECT_EQ(h.colour[1], 2);
    EXPECT_EQ(h.colour[2], 3);
    EXPECT_EQ(h.colour[3], 0);
    EXPECT_FLOAT_EQ(h.uv[0], 4.0f);
    EXPECT_FLOAT_EQ(h.uv[1], 5.0f);
    EXPECT_EQ(h.info[0], 0x7C0101A5u);
    EXPECT_EQ(h.info[1], 0xABCDEu);
    EXPECT_EQ(h.info[2], 0x315u);
    EXPECT_FLOAT_EQ(array[2].pos[1], 12.5f);
}

TEST_F(Batch, RectangleIsTwoTrianglesWithTexelsPerPixel) {
    GpuVertex v{};
    v.r = 9;
    v.u = 250;
    v.v = 3;
    const GpuDrawState s = state();
    hw_rect(&b, &s, 10, 20, 30, 40, &v);
    ASSERT_EQ(b.count, 6u);
    const float want[6][4] = {{10, 20, 250, 3}, {40, 20, 280, 3},  {10, 60, 250, 43},
                              {40, 20, 280, 3}, {40, 60, 280, 43}, {10, 60, 250, 43}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(array[i].pos[0], want[i][0]) << i;
        EXPECT_FLOAT_EQ(array[i].pos[1], want[i][1]) << i;
        EXPECT_FLOAT_EQ(array[i].uv[0], want[i][2]) << i;
        EXPECT_FLOAT_EQ(array[i].uv[1], want[i][3]) << i;
        EXPECT_EQ(array[i].colour[0], 9);
    }
    // Rectangles are never dithered, and their corners lie on whole pixels.
    init();
    const GpuDrawState dithered = state(kDrawDither);
    hw_rect(&b, &dithered, 10, 20, 30, 40, &v);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(array[i].info[2], kHwPixelAligned) << i;
    // Bounds are the pixels x 10-39, y 20-59.
    init();
    events.clear();
    const GpuDrawState st = state(kDrawSemiTransparent);
    hw_rect(&b, &st, 10, 20, 30, 40, &v);
    EXPECT_EQ(drawn(0), "(10,20,30,40)");
    EXPECT_EQ(finish(), "B D6");
}

// The line's pixels as the software rasteriser's line steps them, written out
// here independently: n = max(|dx|, |dy|), pixel i at x0 + (sx n + 2 dx i) / 2n.
std::vector<std::pair<int, int>> line_pixels(int x0, int y0, int x1, int y1) {
    const int dx = x1 - x0, dy = y1 - y0;
    const int n = std::max(std::abs(dx), std::abs(dy));
    std::vector<std::pair<int, int>> out;
    if (n == 0) return {{x0, y0}};
    const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    for (int i = 0; i <= n; ++i)
        out.emplace_back(x0 + (sx * n + 2 * dx * i) / (2 * n), y0 + (sy * n + 2 * dy * i) / (2 * n));
    return out;
}

void line(HwBatch* b, const GpuDrawState& s, int x0, int y0, int x1, int y1, uint8_t c0 = 0, uint8_t c1 = 0) {
    GpuVertex v[2]{};
    v[0].x = x0 * 16 + 7;  // sub-pixel bits are dropped
    v[0].y = y0 * 16;
    v[1].x = x1 * 16;
    v[1].y = y1 * 16 + 15;
    v[0].r = c0;
    v[1].r = c1;
    hw_line(b, &s, v);
}

TEST_F(Batch, LinePixelsAreQuadsAtTheSteppedPositions) {
    struct Case {
        int x0, y0, x1, y1;
    };
    for (const Case c : {Case{0, 0, 5, 2}, Case{10, 10, 3, 30}, Case{7, 7, 7, 7}, Case{50, 5, 10, 1}}) {
        SCOPED_TRACE(std::to_string(c.x0) + "," + std::to_string(c.y0) + " to " + std::to_string(c.x1) + "," +
                     std::to_string(c.y1));
        init();
        line(&b, state(), c.x0, c.y0, c.x1, c.y1);
        const auto want = line_pixels(c.x0, c.y0, c.x1, c.y1);
        ASSERT_EQ(b.count, want.size() * 6);
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_FLOAT_EQ(array[i * 6].pos[0], static_cast<float>(want[i].first));
            EXPECT_FLOAT_EQ(array[i * 6].pos[1], static_cast<float>(want[i].second));
            EXPECT_FLOAT_EQ(array[i * 6 + 4].pos[0], static_cast<float>(want[i].first + 1));
            EXPECT_FLOAT_EQ(array[i * 6 + 4].pos[1], static_cast<float>(want[i].second + 1));
            EXPECT_FLOAT_EQ(array[i * 6 + 4].uv[0], 1.0f);
            EXPECT_EQ(array[i * 6 + 4].info[2], kHwPixelAligned);
        }
    }
    // Too long a line draws nothing.
    init();
    line(&b, state(), 0, 0, 1024, 0);
    EXPECT_EQ(b.count, 0u);
}

TEST_F(Batch, ShadedLineColoursStepTruncating) {
    GpuDrawState s = state(kDrawShaded);
    line(&b, s, 0, 0, 3, 0, 10, 0);
    ASSERT_EQ(b.count, 24u);
    // 10 + (0 - 10) * i / 3: 10, 7, 4, 0
    const int want[4] = {10, 7, 4, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(array[i * 6].colour[0], want[i]) << i;
    init();
    line(&b, state(), 0, 0, 3, 0, 10, 0);  // flat: the first colour throughout
    for (int i = 0; i < 4; ++i) EXPECT_EQ(array[i * 6].colour[0], 10);
}

// A semi-transparent line is known to the pixel: its runs are what later
// primitives are tested against, and its first pixel (the last of the segment
// before, in a polyline) goes on its own, so a polyline's segments wait for
// one another only there: two levels however long the polyline is.
TEST_F(Batch, SemiTransparentLinesWaitOnlyWhereTheirPixelsMeet) {
    init(4000);
    const GpuDrawState s = state(kDrawSemiTransparent);
    line(&b, s, 10, 20, 19, 22);
    EXPECT_EQ(drawn(0), "(10,20,1,1),(11,20,2,1),(13,21,4,1),(17,22,3,1)");
    EXPECT_EQ(finish(), "B D60");
    EXPECT_EQ(b.stats.feedback, 2u);

    // Crossing the first line's pixels waits for it; passing through its box
    // alone does not.
    events.clear();
    line(&b, s, 10, 20, 109, 40);
    line(&b, s, 10, 50, 109, 50);
    line(&b, s, 10, 39, 40, 39);   // under the first line's box, beside its pixels
    line(&b, s, 10, 30, 109, 30);  // across its pixels
    hw_emit(&b);
    EXPECT_EQ(b.stats.levels, 3u);  // the empty first call above was one

    // A polyline of twenty segments, every one meeting the next at a pixel.
    events.clear();
    const uint64_t before = b.stats.levels;
    int x = 0, y = 300;
    for (int i = 0; i < 20; ++i) {
        const int nx = x + 7 + (i % 3), ny = y + ((i & 1) ? 5 : -4);
        line(&b, s, x, y, nx, ny);
        x = nx;
        y = ny;
    }
    hw_emit(&b);
    EXPECT_EQ(b.stats.levels - before, 2u);
}

TEST_F(Batch, LinePixelsOutsideTheClipAreDropped) {
    line(&b, state(kDrawSemiTransparent, 20, 0, 29, 511), 0, 5, 99, 5);
    EXPECT_EQ(drawn(0), "(20,5,10,1)");
    EXPECT_EQ(finish(), "B D60");
}

TEST_F(Batch, LineLongerThanTheArrayGoesInPieces) {
    init(60);  // ten pixels a piece
    line(&b, state(kDrawSemiTransparent), 0, 0, 24, 0);
    // Each piece is drawn after the flush that made room for it; the first
    // pixel is a piece of its own.
    EXPECT_EQ(finish(), "F B D6 F B D60 F B D60 B D24");
}

TEST_F(Batch, DirtyTilesSurviveFlushes) {
    tri(&b, state(kDrawSemiTransparent), 0, 0, 4, 4);
    on_flush(this);
    EXPECT_TRUE(hw_tiles_any(b.dirty));
    GpuDrawState s = state(kDrawTextured);
    s.texpage = 2 << kModeDepthShift;
    events.clear();
    tri(&b, s, 500, 300, 4, 4);
    EXPECT_EQ(finish(), "C[(0,0,64,16)] D3");
}

TEST(HwSplit, CutsAtTheEdges) {
    struct Case {
        int x, y, w, h;
        std::vector<HwRect> want;
    };
    const Case cases[] = {
        {1000, 500, 48, 24, {{1000, 500, 24, 12}, {0, 500, 24, 12}, {1000, 0, 24, 12}, {0, 0, 24, 12}}},
        {1008, 10, 32, 4, {{1008, 10, 16, 4}, {0, 10, 16, 4}}},
        {10, 510, 4, 4, {{10, 510, 4, 2}, {10, 0, 4, 2}}},
        {1034, 520, 4, 4, {{10, 8, 4, 4}}},
        {0, 0, 1024, 512, {{0, 0, 1024, 512}}},
        // A size past the whole space is the whole space.
        {1000, 500, 2000, 900, {{1000, 500, 24, 12}, {0, 500, 1000, 12}, {1000, 0, 24, 500}, {0, 0, 1000, 500}}},
        {5, 5, 0, 4, {}},
        {5, 5, 4, -1, {}},
    };
    for (const Case& c : cases) {
        HwRect out[4];
        const int n = hw_split(c.x, c.y, c.w, c.h, out);
        ASSERT_EQ(n, static_cast<int>(c.want.size())) << c.x << "," << c.y;
        for (int i = 0; i < n; ++i) EXPECT_EQ(str(out[i]), str(c.want[i]));
    }
}

// Every piece's source and destination stay inside VRAM, the pieces cover the
// copy exactly once, and each pixel keeps its place relative to the corners.
TEST(HwCopyPieces, PiecesNeverWrapAndCoverTheCopy) {
    struct Case {
        int sx, sy, dx, dy, w, h, pieces;
    };
    const Case cases[] = {
        {1000, 0, 10, 0, 40, 8, 2},      {10, 0, 1000, 0, 40, 8, 2}, {1000, 500, 1010, 505, 40, 20, 9},
        {0, 0, 0, 0, 1024, 512, 1},      {1, 1, 0, 0, 1024, 512, 4}, {500, 300, 100, 100, 16, 16, 1},
        {1020, 510, 1020, 510, 8, 8, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sx) + "," + std::to_string(c.sy) + " to " + std::to_string(c.dx) + "," +
                     std::to_string(c.dy));
        HwCopyPiece out[9];
        const int n = hw_copy_pieces(c.sx, c.sy, c.dx, c.dy, c.w, c.h, out);
        EXPECT_EQ(n, c.pieces);
        std::set<std::pair<int, int>> covered;
        for (int i = 0; i < n; ++i) {
            const HwCopyPiece& p = out[i];
            EXPECT_LE(p.sx + p.w, 1024);
            EXPECT_LE(p.dx + p.w, 1024);
            EXPECT_LE(p.sy + p.h, 512);
            EXPECT_LE(p.dy + p.h, 512);
            // Offsets inside the copy agree for source and destination.
            const int ox = (p.sx - c.sx) & 1023, oy = (p.sy - c.sy) & 511;
            EXPECT_EQ((p.dx - c.dx) & 1023, ox);
            EXPECT_EQ((p.dy - c.dy) & 511, oy);
            for (int j = 0; j < p.h; ++j) {
                for (int k = 0; k < p.w; ++k) EXPECT_TRUE(covered.insert({ox + k, oy + j}).second);
            }
        }
        EXPECT_EQ(covered.size(), static_cast<size_t>(c.w) * c.h);
    }
    HwCopyPiece out[9];
    ASSERT_EQ(hw_copy_pieces(1000, 0, 10, 0, 40, 8, out), 2);
    EXPECT_EQ(out[0].sx, 1000);
    EXPECT_EQ(out[0].dx, 10);
    EXPECT_EQ(out[0].w, 24);
    EXPECT_EQ(out[1].sx, 0);
    EXPECT_EQ(out[1].dx, 34);
    EXPECT_EQ(out[1].w, 16);
}

}  // namespace
