/*
 * Supplies monotonic time and sleep, and a sound stream that changes speed by resampling before
 * SDL gets the data. A push goes through platform_audio_put, which sizes the scratch buffer with
 * platform_resample_bound, fills it with platform_resample and queues the result. The phase and
 * last frame in the stream's resampler carry over to the next push. A new stream is paused, so
 * queued sound waits until platform_audio_resume is called.
 */
#include "runner/platform.h"

#include <SDL.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <ctime>
#include <vector>

uint64_t platform_ticks_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

void platform_delay_ns(uint64_t ns) {
    if (ns == 0) return;
    uint64_t deadline = platform_ticks_ns() + ns;
    timespec ts;
    ts.tv_sec = static_cast<time_t>(deadline / 1000000000u);
    ts.tv_nsec = static_cast<long>(deadline % 1000000000u);
    // clock_nanosleep returns its error code instead of setting errno; any result but an
    // interruption ends the wait.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

void platform_resampler_reset(AudioResampler* rs) {
    rs->pos = 0;
    rs->last[0] = 0;
    rs->last[1] = 0;
}

int64_t platform_resample_bound(uint64_t step, int frames) {
    if (frames < 1 || step == 0) return 0;
    // The + 1 covers a partial last step: 3 frames at step 2.0 give 1 + 1 = 2 outputs, at
    // positions 0 and 2.
    return static_cast<int64_t>((static_cast<uint64_t>(frames) << 32) / step + 1);
}

int platform_resample(AudioResampler* rs, uint64_t step, const int16_t* in, int frames, int16_t* out) {
    if (frames < 1 || step == 0) return 0;
    const uint64_t end = static_cast<uint64_t>(frames) << 32;
    uint64_t pos = rs->pos;
    int count = 0;
    // Position i + f lies between input i - 1 and input i; input -1 is the last
    // frame of the previous call.
    while (pos < end) {
        size_t i = static_cast<size_t>(pos >> 32);
        // Keeps the top 16 fraction bits: position 1.5 gives i = 1 and f = 0x8000, so inputs 100
        // and 200 yield 150.
        int64_t f = static_cast<int64_t>((pos >> 16) & 0xFFFF);
        for (int c = 0; c < 2; ++c) {
            int64_t a = i == 0 ? rs->last[c] : in[(i - 1) * 2 + c];
            int64_t b = in[i * 2 + c];
            out[count * 2 + c] = static_cast<int16_t>(a + (((b - a) * f) >> 16));
        }
        ++count;
        pos += step;
    }
    // The overshoot can exceed a whole call: at step 3.0, one-frame pushes give an output only
    // every third time.
    rs->pos = pos - end;
    rs->last[0] = in[(frames - 1) * 2];
    rs->last[1] = in[(frames - 1) * 2 + 1];
    return count;
}

struct PlatformAudio {
    SDL_AudioDeviceID device;
    uint64_t step;
    AudioResampler resampler;
    std::vector<int16_t> out;
};

PlatformAudio* platform_audio_open(int rate) {
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = rate;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 1024;
    want.callback = nullptr;  // pushed with SDL_QueueAudio
    // No allowed changes: SDL converts to whatever the device really takes.
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (device == 0) return nullptr;
    PlatformAudio* audio = new PlatformAudio{device, kResampleUnity, {}, {}};
    platform_resampler_reset(&audio->resampler);
    return audio;
}

int platform_audio_resume(PlatformAudio* audio) {
    if (!audio) return -1;
    SDL_PauseAudioDevice(audio->device, 0);
    return 0;
}

int platform_audio_queued(PlatformAudio* audio) {
    if (!audio) return -1;
    // Counts resampled bytes: at ratio 2, a 400-byte push adds about 200.
    Uint32 bytes = SDL_GetQueuedAudioSize(audio->device);
    return bytes > INT_MAX ? INT_MAX : static_cast<int>(bytes);
}

int platform_audio_set_ratio(PlatformAudio* audio, float ratio) {
    if (!audio) return -1;
    // Written as a negation so that NaN is rejected too.
    if (!(ratio >= 0.01f && ratio <= 100.0f)) {
        SDL_SetError("frequency ratio %g is outside 0.01 to 100", static_cast<double>(ratio));
        return -1;
    }
    // Affects later pushes only; sound already queued keeps its speed.
    audio->step = static_cast<uint64_t>(std::llround(static_cast<double>(ratio) * 4294967296.0));
    return 0;
}

int platform_audio_put(PlatformAudio* audio, const void* data, int bytes) {
    if (!audio || bytes < 0 || bytes % 4 != 0) {
        SDL_SetError("sound data must be whole stereo 16-bit frames");
        return -1;
    }
    int frames = bytes / 4;
    if (frames == 0) return 0;
    int64_t bound = platform_resample_bound(audio->step, frames);
    // Keeps the output byte count, 4 per frame, within int.
    if (bound > INT_MAX / 4) {
        SDL_SetError("too much sound data at once");
        return -1;
    }
    audio->out.resize(static_cast<size_t>(bound) * 2);
    int count = platform_resample(&audio->resampler, audio->step, static_cast<const int16_t*>(data), frames,
                                  audio->out.data());
    // A high ratio can consume a short push without output; the phase has still advanced.
    if (count == 0) return 0;
    return SDL_QueueAudio(audio->device, audio->out.data(), static_cast<Uint32>(count) * 4) == 0 ? 0 : -1;
}

void platform_audio_destroy(PlatformAudio* audio) {
    if (!audio) return;
    SDL_CloseAudioDevice(audio->device);
    delete audio;
}

const char* platform_error() {
    return SDL_GetError();
}
