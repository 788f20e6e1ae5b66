// Windowed-sinc rate converter for stereo 16-bit sound (XA audio at 37800 or
// 18900 Hz up to the mixer's 44100 Hz). Filter tables are built once per pair
// of rates and kept in a small cache for the life of the process.
#pragma once

#include <cstdint>

constexpr int kResampleTaps = 16;
constexpr int kResamplePhases = 512;

struct ResampleTable;

struct Resampler {
    uint32_t in_rate;
    uint32_t out_rate;
    uint32_t phase;
    int16_t hist_left[kResampleTaps];  // oldest first
    int16_t hist_right[kResampleTaps];
    const ResampleTable* table;
};

// 0 with the rates set, the phase and histories cleared and the table fetched.
// A rate of 0 is refused (-1): the resampler then produces nothing.
int resampler_init(Resampler* r, uint32_t in_rate, uint32_t out_rate);
// A new input rate, keeping the phase's place; nothing when unchanged, -1 (and
// nothing) for 0.
int resampler_set_rate(Resampler* r, uint32_t in_rate);
// A new output rate at or above the input rate, a hair from the one the filter
// was built for, to steer the length of the queue the output goes to: the
// phase keeps its place and the filter its table (the same for any rise in
// rate). -1 (and nothing) for a rate below the input's or a filter that lowers
// the rate. Trim back to the built rate before a new input rate is set.
int resampler_trim(Resampler* r, uint32_t out_rate);
// Feeds one input frame; writes 0 or more output frames (left, right) into
// out, at most max_frames, and returns how many.
int resampler_push(Resampler* r, int left, int right, int16_t* out, int max_frames);
