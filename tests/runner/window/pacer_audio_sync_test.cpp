#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <deque>
#include <vector>

#include "platform/platform.h"
#include "runner/audio_sync.h"
#include "runner/pacer.h"
#include "tests/runner/tone_count.h"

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
    const Case cases[] = {
        {4410, 4410, 1.0f},
        {4851, 4410, 1.001f},
        {0, 4410, 0.995f},
        {2205, 4410, 0.995f},
        {3308, 4410, 1.0f - 0.005f * (1102.0f / 2205.0f)},
        {6615, 4410, 1.005f},
        {6614, 4410, 1.0f + 0.005f * (2204.0f / 2205.0f)},
        {100000, 4410, 1.005f},
        {INT_MAX, 4410, 1.005f},
        {INT_MIN, 4410, 0.995f},
        {123, 0, 1.0f},
        {123, -5, 1.0f},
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
    const Case cases[] = {
        {17640, 4410, 0}, {17641, 4410, 1}, {0, 4410, 0}, {20000, 4410, 1}, {1, 0, 1}, {0, 0, 0}, {INT_MAX, INT_MAX, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(audio_sync_should_drop(c.queued, c.target), c.want) << c.queued << " / " << c.target;
    }
}

// A playback device on the test's own clock: what is put is resampled at the
// ratio last set, as the window's stream does, and every video frame the
// device plays `per_frame` frames from its queue, silence once it is empty.
struct ClockedDevice {
    double per_frame;
    double owed = 0;
    uint64_t step = kResampleUnity;
    AudioResampler rs{};
    std::deque<int16_t> queue;  // interleaved stereo
    std::vector<uint8_t> played;

    explicit ClockedDevice(double frames_per_video_frame) : per_frame(frames_per_video_frame) {
        platform_resampler_reset(&rs);
    }
    AudioSyncOutput output() {
        return {this, [](void* c) { return static_cast<int>(static_cast<ClockedDevice*>(c)->queue.size() / 2); },
                [](void* c, float ratio) {
                    static_cast<ClockedDevice*>(c)->step =
                        static_cast<uint64_t>(std::llround(static_cast<double>(ratio) * 4294967296.0));
                },
                [](void* c, const int16_t* in, int n) {
                    ClockedDevice& d = *static_cast<ClockedDevice*>(c);
                    std::vector<int16_t> out(static_cast<size_t>(platform_resample_bound(d.step, n)) * 2);
                    const int got = platform_resample(&d.rs, d.step, in, n, out.data());
                    d.queue.insert(d.queue.end(), out.begin(), out.begin() + got * 2);
                }};
    }
    void play_frame() {
        owed += per_frame;
        for (; owed >= 1; owed -= 1) {
            int16_t lr[2] = {0, 0};
            if (!queue.empty()) {
                lr[0] = queue.front();
                queue.pop_front();
                lr[1] = queue.front();
                queue.pop_front();
            }
            for (int16_t v : lr) {
                played.push_back(static_cast<uint8_t>(v));
                played.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
            }
        }
    }
};

struct Feed {
    runner_test::Sound made;    // what the game pushed
    runner_test::Sound played;  // what the device played
};

// `frames` video frames of 735 sound frames each (one 60th of a second at
// 44.1 kHz), the square tone of the window's sound guest for the first
// `tone_frames` of them; then the device plays its queue out.
Feed feed(double device_frames_per_video_frame, int frames, int tone_frames) {
    constexpr int kFrame = 735;
    ClockedDevice device(device_frames_per_video_frame);
    const AudioSyncOutput out = device.output();
    std::vector<uint8_t> made;
    std::vector<int16_t> push(kFrame * 2);
    long n = 0;
    for (int f = 0; f < frames; ++f) {
        for (int i = 0; i < kFrame; ++i, ++n) {
            const int16_t v = f >= tone_frames ? 0 : (n / 28) % 2 ? -0x3000 : 0x3000;
            push[i * 2] = push[i * 2 + 1] = v;
            for (int b = 0; b < 2; ++b) {
                made.push_back(static_cast<uint8_t>(v));
                made.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
            }
        }
        audio_sync_push(out, push.data(), kFrame, 4410);
        device.play_frame();
    }
    while (!device.queue.empty()) device.play_frame();
    return {runner_test::count_tone(made, 0), runner_test::count_tone(device.played, 0)};
}

TEST(AudioSync, SlowFramesPlayEverythingAtTheSlowestRatio) {
    // 40 frames a second: the queue runs dry before every push.
    const Feed f = feed(44100.0 / 40, 60, 40);
    ASSERT_EQ(f.made.nonzero, 40 * 735);
    // Nothing is dropped, and the device stretches the sound by 1 / 0.995.
    EXPECT_NEAR(double(f.played.nonzero), f.made.nonzero / 0.995, 12) << f.played.frames << " frames played";
    EXPECT_GT(f.played.frames, f.played.nonzero + 2000) << "with silence where the queue ran dry";
    EXPECT_EQ(f.played.broken_halves, 0);
}

TEST(AudioSync, FastFramesDropSoundOnceTheQueueIsLong) {
    // 300 frames a second: 200 frames of tone, then 100 of silence.
    const Feed f = feed(44100.0 / 300, 300, 200);
    ASSERT_EQ(f.made.nonzero, 200 * 735);
    // New sound is dropped while more than 17640 frames wait: the tone has
    // gaps, and what was queued before is all there.
    EXPECT_GT(f.played.broken_halves, 3);
    EXPECT_LT(f.played.nonzero, f.made.nonzero * 0.8);
    EXPECT_GT(f.played.nonzero, 17640);
}

TEST(AudioSync, RealTimeFramesKeepEverySound) {
    const Feed f = feed(735, 300, 200);
    EXPECT_NEAR(double(f.played.nonzero), f.made.nonzero, 200 * 735 * 0.006);
    EXPECT_EQ(f.played.broken_halves, 0);
}

}  // namespace
