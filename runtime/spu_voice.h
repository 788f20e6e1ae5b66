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

// One frame of every voice: each takes its volumes one frame on and, when it
// is not off, plays its sample and moves on; what they add up to.
SpuVoiceSums spu_voices_mix();
