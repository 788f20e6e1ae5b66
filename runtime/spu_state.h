// The sound processor's record and what its parts share: the unit's facts and
// sizes, the record the console holds, and the helpers each part uses on
// sound RAM, on the record's fixed-point sums and on the unit's interrupt.
// spu.cpp is the unit as the bus sees it (registers, DMA, the mix of each
// frame); spu_voice.cpp the 24 voices; spu_reverb.h the reverb; spu_cd.cpp the
// CD audio input.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "common/le.h"
#include "runtime/irq_lines.h"
#include "runtime/resample.h"

constexpr uint32_t kSpuRamBytes = 0x80000;
constexpr uint32_t kSpuCyclesPerFrame = 768;
constexpr int kSpuRate = 44100;
constexpr int kSpuVoices = 24;
constexpr int kAdpcmBlockBytes = 16;
constexpr int kAdpcmBlockSamples = 28;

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

// ---- What the parts share ----

constexpr uint32_t kSpuRamMask = kSpuRamBytes - 1;
constexpr uint32_t kSpuHalfMask = kSpuRamMask & ~1u;
constexpr uint32_t kSpuBlockMask = kSpuRamMask & ~0xFu;

// SPUCNT bits.
constexpr uint16_t kCntCdMix = 1u << 0;
constexpr uint16_t kCntCdReverb = 1u << 2;
constexpr uint16_t kCntIrqEnable = 1u << 6;
constexpr uint16_t kCntReverbWrite = 1u << 7;
constexpr uint16_t kCntDryMix = 1u << 14;
constexpr uint16_t kCntOutput = 1u << 15;
constexpr uint16_t kCntStatusBits = 0x3F;
inline uint32_t cnt_transfer_mode(uint16_t c) { return (c >> 4) & 3; }
inline uint32_t cnt_noise_step(uint16_t c) { return (c >> 8) & 3; }
inline uint32_t cnt_noise_shift(uint16_t c) { return (c >> 10) & 0xF; }

inline int32_t spu_clamp16(int32_t v) { return std::clamp(v, -32768, 32767); }
inline int32_t spu_clamp16(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -32768, 32767)); }
// Fixed-point product with a 15-bit fraction.
inline int32_t spu_mul15(int64_t a, int64_t b) { return static_cast<int32_t>((a * b) >> 15); }

inline uint16_t spu_ram16(uint32_t a) { return le_read16(g_spu.ram + (a & kSpuHalfMask)); }
inline void spu_ram_put16(uint32_t a, uint32_t v) { le_write16(g_spu.ram + (a & kSpuHalfMask), v); }
inline const uint8_t* spu_block_at(uint32_t a) { return g_spu.ram + (a & kSpuBlockMask); }

inline bool spu_irq_armed() { return (g_spu.cnt & kCntIrqEnable) && !g_spu.irq_flag; }

// Rare: out of line, so that the tests in the mix's voice loop stay small.
[[gnu::noinline, gnu::cold]] inline void spu_irq_hit() {
    g_spu.irq_flag = 1;
    irq_line_raise(kIrqSpu);
}

// A write or a capture at byte address x: its 8-byte unit.
inline void spu_irq_test(uint32_t x) {
    if (spu_irq_armed() && (x & kSpuRamMask) / 8 == g_spu.irq_addr) spu_irq_hit();
}

// A voice fetches whole 16-byte blocks: an address in either half is hit.
inline void spu_irq_test_block(uint32_t x) {
    if (spu_irq_armed() && (x & kSpuBlockMask) == ((uint32_t{g_spu.irq_addr} * 8) & kSpuBlockMask)) spu_irq_hit();
}
