/*
 * Pins the numbers that frame pacing and audio speed control must give. A deadline passed by
 * pointer carries the frame schedule from one pacer_wait_ns call to the next, so the calls within
 * a Pacer test depend on their order. The audio functions take just a queue length and a target,
 * and answer with a slight speed change or a decision to drop.
 */
#include <gtest/gtest.h>

#include <climits>

#include "runner/audio_sync.h"
#include "runner/pacer.h"

namespace {

constexpr uint64_t kPeriod = 16666666;

TEST(Pacer, OnTimeLateAndRestart) {
    uint64_t next = 0;
    EXPECT_EQ(pacer_wait_ns(&next, 1000, kPeriod), 0u) << "the first frame never waits";
    EXPECT_EQ(next, 16667666u);

    // 6001000 is before the deadline 16667666, so the wait is the difference, 10666666, and the
    // deadline moves on by one period from itself, not from now.
    EXPECT_EQ(pacer_wait_ns(&next, 6001000, kPeriod), 10666666u);
    EXPECT_EQ(next, 33334332u);

    EXPECT_EQ(pacer_wait_ns(&next, 33334332 + 3000000, kPeriod), 0u) << "late: no sleep";
    EXPECT_EQ(next, 50000998u) << "late frames keep the schedule's phase";

    // Exactly on the deadline: no sleep, one period on.
    EXPECT_EQ(pacer_wait_ns(&next, 50000998, kPeriod), 0u);
    EXPECT_EQ(next, 66667664u);

    uint64_t stall = 66667664 + 4 * kPeriod + 1;
    EXPECT_EQ(pacer_wait_ns(&next, stall, kPeriod), 0u);
    EXPECT_EQ(next, stall + kPeriod) << "more than four periods late restarts from now";
}

TEST(Pacer, FourPeriodsLateStillCatchesUp) {
    uint64_t next = 1000000;
    uint64_t now = next + 4 * kPeriod;
    EXPECT_EQ(pacer_wait_ns(&next, now, kPeriod), 0u);
    EXPECT_EQ(next, 1000000 + kPeriod);
    // The frames after a stall run without sleeping until the schedule has caught
    // up with now; only then does a frame wait a whole period again.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pacer_wait_ns(&next, now, kPeriod), 0u) << "catch-up frame " << i;
    EXPECT_EQ(pacer_wait_ns(&next, now, kPeriod), kPeriod);
}

TEST(AudioSync, Ratio) {
    struct Case {
        int queued, target;
        float want;
    };
    // The correction grows linearly and reaches 0.005 at half a target of error: 4851 is a tenth
    // of a target over 4410, which gives 1.001. A target of zero or less gives 1.0.
    const Case cases[] = {
        {4410, 4410, 1.0f},   {4851, 4410, 1.001f}, {0, 4410, 0.995f},  {2205, 4410, 0.995f},
        {3308, 4410, 1.0f - 0.005f * (1102.0f / 2205.0f)},
        {6615, 4410, 1.005f}, {6614, 4410, 1.0f + 0.005f * (2204.0f / 2205.0f)},
        {100000, 4410, 1.005f}, {INT_MAX, 4410, 1.005f}, {INT_MIN, 4410, 0.995f},
        {123, 0, 1.0f},       {123, -5, 1.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(audio_sync_ratio(c.queued, c.target), c.want) << c.queued << " / " << c.target;
    }
}

TEST(AudioSync, RatioStaysInsideItsBand) {
    float prev = 0.0f;
    for (int q = 0; q <= 20000; q += 7) {
        float r = audio_sync_ratio(q, 4410);
        ASSERT_GE(r, 0.995f);
        ASSERT_LE(r, 1.005f);
        ASSERT_GE(r, prev) << "a longer queue never plays slower, at " << q;
        prev = r;
    }
}

TEST(AudioSync, Drop) {
    struct Case {
        int queued, target, want;
    };
    // The limit is four targets and must be exceeded: 17640 stays, 17641 drops. Four times INT_MAX
    // does not fit in an int, so the last row needs wider arithmetic.
    const Case cases[] = {
        {17640, 4410, 0}, {17641, 4410, 1}, {0, 4410, 0}, {20000, 4410, 1},
        {1, 0, 1},        {0, 0, 0},        {INT_MAX, INT_MAX, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(audio_sync_should_drop(c.queued, c.target), c.want) << c.queued << " / " << c.target;
    }
}

}  // namespace
