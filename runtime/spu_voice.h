// The sound processor's 24 voices: ADPCM blocks from sound RAM, the pitch
// counter with Gaussian interpolation, the noise source, pitch modulation, the
// ADSR envelope and the volume sweeps.
#pragma once

#include <cstdint>

#include "runtime/spu_state.h"

struct SpuEnvelopeStep {
    int32_t reload;  // frames until the next step
    int32_t delta;   // added to the level
};

// One 16-byte ADPCM block into 28 samples, with the decoder's history.
void spu_adpcm_decode(const uint8_t* block, int16_t hist[2], int16_t out[28]);
// The step rule of envelopes and volume sweeps (rate is 7 bits).
SpuEnvelopeStep spu_envelope_step(int rate, int decreasing, int exponential, int level);

// The interpolation table, once per process; every voice off.
void spu_voices_reset();
// Key on and key off of voice n (0-23).
void spu_voice_key_on(int n);
void spu_voice_key_off(int n);

// What the voices add to the dry mix and to the reverb's input in a frame.
struct SpuVoiceSums {
    int32_t dry_l, dry_r;
    int32_t rev_l, rev_r;
};

// Volume registers: bit 15 sweeps (the rest says how), else bits 0-14 hold a
// fixed volume at half scale.
constexpr uint16_t kVolSweep = 1u << 15;
// One frame of a swept volume.
void spu_sweep_step(uint16_t reg, int16_t& cur, int32_t& counter);

// A volume register's current value, fixed or swept, one frame on; the fixed
// one, by far the common case, without a call.
inline void spu_sweep(uint16_t reg, int16_t& cur, int32_t& counter) {
    if (reg & kVolSweep)
        spu_sweep_step(reg, cur, counter);
    else
        cur = static_cast<int16_t>(static_cast<uint16_t>(reg << 1));
}
inline void spu_sweep(uint16_t reg, SpuSweep& s) { spu_sweep(reg, s.cur, s.counter); }

// A voice's envelope phase; off is the only one the mix tests itself.
constexpr int32_t kSpuVoiceOff = 0;

// The noise source one frame on.
inline void spu_noise_step() {
    g_spu.noise_timer -= 4 + static_cast<int32_t>(cnt_noise_step(g_spu.cnt));
    if (g_spu.noise_timer >= 0) return;
    const uint32_t n = g_spu.noise_level;
    const uint32_t parity = ((n >> 15) ^ (n >> 12) ^ (n >> 11) ^ (n >> 10)) & 1;
    g_spu.noise_level = static_cast<uint16_t>((n << 1) | (parity ^ 1));
    const int32_t reload = 0x20000 >> cnt_noise_shift(g_spu.cnt);
    g_spu.noise_timer += reload;
    if (g_spu.noise_timer < 0) g_spu.noise_timer += reload;
}
// Voice n, which is not off, plays its sample, moves on and adds it to sums.
void spu_voice_play(int n, SpuVoiceSums& sums);

// One frame of every voice. Inline, with the fixed volumes' update, so that a
// frame of silent voices (most frames of most games) costs no call per voice.
inline SpuVoiceSums spu_voices_mix() {
    spu_noise_step();
    SpuVoiceSums sums{};
    for (int n = 0; n < kSpuVoices; ++n) {
        SpuVoice& v = g_spu.v[n];
        spu_sweep(v.vol_left, v.cur_left, v.sweep_left);
        spu_sweep(v.vol_right, v.cur_right, v.sweep_right);
        if (v.phase == kSpuVoiceOff)
            v.out = 0;
        else
            spu_voice_play(n, sums);
    }
    return sums;
}
