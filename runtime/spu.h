// The sound processor: 24 ADPCM voices playing from a private 512 KiB sound
// RAM, a reverb unit working in that RAM, and the CD audio input (whole raw
// sectors from the CD-ROM drive: CD-DA while it plays, XA-ADPCM while it reads
// interleaved audio). Registers at 0x1F801C00-0x1F801FFF as halfwords, DMA
// channel 4, interrupt 9. One stereo frame is mixed every 768 cycles (44100 Hz)
// into an output ring the frame hook drains.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kSpuRamBytes = 0x80000;
constexpr uint32_t kSpuCyclesPerFrame = 768;
constexpr int kSpuRate = 44100;
constexpr int kSpuVoices = 24;
constexpr int kAdpcmBlockBytes = 16;
constexpr int kAdpcmBlockSamples = 28;

struct SpuEnvelopeStep {
    int32_t reload;  // frames until the next step
    int32_t delta;   // added to the level
};

// Clears everything: sound RAM, voices, registers, rings, the CD input.
void spu_reset();
// Mixes every output frame due up to the current cycle.
void spu_update();
// Register access; the offset is addr & 0x3FE.
uint16_t spu_read16(uint32_t addr);
void spu_write16(uint32_t addr, uint16_t value);
// DMA channel 4: one word into or out of sound RAM at the transfer pointer.
void spu_dma_write(uint32_t word);
uint32_t spu_dma_read();
// Moves up to frames stereo frames out of the output ring, oldest first.
size_t rt_audio_read(int16_t* out, size_t frames);

// One 16-byte ADPCM block into 28 samples, with the decoder's history.
void spu_adpcm_decode(const uint8_t* block, int16_t hist[2], int16_t out[28]);
// The step rule of envelopes and volume sweeps (rate is 7 bits).
SpuEnvelopeStep spu_envelope_step(int rate, int decreasing, int exponential, int level);
// The little-endian halfword of sound RAM at addr & 0x7FFFE.
uint16_t spu_ram_read16(uint32_t addr);

// CD audio input. Left-to-left, left-to-right, right-to-left, right-to-right
// (the low byte of each; 0x80 is unity).
void spu_cd_set_volume(int ll, int lr, int rl, int rr);
void spu_cd_set_mute(int cd_mute, int xa_mute);
// One raw 2352-byte CD-DA sector: 588 stereo frames.
void spu_cd_cdda(const uint8_t* sector);
// One raw 2352-byte XA-ADPCM sector; answers the 44100 Hz frames it made.
int spu_cd_xa(const uint8_t* sector);
