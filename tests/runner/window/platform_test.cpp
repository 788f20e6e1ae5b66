/*
 * Tests the audio resampler on plain arrays, then the audio stream built on SDL, then the clock
 * and the precise delay. The resampler keeps its position and the last input frame between pushes,
 * so several tests compare many small pushes with one large one or add up the output of a series.
 * The stream tests run on SDL's dummy driver and judge the stream by its queued byte count. A new
 * stream starts paused, which lets the counts be checked exactly before anything drains.
 */
#include "platform/platform.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Stereo frames: left a ramp, right its negation, so channel mix-ups show.
std::vector<int16_t> ramp(int frames, int start = 0, int slope = 3) {
    // The modulo keeps the value at 29999 or less, so both it and its negation fit 16 bits. A long
    // ramp falls back towards zero and starts again.
    std::vector<int16_t> v;
    for (int i = 0; i < frames; ++i) {
        int s = (start + i * slope) % 30000;
        v.push_back(static_cast<int16_t>(s));
        v.push_back(static_cast<int16_t>(-s));
    }
    return v;
}

// Runs one push and returns just the samples produced. Counts are in frames and the vectors in
// samples, hence the factors of 2. The buffer holds one frame more than the bound, so it has
// storage even for a bound of 0.
std::vector<int16_t> resample(AudioResampler* rs, uint64_t step, const int16_t* in, int frames) {
    std::vector<int16_t> out(static_cast<size_t>(platform_resample_bound(step, frames)) * 2 + 2);
    int n = platform_resample(rs, step, in, frames, out.data());
    EXPECT_LE(n, platform_resample_bound(step, frames));
    out.resize(static_cast<size_t>(n) * 2);
    return out;
}

uint64_t step_of(double ratio) { return static_cast<uint64_t>(std::llround(ratio * 4294967296.0)); }

TEST(Resampler, UnchangedSpeedPassesFramesThroughOneLate) {
    AudioResampler rs;
    platform_resampler_reset(&rs);
    std::vector<int16_t> in = ramp(100, 7);
    std::vector<int16_t> out = resample(&rs, kResampleUnity, in.data(), 100);
    ASSERT_EQ(out.size(), in.size());
    EXPECT_EQ(out[0], 0) << "the sound before the stream is silence";
    EXPECT_EQ(out[1], 0);
    // One frame late means two samples late, so out[2] and out[3] are the first input frame.
    for (size_t i = 2; i < out.size(); ++i) ASSERT_EQ(out[i], in[i - 2]) << "sample " << i;
    // The held last frame comes out first on the next push.
    std::vector<int16_t> more = ramp(3, 5000);
    std::vector<int16_t> out2 = resample(&rs, kResampleUnity, more.data(), 3);
    ASSERT_EQ(out2.size(), 6u);
    // Samples 198 and 199 are the last frame of the first push, which could not come out until a
    // later frame arrived.
    EXPECT_EQ(out2[0], in[198]);
    EXPECT_EQ(out2[1], in[199]);
    EXPECT_EQ(out2[2], more[0]);
}

TEST(Resampler, PhaseCarriesAcrossPushesOfAnySize) {
    // Cutting the input into pieces must give exactly the output of one push.
    const int total = 5000;
    std::vector<int16_t> in = ramp(total, 11, 17);
    for (double ratio : {0.995, 1.0013, 1.005, 0.5, 2.75}) {
        AudioResampler whole;
        platform_resampler_reset(&whole);
        std::vector<int16_t> once = resample(&whole, step_of(ratio), in.data(), total);

        AudioResampler parts;
        platform_resampler_reset(&parts);
        std::vector<int16_t> pieces;
        // The sizes add up to 4839, so the loop starts the list again with 1 and 2 and ends on a
        // piece cut to the remaining 158 frames. Single-frame pushes matter because at ratio 2.75
        // some of them produce no output.
        const int sizes[] = {1, 2, 735, 3, 1, 4096, 1};
        int at = 0;
        for (int k = 0; at < total; ++k) {
            int n = std::min(sizes[k % 7], total - at);
            std::vector<int16_t> got = resample(&parts, step_of(ratio), in.data() + at * 2, n);
            pieces.insert(pieces.end(), got.begin(), got.end());
            at += n;
        }
        EXPECT_EQ(pieces, once) << "ratio " << ratio;
    }
}

TEST(Resampler, OutputLengthFollowsTheRatio) {
    const int frames = 44100;
    std::vector<int16_t> in = ramp(frames);
    for (double ratio : {0.995, 1.005, 0.25, 4.0}) {
        AudioResampler rs;
        platform_resampler_reset(&rs);
        int64_t produced = 0;
        // The same resampler takes all ten pushes. Dropping the fractional position at each push
        // could add up to several frames, beyond the tolerance of one.
        for (int i = 0; i < 10; ++i) produced += resample(&rs, step_of(ratio), in.data(), frames).size() / 2;
        double want = 10.0 * frames / ratio;
        EXPECT_NEAR(static_cast<double>(produced), want, 1.0) << "ratio " << ratio << ": no drift over ten pushes";
    }
}

