// The XA rate converter: output counts for both XA rates, a steady level kept,
// a tone kept below the cut-off, the output limit per push, the table cache and
// the refusal of a zero rate.
#include "runtime/resample.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "tests/common/child.h"

namespace {

// Totals must match the rate ratio exactly, with no frames lost at the start: 6000 times 7/6 and
// 3000 times 7/3 both give 7000. The last two cases cover equal rates and a halving.
TEST(Resampler, GivesSevenFramesForEverySixOrThreeInput) {
    const struct {
        uint32_t in;
        int inputs, outputs;
    } cases[] = {{37800, 6000, 7000}, {18900, 3000, 7000}, {44100, 1000, 1000}, {88200, 1000, 500}};
    for (const auto& c : cases) {
        Resampler r;
        ASSERT_EQ(resampler_init(&r, c.in, 44100), 0);
        int16_t out[2 * 4];
        int total = 0;
        for (int i = 0; i < c.inputs; ++i) {
            const int n = resampler_push(&r, 100, -100, out, 4);
            EXPECT_LE(n, 3);
            total += n;
        }
        EXPECT_EQ(total, c.outputs) << c.in;
    }
}

TEST(Resampler, KeepsASteadyLevelAndATone) {
    Resampler r;
    ASSERT_EQ(resampler_init(&r, 37800, 44100), 0);
    std::vector<int16_t> left, right;
    int16_t out[8];
    for (int i = 0; i < 37800; ++i) {
        const double t = i / 37800.0;
        // The channels carry different signals, a constant and a 1 kHz sine, so leakage between
        // them would show in the exact check on the left.
        const int l = 12000, rr = static_cast<int>(std::lround(16000 * std::sin(2 * M_PI * 1000 * t)));
        const int n = resampler_push(&r, l, rr, out, 4);
        for (int k = 0; k < n; ++k) {
            left.push_back(out[2 * k]);
            right.push_back(out[2 * k + 1]);
        }
    }
    ASSERT_EQ(left.size(), 44100u);
    // The first 40 frames are skipped because the filter still runs over its empty start; after
    // them the level must be exact, not merely near.
    for (size_t i = 40; i < left.size(); ++i) ASSERT_EQ(left[i], 12000) << i;
    // The 1 kHz tone at 44100 Hz, about eight input samples late.
    double sum_sq = 0, peak = 0;
    for (size_t i = 1000; i < right.size(); ++i) {
        sum_sq += double(right[i]) * right[i];
        peak = std::max(peak, std::fabs(double(right[i])));
    }
    const double rms = std::sqrt(sum_sq / double(right.size() - 1000));
    EXPECT_NEAR(rms, 16000 / std::sqrt(2.0), 40);
    EXPECT_NEAR(peak, 16000, 40);
    int crossings = 0;
    // Two sign changes per cycle: 2000 a second over 43099 of 44100 frames gives about 1955.
    for (size_t i = 1001; i < right.size(); ++i) crossings += (right[i - 1] < 0) != (right[i] < 0);
    EXPECT_NEAR(crossings, 2 * 1000 * (right.size() - 1001) / 44100.0, 2);
}

TEST(Resampler, AFullOutputStillMovesThePhase) {
    Resampler a, b;
    ASSERT_EQ(resampler_init(&a, 18900, 44100), 0);
    ASSERT_EQ(resampler_init(&b, 18900, 44100), 0);
    int16_t out[8];
    int total_a = 0, total_b = 0;
    for (int i = 0; i < 300; ++i) {
        // Here there is room for one frame though two or three are due; the rest are dropped, but
        // the phase must advance as in b, or the two would drift apart in time.
        total_a += resampler_push(&a, i, i, out, 1);
        total_b += resampler_push(&b, i, i, out, 4);
        EXPECT_EQ(a.phase, b.phase) << i;
    }
    EXPECT_EQ(total_a, 300);
    EXPECT_EQ(total_b, 700);
    // Clamped, not wrapped.
    Resampler c;
    ASSERT_EQ(resampler_init(&c, 44100, 44100), 0);
    // The right channel holds the top value, so a filter sum slightly over 32767 must be clamped;
    // wrapped, it would come out negative.
    for (int i = 0; i < 20; ++i) resampler_push(&c, i & 1 ? 32767 : -32768, 32767, out, 4);
    EXPECT_EQ(out[1], 32767);
}

TEST(Resampler, ChangingTheRateKeepsThePhasesPlace) {
    Resampler r;
    ASSERT_EQ(resampler_init(&r, 37800, 44100), 0);
    int16_t out[8];
    for (int i = 0; i < 5; ++i) resampler_push(&r, 0, 0, out, 4);
    const uint32_t before = r.phase;
    const ResampleTable* t = r.table;
    ASSERT_EQ(resampler_set_rate(&r, 37800), 0);
    EXPECT_EQ(r.phase, before);
    EXPECT_EQ(r.table, t);
    ASSERT_EQ(resampler_set_rate(&r, 18900), 0);
    // Halving the input rate halves the phase, so it marks the same place between samples under
    // the new rate.
    EXPECT_EQ(r.phase, before / 2);
    EXPECT_EQ(r.in_rate, 18900u);
    EXPECT_NE(r.table, t);
}

TEST(Resampler, AZeroRateIsRefused) {
    Resampler r;
    EXPECT_NE(resampler_init(&r, 0, 44100), 0);
    int16_t out[8];
    EXPECT_EQ(resampler_push(&r, 1, 1, out, 4), 0) << "and does not hang";
    EXPECT_NE(resampler_init(&r, 37800, 0), 0);
    EXPECT_EQ(resampler_push(&r, 1, 1, out, 4), 0);
    ASSERT_EQ(resampler_init(&r, 37800, 44100), 0);
    EXPECT_NE(resampler_set_rate(&r, 0), 0);
    EXPECT_EQ(r.in_rate, 37800u);
    EXPECT_EQ(resampler_push(&r, 1, 1, out, 4), 2);
}

// The cache lives for the whole process, so its check runs in a fresh process
// of this program that runs nothing else.
constexpr char kCacheChild[] = "KELVARIN_RESAMPLE_CACHE_CHILD";

// Returns 0 or a code for the step that failed, which becomes the child's exit status. Four rate
// pairs must get four tables; the fifth reuses the fourth's address, and asking again for the
// first pair must still find its own table.
int check_fresh_cache() {
    const uint32_t ins[] = {11025, 22050, 32000, 48000, 96000};
    const ResampleTable* t[5];
    for (int i = 0; i < 5; ++i) {
        Resampler r;
        if (resampler_init(&r, ins[i], 44100) != 0) return 10 + i;
        t[i] = r.table;
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < i; ++j)
            if (t[i] == t[j]) return 20;
    if (t[4] != t[3]) return 21;
    Resampler again;
    resampler_init(&again, 11025, 44100);
    if (again.table != t[0]) return 22;
    resampler_init(&again, 96000, 44100);
    if (again.table != t[3]) return 23;
    return 0;
}

TEST(Resampler, TheFifthPairOfRatesRebuildsTheFourthTable) {
    // The test runs in two roles: started again with the variable set, it does the check and
    // leaves by _exit. Without this branch the child would start itself without end.
    if (std::getenv(kCacheChild)) _exit(check_fresh_cache());
    const ChildResult res = run_in_child([] {
        setenv(kCacheChild, "1", 1);
        // The filter must repeat this test's name exactly, or the new process never reaches the
        // check.
        execl("/proc/self/exe", "resample-cache", "--gtest_filter=Resampler.TheFifthPairOfRatesRebuildsTheFourthTable",
              static_cast<char*>(nullptr));
        // Reached only when execl fails.
        _exit(127);
    });
    EXPECT_TRUE(res.exited);
    EXPECT_EQ(res.status, 0);
}

}  // namespace

