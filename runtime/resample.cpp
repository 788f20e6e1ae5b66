/*
 * Turns each input frame into zero or more output frames by filtering the last 16 inputs with a
 * windowed sinc. resampler_init comes first and picks a table for the rates; resampler_push then
 * blends two neighbouring rows of it for each output. The phase carries the position between
 * pushes, with out_rate standing for one whole input frame, and rate changes rescale it. The
 * tables are shared by all resamplers.
 */
#include "runtime/resample.h"

#include <cmath>
#include <cstring>

struct ResampleTable {
    uint32_t in_rate;
    uint32_t out_rate;
    // Row r holds the taps for the fractional position r / 512; row r + 1 is
    // the interpolation partner of row r.
    float rows[kResamplePhases + 1][kResampleTaps];
};

namespace {

constexpr int kCachedTables = 4;
// An output falls between history entries 7 and 8, so it trails the newest input by 7 to 8 frames.
constexpr int kCentreTap = 7;
constexpr double kCutoff = 0.92;
constexpr double kWindowHalfWidth = 8.5;

// The cache lives for the whole process: the two XA rates never rebuild.
ResampleTable s_tables[kCachedTables];
int s_table_count = 0;

double blackman_harris(double m) {
    const double y = m / kWindowHalfWidth;
    if (y <= -1.0 || y >= 1.0) return 0.0;
    const double x = (y + 1.0) * 0.5;
    return 0.35875 - 0.48829 * std::cos(2 * M_PI * x) + 0.14128 * std::cos(4 * M_PI * x) -
           0.01168 * std::cos(6 * M_PI * x);
}

void build(ResampleTable* t, uint32_t in_rate, uint32_t out_rate) {
    t->in_rate = in_rate;
    t->out_rate = out_rate;
    // Below the lower of the two Nyquist frequencies, with some room.
    const double fc = out_rate < in_rate ? kCutoff * out_rate / in_rate : kCutoff;
    for (int r = 0; r <= kResamplePhases; ++r) {
        double c[kResampleTaps];
        double sum = 0;
        for (int k = 0; k < kResampleTaps; ++k) {
            const double m = (k - kCentreTap) - double(r) / kResamplePhases;
            const double a = M_PI * m * fc;
            // At the centre sin(a) / a would be 0 / 0, so its limit is used.
            const double sinc = std::fabs(m * fc) < 1e-9 ? fc : std::sin(a) / a * fc;
            c[k] = sinc * blackman_harris(m);
            sum += c[k];
        }
        // Dividing by the sum gives each row unit gain, so a constant input keeps its level at any
        // phase.
        for (int k = 0; k < kResampleTaps; ++k) t->rows[r][k] = static_cast<float>(c[k] / sum);
    }
}

const ResampleTable* table_for(uint32_t in_rate, uint32_t out_rate) {
    for (int i = 0; i < s_table_count; ++i)
        if (s_tables[i].in_rate == in_rate && s_tables[i].out_rate == out_rate) return &s_tables[i];
    ResampleTable* t = &s_tables[s_table_count < kCachedTables ? s_table_count++ : kCachedTables - 1];
    build(t, in_rate, out_rate);
    return t;
}

// Clamps first, since casting an out-of-range float to int16_t is undefined.
int16_t to_sample(float v) {
    if (v > 32767.0f) return 32767;
    if (v < -32768.0f) return -32768;
    return static_cast<int16_t>(std::nearbyintf(v));  // ties to even
}

}  // namespace

int resampler_init(Resampler* r, uint32_t in_rate, uint32_t out_rate) {
    std::memset(r, 0, sizeof *r);
    // A zero rate would never advance the phase (or divide by zero).
    if (in_rate == 0 || out_rate == 0) return -1;
    r->in_rate = in_rate;
    r->out_rate = out_rate;
    r->table = table_for(in_rate, out_rate);
    return 0;
}

int resampler_set_rate(Resampler* r, uint32_t in_rate) {
    if (in_rate == 0 || r->in_rate == 0) return -1;
    if (in_rate == r->in_rate) return 0;
    // Keeps phase / in_rate: 31500 at 37800 Hz becomes 15750 at 18900 Hz.
    r->phase = static_cast<uint32_t>(uint64_t(in_rate) * r->phase / r->in_rate);
    r->in_rate = in_rate;
    r->table = table_for(in_rate, r->out_rate);
    return 0;
}

int resampler_trim(Resampler* r, uint32_t out_rate) {
    // Only an upsampling filter's cutoff does not depend on the rates.
    if (!r->table || r->table->out_rate < r->table->in_rate || out_rate < r->in_rate) return -1;
    if (out_rate == r->out_rate) return 0;
    // Keeps phase / out_rate, the place between two input frames: 22050 of 44100 becomes 22100 of
    // 44200.
    r->phase = static_cast<uint32_t>(uint64_t(out_rate) * r->phase / r->out_rate);
    r->out_rate = out_rate;
    return 0;
}

// From 37800 to 44100 Hz, starting at phase 0, the first push emits at phases 0 and 37800 and
// leaves 31500; the next five emit one frame each, so 6 become 7. When the rate is lowered, phase
// can still be at or above out_rate on entry, and that push emits nothing.
int resampler_push(Resampler* r, int left, int right, int16_t* out, int max_frames) {
    std::memmove(r->hist_left, r->hist_left + 1, sizeof r->hist_left - sizeof r->hist_left[0]);
    std::memmove(r->hist_right, r->hist_right + 1, sizeof r->hist_right - sizeof r->hist_right[0]);
    r->hist_left[kResampleTaps - 1] = static_cast<int16_t>(left);
    r->hist_right[kResampleTaps - 1] = static_cast<int16_t>(right);
    if (!r->table) return 0;
    int n = 0;
    while (r->phase < r->out_rate) {
        // With out full, the remaining outputs are dropped but the phase still advances, so later
        // frames keep their timing and the final subtraction cannot wrap.
        if (n == max_frames) {
            while (r->phase < r->out_rate) r->phase += r->in_rate;
            break;
        }
        const uint64_t pos = uint64_t(r->phase) * kResamplePhases;
        // phase < out_rate limits the row to 511, so a next row exists. Phase 37800 of 44100 gives
        // row 438 and f of about 0.857.
        const float* row = r->table->rows[pos / r->out_rate];
        const float* next = row + kResampleTaps;
        const float f = static_cast<float>(pos % r->out_rate) / static_cast<float>(r->out_rate);
        float sl = 0.0f, sr = 0.0f;
        for (int k = 0; k < kResampleTaps; ++k) {
            const float c = row[k] + (next[k] - row[k]) * f;
            sl += static_cast<float>(r->hist_left[k]) * c;
            sr += static_cast<float>(r->hist_right[k]) * c;
        }
        out[2 * n] = to_sample(sl);
        out[2 * n + 1] = to_sample(sr);
        ++n;
        r->phase += r->in_rate;
    }
    r->phase -= r->out_rate;
    return n;
}