TEST(Resampler, InterpolatesBetweenFrames) {
    AudioResampler rs;
    platform_resampler_reset(&rs);
    // Half speed: every input frame is followed by the midpoint to the next one.
    const int16_t in[] = {1000, -1000, 3000, -3000, -5000, 5000, 32767, -32768};
    std::vector<int16_t> out = resample(&rs, step_of(0.5), in, 4);
    // The first pair is the silence before the stream, then 500 is halfway from 0 to 1000. The
    // last midpoint is (-5000 + 32767) / 2 = 13883.5, stored as 13883; the step between those two
    // samples is 37767, which does not fit 16 bits. The frame 32767 itself is held for the next
    // push.
    const std::vector<int16_t> want = {0,    0,     500,   -500, 1000,  -1000, 2000,  -2000,
                                       3000, -3000, -1000, 1000, -5000, 5000,  13883, -13884};
    EXPECT_EQ(out, want);
}

class PlatformAudioStream : public ::testing::Test {
protected:
    void SetUp() override {
        // The test run must set this variable, so that no real sound device is needed.
        ASSERT_STREQ(std::getenv("SDL_AUDIODRIVER"), "dummy");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
        audio_ = platform_audio_open(44100);
        ASSERT_NE(audio_, nullptr) << platform_error();
    }
    void TearDown() override {
        // The stream goes before the audio subsystem it was opened on.
        platform_audio_destroy(audio_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    // Starts as null because gtest runs TearDown even when SetUp stopped at a failed assertion.
    PlatformAudio* audio_ = nullptr;
};

TEST_F(PlatformAudioStream, QueueCountsResampledFrames) {
    // Not resumed: nothing is played, so the queue only grows.
    std::vector<int16_t> tone = ramp(4410);
    EXPECT_EQ(platform_audio_queued(audio_), 0);
    // Sizes are in bytes: a frame is two 16-bit samples, hence the factor of 4.
    ASSERT_EQ(platform_audio_put(audio_, tone.data(), 4410 * 4), 0);
    EXPECT_EQ(platform_audio_queued(audio_), 4410 * 4);
    ASSERT_EQ(platform_audio_set_ratio(audio_, 2.0f), 0);
    ASSERT_EQ(platform_audio_put(audio_, tone.data(), 4410 * 4), 0);
    // The new ratio applies to later pushes: the first 4410 frames stay as they were and the
    // second push adds 4410 / 2 = 2205.
    EXPECT_EQ(platform_audio_queued(audio_), (4410 + 2205) * 4);
    ASSERT_EQ(platform_audio_set_ratio(audio_, 1.005f), 0);
    // Sixty pushes of 735 frames make 44100 input frames, which should queue about 43880.6 in
    // total, so rounding must not build up from push to push.
    for (int i = 0; i < 60; ++i) ASSERT_EQ(platform_audio_put(audio_, tone.data(), 735 * 4), 0);
    int frames = platform_audio_queued(audio_) / 4 - 4410 - 2205;
    EXPECT_NEAR(frames, 44100 / 1.005, 1.0);
}

TEST_F(PlatformAudioStream, RejectsWhatItCannotPlay) {
    int16_t frame[4] = {};
    EXPECT_NE(platform_audio_put(audio_, frame, 6), 0) << "half a frame";
    EXPECT_NE(platform_audio_put(audio_, frame, -4), 0);
    // The values lie at or below zero, just outside either end of the accepted range, or are NaN,
    // for which every ordered comparison is false.
    for (float bad : {0.0f, -1.0f, 0.009f, 100.5f, NAN}) {
        EXPECT_NE(platform_audio_set_ratio(audio_, bad), 0) << bad;
    }
    EXPECT_EQ(platform_audio_put(audio_, frame, 0), 0);
    EXPECT_EQ(platform_audio_queued(audio_), 0) << "a rejected push queues nothing";
}

TEST_F(PlatformAudioStream, PlaysOnceResumed) {
    // 8820 frames last 200 ms at 44100 Hz, so a stream that played during the 150 ms wait would
    // have a visibly shorter queue.
    std::vector<int16_t> tone = ramp(8820);
    ASSERT_EQ(platform_audio_put(audio_, tone.data(), 8820 * 4), 0);
    SDL_Delay(150);
    EXPECT_EQ(platform_audio_queued(audio_), 8820 * 4) << "a paused stream keeps its sound";
    ASSERT_EQ(platform_audio_resume(audio_), 0);
    // The five-second limit turns a stream that never drains into a failed check instead of a
    // hang.
    uint64_t start = platform_ticks_ns();
    while (platform_audio_queued(audio_) > 0 && platform_ticks_ns() - start < 5000000000u) SDL_Delay(5);
    EXPECT_EQ(platform_audio_queued(audio_), 0);
}

TEST(PlatformClock, PreciseDelayNeverWakesEarly) {
    for (uint64_t ns : {1u, 200000u, 2000000u, 16666666u}) {
        uint64_t before = platform_ticks_ns();
        platform_delay_ns(ns);
        uint64_t slept = platform_ticks_ns() - before;
        EXPECT_GE(slept, ns);
        // The upper limit is generous because the system may schedule the thread late; the lower
        // one is exact.
        EXPECT_LT(slept, ns + 250000000u) << "a sleep of " << ns << " ns took " << slept;
    }
    uint64_t a = platform_ticks_ns();
    uint64_t b = platform_ticks_ns();
    // Two readings may be equal, but the clock must not step back.
    EXPECT_GE(b, a);
}

}  // namespace
