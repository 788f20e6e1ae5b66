// The game process's POSIX and SDL platform layer: what the window module needs
// from the system that SDL 2 does not give in the shape we use. Keeping it here
// keeps the move to a newer SDL in one place.
#pragma once

#include <cstdint>

// Monotonic nanoseconds (CLOCK_MONOTONIC).
uint64_t platform_ticks_ns();
// Sleeps `ns` nanoseconds against an absolute deadline, so that an interrupted
// sleep resumes without drift.
void platform_delay_ns(uint64_t ns);

// Fractional-step resampler for interleaved stereo 16-bit frames, linear
// interpolation. It keeps its phase and the last frame across calls, so that
// pushes of any size join without clicks; the sound before the first push is
// silence. `step` is input frames per output frame in 32.32 fixed point
// (1 << 32 = unchanged speed; larger plays faster).
struct AudioResampler {
    uint64_t pos;      // next output position past `last`, 32.32 fixed point
    int16_t last[2];   // the last input frame of the previous call
};

constexpr uint64_t kResampleUnity = uint64_t{1} << 32;

void platform_resampler_reset(AudioResampler* rs);
// Most output frames `frames` input frames can give at `step`.
int64_t platform_resample_bound(uint64_t step, int frames);
// Returns the output frame count; `out` holds platform_resample_bound frames.
int platform_resample(AudioResampler* rs, uint64_t step, const int16_t* in, int frames, int16_t* out);

// A pushed stereo signed 16-bit little-endian sound stream on the default
// playback device, with a playback frequency ratio. The audio subsystem must be
// initialised. Failures leave their text in platform_error().
struct PlatformAudio;

PlatformAudio* platform_audio_open(int rate);
int platform_audio_resume(PlatformAudio* audio);
// Bytes waiting to be played (device frames of 4 bytes), -1 on failure.
int platform_audio_queued(PlatformAudio* audio);
// 0.01 to 100; above 1 plays faster and drains the queue. 0 for success.
int platform_audio_set_ratio(PlatformAudio* audio, float ratio);
// Appends whole frames (`bytes` a multiple of 4). 0 for success.
int platform_audio_put(PlatformAudio* audio, const void* data, int bytes);
void platform_audio_destroy(PlatformAudio* audio);

const char* platform_error();