TEST(Resampler, ATrimMovesTheOutputRateAndKeepsTheTable) {
    Resampler r;
    ASSERT_EQ(resampler_init(&r, 37800, 44100), 0);
    const ResampleTable* t = r.table;
    int16_t out[8];
    for (int i = 0; i < 5; ++i) resampler_push(&r, 0, 0, out, 4);
    const uint32_t before = r.phase;
    ASSERT_EQ(resampler_trim(&r, 43880), 0);
    EXPECT_EQ(r.out_rate, 43880u);
    // The phase scales with the output rate, by 43880/44100, and rounds down.
    EXPECT_EQ(r.phase, uint32_t(uint64_t(before) * 43880 / 44100));
    EXPECT_EQ(r.table, t);
    // 0.5 % fewer frames out for the same input.
    int n = 0;
    // 37800 inputs are one second, so about 43880 frames are due; one either way is allowed, since
    // the count depends on where the phase starts.
    for (int i = 0; i < 37800; ++i) n += resampler_push(&r, 1000, 1000, out, 4);
    EXPECT_NEAR(n, 43880, 1);
    EXPECT_EQ(out[0], 1000);
    // Never below the input rate, nor with a filter that lowers the rate: either
    // would want another filter.
    EXPECT_EQ(resampler_trim(&r, 37000), -1);
    EXPECT_EQ(r.out_rate, 43880u);
    Resampler down;
    ASSERT_EQ(resampler_init(&down, 44100, 37800), 0);
    EXPECT_EQ(resampler_trim(&down, 44000), -1);
    EXPECT_EQ(down.out_rate, 37800u);
}
