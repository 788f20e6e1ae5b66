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

// One frame of every voice: the noise steps, each voice plays its sample and
// moves on; their sums go to the dry mix and the reverb's input.
struct SpuVoiceSums {
    int32_t dry_l, dry_r;
    int32_t rev_l, rev_r;
};
SpuVoiceSums spu_voices_mix();

// A volume register's current value, fixed or swept, one frame on.
void spu_sweep(uint16_t reg, SpuSweep& s);
