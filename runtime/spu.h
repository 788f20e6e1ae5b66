// The sound processor: 24 ADPCM voices playing from a private 512 KiB sound
// RAM, a reverb unit working in that RAM, and the CD audio input (whole raw
// sectors from the CD-ROM drive: CD-DA while it plays, XA-ADPCM while it reads
// interleaved audio). Registers at 0x1F801C00-0x1F801FFF as halfwords, DMA
// channel 4, interrupt 9. One stereo frame is mixed every 768 cycles (44100 Hz)
// into an output ring the frame hook drains.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/resample.h"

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

// Rings of stereo frames.
constexpr uint32_t kSpuOutFrames = 16384;
constexpr uint32_t kSpuCdFrames = 32768;
constexpr int kSpuFifoSize = 32;
constexpr int kSpuReverbRegs = 32;
constexpr uint16_t kSpuXferCtrlReset = 4;
constexpr int kSpuCdUnity = 0x80;

struct SpuVoice {
    uint16_t vol_left, vol_right;
    uint16_t pitch;
    uint16_t start_addr;
    uint16_t adsr1, adsr2;
    uint16_t repeat_addr;
    int16_t cur_left;
    int32_t sweep_left;
    int16_t cur_right;
    int32_t sweep_right;
    uint32_t addr;
    uint32_t counter;
    int16_t samples[3 + kAdpcmBlockSamples];  // the previous block's last 3, then this block
    int16_t hist[2];
    uint8_t block_flags;
    int32_t phase;
    int32_t level;
    int32_t env_counter;
    int16_t out;
};

// A swept or fixed volume's current value and its sweep counter.
struct SpuSweep {
    int16_t cur;
    int32_t counter;
};

// The sound processor's record; the console holds it.
struct SpuState {
    uint8_t ram[kSpuRamBytes];
    SpuVoice v[kSpuVoices];
    uint16_t main_l, main_r;
    uint16_t rev_out_l, rev_out_r;
    uint16_t cd_l, cd_r;
    uint16_t ext_l, ext_r;  // stored only
    uint16_t cnt;
    uint16_t irq_addr;
    int32_t irq_flag;
    uint16_t xfer_addr_reg;
    uint32_t xfer_addr;
    uint16_t xfer_ctrl = kSpuXferCtrlReset;  // stored only
    uint16_t fifo[kSpuFifoSize];
    int32_t fifo_n;
    uint16_t mbase;
    uint16_t rev[kSpuReverbRegs];
    uint32_t rev_addr;
    int32_t rev_phase;
    int32_t rev_l, rev_r;
    uint32_t pmon, non, eon, endx;
    uint16_t noise_level = 1;
    int32_t noise_timer;
    uint32_t capture;
    uint64_t next_sample;
    SpuSweep ml, mr;  // main volume
    int16_t out[kSpuOutFrames][2];
    uint32_t out_head, out_tail;
    int16_t cd[kSpuCdFrames][2];
    uint32_t cd_head, cd_tail;
    int32_t cd_playing;   // the mix takes from the ring; 0 once it ran dry
    uint32_t cd_held;     // frames the ring has held back since
    int32_t cd_trimming;  // XA sectors are resampled to steer the ring
    // CD input: volume matrix (left-to-left, left-to-right, right-to-left,
    // right-to-right), mutes, XA decoding.
    uint8_t cdv[4] = {kSpuCdUnity, 0, 0, kSpuCdUnity};
    int32_t cd_mute, xa_mute;
    int32_t pushing_xa;
    int16_t xa_hist[4];  // left previous, left before, right previous, right before
    Resampler xa_rs;
};
extern SpuState& g_spu;
