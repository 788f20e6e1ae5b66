#include "runtime/spu.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/cd_sector.h"
#include "common/le.h"
#include "runtime/clock.h"
#include "runtime/irq_lines.h"
#include "runtime/resample.h"

namespace {

constexpr uint32_t kRamMask = kSpuRamBytes - 1;
constexpr uint32_t kHalfMask = kRamMask & ~1u;
constexpr uint32_t kBlockMask = kRamMask & ~0xFu;
constexpr uint32_t kRegMask = 0x3FE;

// Rings of stereo frames.
constexpr uint32_t kOutFrames = kSpuOutFrames;
constexpr uint32_t kOutMask = kOutFrames - 1;
constexpr uint32_t kCdFrames = kSpuCdFrames;
constexpr uint32_t kCdMask = kCdFrames - 1;

// Voice registers, 16 bytes per voice from offset 0.
constexpr uint32_t kVoiceRegsEnd = 0x180;
constexpr uint32_t kVolLeft = 0x0, kVolRight = 0x2, kPitch = 0x4, kStartAddr = 0x6, kAdsr1 = 0x8, kAdsr2 = 0xA,
                   kLevel = 0xC, kRepeatAddr = 0xE;

// Global registers.
constexpr uint32_t kMainVolL = 0x180, kMainVolR = 0x182, kRevOutL = 0x184, kRevOutR = 0x186;
constexpr uint32_t kKeyOnLow = 0x188, kKeyOnHigh = 0x18A, kKeyOffLow = 0x18C, kKeyOffHigh = 0x18E;
constexpr uint32_t kPmonLow = 0x190, kPmonHigh = 0x192, kNonLow = 0x194, kNonHigh = 0x196;
constexpr uint32_t kEonLow = 0x198, kEonHigh = 0x19A, kEndxLow = 0x19C, kEndxHigh = 0x19E;
constexpr uint32_t kReverbBase = 0x1A2, kIrqAddr = 0x1A4, kXferAddr = 0x1A6, kFifoPort = 0x1A8;
constexpr uint32_t kSpucnt = 0x1AA, kXferCtrl = 0x1AC, kSpustat = 0x1AE;
constexpr uint32_t kCdVolL = 0x1B0, kCdVolR = 0x1B2, kExtVolL = 0x1B4, kExtVolR = 0x1B6;
constexpr uint32_t kReverbRegs = 0x1C0, kReverbRegsEnd = 0x200;
constexpr uint32_t kCurrentVols = 0x200, kCurrentVolsEnd = 0x260;

// SPUCNT bits.
constexpr uint16_t kCntCdMix = 1u << 0;
constexpr uint16_t kCntCdReverb = 1u << 2;
constexpr uint16_t kCntIrqEnable = 1u << 6;
constexpr uint16_t kCntReverbWrite = 1u << 7;
constexpr uint16_t kCntDryMix = 1u << 14;
constexpr uint16_t kCntOutput = 1u << 15;
constexpr uint16_t kCntStatusBits = 0x3F;
uint32_t cnt_transfer_mode(uint16_t c) { return (c >> 4) & 3; }
uint32_t cnt_noise_step(uint16_t c) { return (c >> 8) & 3; }
uint32_t cnt_noise_shift(uint16_t c) { return (c >> 10) & 0xF; }
constexpr uint32_t kTransferManual = 1, kTransferDmaWrite = 2, kTransferDmaRead = 3;

// SPUSTAT bits beyond SPUCNT's 0-5.
constexpr uint16_t kStatIrq = 1u << 6;
constexpr uint16_t kStatDmaWrite = 0x180;
constexpr uint16_t kStatDmaRead = 0x280;
constexpr uint16_t kStatCaptureSecondHalf = 1u << 11;

// Volume registers: bit 15 sweeps, bit 12 sweeps the negative way, bits 13 and
// 14 choose decreasing and exponential, bits 0-6 the rate.
constexpr uint16_t kVolSweep = 1u << 15;
constexpr uint16_t kVolSweepExponential = 1u << 14;
constexpr uint16_t kVolSweepDecreasing = 1u << 13;
constexpr uint16_t kVolSweepNegative = 1u << 12;

// ADPCM block flags.
constexpr uint8_t kFlagEnd = 1u << 0;
constexpr uint8_t kFlagRepeat = 1u << 1;
constexpr uint8_t kFlagLoopStart = 1u << 2;

// The pitch counter: the sample index from bit 12, the interpolation phase in
// bits 4-11.
constexpr uint32_t kCounterPerBlock = kAdpcmBlockSamples << 12;
constexpr uint32_t kMaxStep = 0x3FFF;

// Capture buffers at the start of sound RAM, 512 halfwords each.
constexpr uint32_t kCaptureCdRight = 0x400, kCaptureVoice1 = 0x800, kCaptureVoice3 = 0xC00;
constexpr uint32_t kCaptureMask = 0x1FF;

constexpr int kFifoSize = kSpuFifoSize;
constexpr int kGaussRows = 256;

constexpr int32_t kLevelMax = 0x7FFF;

enum Phase : int32_t { kOff = 0, kAttack = 1, kDecay = 2, kSustain = 3, kRelease = 4 };

// The ADPCM prediction filters, in 1/64.
constexpr int32_t k_pos[5] = {0, 60, 115, 98, 122};
constexpr int32_t k_neg[5] = {0, 0, -52, -55, -60};

// CD audio: a CD-DA sector is stereo frames of two 16-bit samples; an XA
// sector's coding byte is the first subheader copy's.
constexpr int kCddaFrames = kRawSectorSize / 4;
constexpr uint8_t kXaStereo = 1u << 0;
constexpr uint8_t kXaHalfRate = 1u << 2;
// 18 sound groups of 128 bytes from the user data on: 16 parameter bytes (unit
// k's at 4 + k), then 28 sample words of 4 bytes.
constexpr uint32_t kXaData = kMode2UserData, kXaGroupCount = 18, kXaGroupBytes = 128, kXaParams = 4, kXaSampleWords = 16;
constexpr uint32_t kXaRate = 37800, kXaHalfRateHz = 18900;
constexpr int kXaFramesPerPush = 4;
// Sectors reach the CD input ring on the console's 2000-cycle steps, later
// still while a response waits for its acknowledge, and the mix takes a frame
// every 768 cycles: drained the moment it arrived, the ring would run dry just
// before each next sector, a hole of exact silence in running music. So once
// it is empty the mix lets it fill before it takes from it again: two CD-DA
// sectors' worth (2/75 s) and 64 frames, for a switch to the next channel of
// an interleaved XA stream (its sectors come a sector later than the last
// channel's) and the steps' jitter and stalls, twice over.
constexpr uint32_t kCdReserve = 2 * kCddaFrames + 64;
// A stream sought back to its start (a game's music loop) or switched to
// another channel brings its next sector sooner or later than the last one's
// sound runs out, and the ring keeps that difference for as long as the music
// plays: added up, in the end a gap or a ring full to overflowing. So once the
// ring, at its lowest as an XA sector comes in, is more than a sector and its
// margin away from the reserve, it is steered back to it: each sector is
// resampled for up to 0.5 % fewer or more frames (1 Hz for every frame off, a
// change of pitch too small to hear, as the window's audio queue does), until
// the ring is within a few frames of the reserve. A channel switch or a loop
// alone moves it less and plays on at the exact rate.
constexpr int32_t kCdTrimFrom = kCddaFrames + 64;
constexpr int32_t kCdTrimTo = 16;
constexpr int32_t kCdTrimMax = kSpuRate / 200;


// Gaussian interpolation weights: computed once per process, not part of the
// reset state.
int16_t s_gauss[kGaussRows][4];

void build_gauss() {
    const double divisor = 2.0 * 0.55 * 0.55;
    for (int i = 0; i < kGaussRows; ++i) {
        const double f = i / 256.0 - 0.5;
        double c[4], sum = 0;
        for (int j = 0; j < 4; ++j) {
            const double d = (j - 1.5) - f;
            c[j] = std::exp(-d * d / divisor);
            sum += c[j];
        }
        int w[4];
        for (int j : {0, 2, 3}) w[j] = static_cast<int>(std::trunc(c[j] / sum * 32640 + 0.5));
        w[1] = 32640 - w[0] - w[2] - w[3];
        for (int j = 0; j < 4; ++j) s_gauss[i][j] = static_cast<int16_t>(w[j]);
    }
}

int32_t clamp16(int32_t v) { return std::clamp(v, -32768, 32767); }
int32_t clamp16(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -32768, 32767)); }
// Fixed-point product with a 15-bit fraction.
int32_t mul15(int64_t a, int64_t b) { return static_cast<int32_t>((a * b) >> 15); }

uint16_t ram16(uint32_t a) { return le_read16(g_spu.ram + (a & kHalfMask)); }
void ram_put16(uint32_t a, uint32_t v) { le_write16(g_spu.ram + (a & kHalfMask), v); }
const uint8_t* block_at(uint32_t a) { return g_spu.ram + (a & kBlockMask); }

bool irq_armed() { return (g_spu.cnt & kCntIrqEnable) && !g_spu.irq_flag; }

// Rare: out of line, so that the tests in the mix's voice loop stay small.
[[gnu::noinline, gnu::cold]] void irq_hit() {
    g_spu.irq_flag = 1;
    irq_line_raise(kIrqSpu);
}

// A write or a capture at byte address x: its 8-byte unit.
void irq_test(uint32_t x) {
    if (irq_armed() && (x & kRamMask) / 8 == g_spu.irq_addr) irq_hit();
}

// A voice fetches whole 16-byte blocks: an address in either half is hit.
void irq_test_block(uint32_t x) {
    if (irq_armed() && (x & kBlockMask) == ((uint32_t{g_spu.irq_addr} * 8) & kBlockMask)) irq_hit();
}

// The sweep itself, apart from the common fixed volume.
[[gnu::noinline]] void sweep_volume(uint16_t reg, int16_t& cur, int32_t& counter) {
    if (--counter >= 1) return;
    const int32_t mag = std::abs(int32_t{cur});
    const SpuEnvelopeStep st =
        spu_envelope_step(reg & 0x7F, (reg & kVolSweepDecreasing) != 0, (reg & kVolSweepExponential) != 0, mag);
    int32_t v = std::clamp(mag + st.delta, 0, kLevelMax);
    if (reg & kVolSweepNegative) v = -v;
    cur = static_cast<int16_t>(v);
    counter = st.reload;
}

inline void update_volume(uint16_t reg, int16_t& cur, int32_t& counter) {
    if (reg & kVolSweep)
        sweep_volume(reg, cur, counter);
    else
        cur = static_cast<int16_t>(static_cast<uint16_t>(reg << 1));
}

void update_volume(uint16_t reg, SpuSweep& s) { update_volume(reg, s.cur, s.counter); }

inline void update_voice_volumes(SpuVoice& v) {
    update_volume(v.vol_left, v.cur_left, v.sweep_left);
    update_volume(v.vol_right, v.cur_right, v.sweep_right);
}

int32_t sustain_level(const SpuVoice& v) { return ((v.adsr1 & 0xF) + 1) * 0x800; }

void envelope(SpuVoice& v) {
    if (--v.env_counter >= 1) return;
    int rate = 0, decreasing = 1, exponential = 0;
    switch (v.phase) {
    case kAttack:
        rate = (v.adsr1 >> 8) & 0x7F;
        decreasing = 0;
        exponential = v.adsr1 >> 15;
        break;
    case kDecay:
        rate = ((v.adsr1 >> 4) & 0xF) * 4;
        exponential = 1;
        break;
    case kSustain:
        rate = (v.adsr2 >> 6) & 0x7F;
        decreasing = (v.adsr2 >> 14) & 1;
        exponential = v.adsr2 >> 15;
        break;
    case kRelease:
        rate = (v.adsr2 & 0x1F) * 4;
        exponential = (v.adsr2 >> 5) & 1;
        break;
    default: return;
    }
    const SpuEnvelopeStep st = spu_envelope_step(rate, decreasing, exponential, v.level);
    v.level = std::clamp(v.level + st.delta, 0, kLevelMax);
    v.env_counter = st.reload;
    if (v.phase == kAttack && v.level == kLevelMax) v.phase = kDecay;
    else if (v.phase == kDecay && v.level <= sustain_level(v)) v.phase = kSustain;
    else if (v.phase == kRelease && v.level == 0) v.phase = kOff;
}

// The block at the voice's address: its flags, its loop start, its samples.
void load_block(SpuVoice& v) {
    const uint8_t* b = block_at(v.addr);
    v.block_flags = b[1];
    if (v.block_flags & kFlagLoopStart) v.repeat_addr = static_cast<uint16_t>((v.addr & kRamMask) / 8);
    spu_adpcm_decode(b, v.hist, v.samples + 3);
}

void key_on(int n) {
    SpuVoice& v = g_spu.v[n];
    v.counter = 0;
    v.addr = uint32_t{v.start_addr} * 8;
    std::memset(v.samples, 0, sizeof v.samples);
    v.hist[0] = v.hist[1] = 0;
    v.phase = kAttack;
    v.level = 0;
    v.env_counter = 0;
    g_spu.endx &= ~(1u << n);
    irq_test_block(v.addr);
    load_block(v);
}

void key_off(int n) {
    SpuVoice& v = g_spu.v[n];
    if (v.phase != kOff) {
        v.phase = kRelease;
        v.env_counter = 0;
    }
}

void keys(uint32_t bits, int first, void (*action)(int)) {
    for (int n = first; n < kSpuVoices && bits; ++n, bits >>= 1)
        if (bits & 1) action(n);
}

void next_block(SpuVoice& v, int n) {
    if (v.block_flags & kFlagEnd) {
        g_spu.endx |= 1u << n;
        if (v.block_flags & kFlagRepeat) {
            v.addr = uint32_t{v.repeat_addr} * 8;
        } else {
            v.phase = kOff;
            v.level = 0;
            v.addr = (v.addr + kAdpcmBlockBytes) & kRamMask;
        }
    } else {
        v.addr = (v.addr + kAdpcmBlockBytes) & kRamMask;
    }
    irq_test_block(v.addr);
    std::memcpy(v.samples, v.samples + kAdpcmBlockSamples, 3 * sizeof v.samples[0]);
    load_block(v);
}

void transfer_write(uint16_t h) {
    irq_test(g_spu.xfer_addr);
    ram_put16(g_spu.xfer_addr, h);
    g_spu.xfer_addr = (g_spu.xfer_addr + 2) & kRamMask;
}

void fifo_flush() {
    for (int i = 0; i < g_spu.fifo_n; ++i) transfer_write(g_spu.fifo[i]);
    g_spu.fifo_n = 0;
}

void out_push(int32_t l, int32_t r) {
    const uint32_t next = (g_spu.out_head + 1) & kOutMask;
    if (next == g_spu.out_tail) g_spu.out_tail = (g_spu.out_tail + 1) & kOutMask;
    g_spu.out[g_spu.out_head][0] = static_cast<int16_t>(l);
    g_spu.out[g_spu.out_head][1] = static_cast<int16_t>(r);
    g_spu.out_head = next;
}

void noise_step() {
    g_spu.noise_timer -= 4 + static_cast<int32_t>(cnt_noise_step(g_spu.cnt));
    if (g_spu.noise_timer >= 0) return;
    const uint32_t n = g_spu.noise_level;
    const uint32_t parity = ((n >> 15) ^ (n >> 12) ^ (n >> 11) ^ (n >> 10)) & 1;
    g_spu.noise_level = static_cast<uint16_t>((n << 1) | (parity ^ 1));
    const int32_t reload = 0x20000 >> cnt_noise_shift(g_spu.cnt);
    g_spu.noise_timer += reload;
    if (g_spu.noise_timer < 0) g_spu.noise_timer += reload;
}

// ---- Reverb ----

// Addresses of the work area [B, 512 KiB) from the current address A plus a
// signed offset in bytes: a non-negative remainder, so that no register value
// leads out of sound RAM.
struct ReverbArea {
    int32_t base;  // B
    int32_t size;  // S
    int32_t cur;   // A
};

uint32_t reverb_addr(const ReverbArea& w, int32_t offset) {
    int32_t rel = w.cur - w.base + offset;
    // Nearly always at most one wrap away; a small work area may need more.
    if (rel >= w.size) {
        rel -= w.size;
        if (rel >= w.size) rel %= w.size;
    } else if (rel < 0) {
        rel += w.size;
        if (rel < 0) rel = rel % w.size + w.size;
    }
    return static_cast<uint32_t>(w.base + rel) & kHalfMask;
}

int32_t rev_vol(int k) { return static_cast<int16_t>(g_spu.rev[k]); }
int32_t rev_off(int k) { return int32_t{g_spu.rev[k]} * 8; }

int32_t rd(const ReverbArea& w, int k) { return static_cast<int16_t>(ram16(reverb_addr(w, rev_off(k)))); }
int32_t rd_before(const ReverbArea& w, int k) {
    return static_cast<int16_t>(ram16(reverb_addr(w, rev_off(k) - 2)));
}
int32_t rd_diff(const ReverbArea& w, int k, int d) {
    return static_cast<int16_t>(ram16(reverb_addr(w, rev_off(k) - rev_off(d))));
}
void wr(const ReverbArea& w, int k, int64_t v) {
    ram_put16(reverb_addr(w, rev_off(k)), static_cast<uint16_t>(clamp16(v)));
}

// Register roles.
constexpr int kApf1Delay = 0, kApf2Delay = 1, kReflectVol = 2, kCombVol1 = 3, kWallVol = 7, kApfVol1 = 8,
              kApfVol2 = 9, kSameReflectL = 10, kComb1L = 12, kComb2L = 14, kSameSourceL = 16,
              kCrossReflectL = 18, kComb3L = 20, kComb4L = 22, kCrossSourceL = 24, kApf1L = 26, kApf2L = 28,
              kInVolL = 30, kInVolR = 31;

void reverb_step(int32_t in_l, int32_t in_r) {
    const int32_t base = int32_t{g_spu.mbase} * 8;
    const ReverbArea w{base, static_cast<int32_t>(kSpuRamBytes) - base, static_cast<int32_t>(g_spu.rev_addr)};
    const int32_t lin = clamp16(in_l), rin = clamp16(in_r);
    const bool write = g_spu.cnt & kCntReverbWrite;
    if (write) {
        const int32_t lv = mul15(lin, rev_vol(kInVolL));
        const int32_t rv = mul15(rev_vol(kInVolR), rin);
        const struct {
            int dst, src;
            int32_t in;
        } reflections[] = {
            {kSameReflectL, kSameSourceL, lv},
            {kSameReflectL + 1, kSameSourceL + 1, rv},
            {kCrossReflectL, kCrossSourceL + 1, lv},
            {kCrossReflectL + 1, kCrossSourceL, rv},
        };
        for (const auto& r : reflections) {
            const int32_t before = rd_before(w, r.dst);
            const int32_t wall = mul15(rd(w, r.src), rev_vol(kWallVol));
            wr(w, r.dst, int64_t{mul15(wall + r.in - before, rev_vol(kReflectVol))} + before);
        }
    }
    int32_t comb[2][4];
    for (int side = 0; side < 2; ++side) {
        comb[side][0] = rd(w, kComb1L + side);
        comb[side][1] = rd(w, kComb2L + side);
        comb[side][2] = rd(w, kComb3L + side);
        comb[side][3] = rd(w, kComb4L + side);
    }
    // Each all-pass stage reads its delayed tap again right after its own
    // write, before the other side's write.
    int32_t stage1[2], delayed1[2];
    for (int side = 0; side < 2; ++side) {
        const int apf = kApf1L + side;
        int32_t v = 0;
        for (int c = 0; c < 4; ++c) v += mul15(comb[side][c], rev_vol(kCombVol1 + c));
        v -= mul15(rd_diff(w, apf, kApf1Delay), rev_vol(kApfVol1));
        if (write) wr(w, apf, v);
        stage1[side] = v;
        delayed1[side] = rd_diff(w, apf, kApf1Delay);
    }
    int32_t result[2];
    for (int side = 0; side < 2; ++side) {
        const int apf = kApf2L + side;
        const int32_t v = delayed1[side] + mul15(stage1[side], rev_vol(kApfVol1)) -
                          mul15(rd_diff(w, apf, kApf2Delay), rev_vol(kApfVol2));
        if (write) wr(w, apf, v);
        result[side] = clamp16(int64_t{mul15(v, rev_vol(kApfVol2))} + rd_diff(w, apf, kApf2Delay));
    }
    g_spu.rev_l = result[0];
    g_spu.rev_r = result[1];
    uint32_t a = (g_spu.rev_addr + 2) & kHalfMask;
    if (a < static_cast<uint32_t>(w.base)) a = static_cast<uint32_t>(w.base);
    g_spu.rev_addr = a;
}

// ---- Mixing ----

void mix_frame() {
    noise_step();
    int32_t dry_l = 0, dry_r = 0, rev_in_l = 0, rev_in_r = 0;
    for (int n = 0; n < kSpuVoices; ++n) {
        SpuVoice& v = g_spu.v[n];
        update_voice_volumes(v);
        if (v.phase == kOff) {
            v.out = 0;
            continue;
        }
        const uint32_t bit = 1u << n;
        int32_t sample;
        if (g_spu.non & bit) {
            sample = static_cast<int16_t>(g_spu.noise_level);
        } else {
            const int16_t* s = v.samples + (v.counter >> 12);
            const int16_t* g = s_gauss[(v.counter >> 4) & 0xFF];
            sample = (g[0] * s[0] + g[1] * s[1] + g[2] * s[2] + g[3] * s[3]) >> 15;
        }
        sample = (sample * v.level) >> 15;

        uint32_t step = v.pitch;
        if (n > 0 && (g_spu.pmon & bit))
            step = static_cast<uint32_t>((uint64_t(int32_t{g_spu.v[n - 1].out} + 0x8000) * step) >> 15);
        v.counter += std::min(step, kMaxStep);
        while (v.counter >= kCounterPerBlock) {
            v.counter -= kCounterPerBlock;
            next_block(v, n);
        }

        v.out = static_cast<int16_t>(sample);
        if (v.phase != kOff) envelope(v);

        const int32_t l = mul15(v.cur_left, sample), r = mul15(v.cur_right, sample);
        dry_l += l;
        dry_r += r;
        if (g_spu.eon & bit) {
            rev_in_l += l;
            rev_in_r += r;
        }
        if (n == 1) ram_put16(kCaptureVoice1 + 2 * g_spu.capture, static_cast<uint16_t>(sample));
        if (n == 3) ram_put16(kCaptureVoice3 + 2 * g_spu.capture, static_cast<uint16_t>(sample));
    }

    int32_t cd_left = 0, cd_right = 0;
    if (g_spu.cd_head == g_spu.cd_tail) {
        g_spu.cd_playing = 0;
        g_spu.cd_held = 0;
    } else if (!g_spu.cd_playing) {
        if (g_spu.cd_held < kCdReserve)
            ++g_spu.cd_held;
        else
            g_spu.cd_playing = 1;
    }
    if (g_spu.cd_playing) {
        cd_left = g_spu.cd[g_spu.cd_tail][0];
        cd_right = g_spu.cd[g_spu.cd_tail][1];
        g_spu.cd_tail = (g_spu.cd_tail + 1) & kCdMask;
    }
    ram_put16(2 * g_spu.capture, static_cast<uint16_t>(cd_left));
    ram_put16(kCaptureCdRight + 2 * g_spu.capture, static_cast<uint16_t>(cd_right));
    irq_test(2 * g_spu.capture);
    g_spu.capture = (g_spu.capture + 1) & kCaptureMask;
    if (g_spu.cnt & kCntCdMix) {
        const int32_t l = mul15(static_cast<int16_t>(g_spu.cd_l), cd_left);
        const int32_t r = mul15(static_cast<int16_t>(g_spu.cd_r), cd_right);
        dry_l += l;
        dry_r += r;
        if (g_spu.cnt & kCntCdReverb) {
            rev_in_l += l;
            rev_in_r += r;
        }
    }

    update_volume(g_spu.main_l, g_spu.ml);
    update_volume(g_spu.main_r, g_spu.mr);
    int32_t out_l = 0, out_r = 0;
    if (g_spu.cnt & kCntDryMix) {
        out_l = mul15(clamp16(dry_l), g_spu.ml.cur);
        out_r = mul15(clamp16(dry_r), g_spu.mr.cur);
    }

    // Reverb runs at half the rate: the first frame after reset, then every
    // second one; the frames between keep its last output.
    const int32_t ran = g_spu.rev_phase;
    g_spu.rev_phase ^= 1;
    if (ran == 0) reverb_step(rev_in_l, rev_in_r);

    if (g_spu.cnt & kCntOutput) {
        out_l = clamp16(out_l + mul15(static_cast<int16_t>(g_spu.rev_out_l), g_spu.rev_l));
        out_r = clamp16(out_r + mul15(static_cast<int16_t>(g_spu.rev_out_r), g_spu.rev_r));
    } else {
        out_l = out_r = 0;
    }
    out_push(out_l, out_r);
}

// ---- CD audio input ----

void cd_push(int32_t l, int32_t r) {
    const uint32_t next = (g_spu.cd_head + 1) & kCdMask;
    if (g_spu.cd_mute || (g_spu.xa_mute && g_spu.pushing_xa)) {
        l = r = 0;
    } else {
        const int32_t ll = g_spu.cdv[0], lr = g_spu.cdv[1], rl = g_spu.cdv[2], rr = g_spu.cdv[3];
        const int32_t ol = clamp16((l * ll + r * rl) >> 7);
        r = clamp16((l * lr + r * rr) >> 7);
        l = ol;
    }
    g_spu.cd[g_spu.cd_head][0] = static_cast<int16_t>(l);
    g_spu.cd[g_spu.cd_head][1] = static_cast<int16_t>(r);
    g_spu.cd_head = next;
}

bool cd_full() { return ((g_spu.cd_head + 1) & kCdMask) == g_spu.cd_tail; }

// The output rate of the XA sector coming in now: the mix's own, or a hair
// off it to bring the ring back to its reserve.
uint32_t xa_out_rate() {
    const int32_t off = static_cast<int32_t>((g_spu.cd_head - g_spu.cd_tail) & kCdMask) - int32_t{kCdReserve};
    if (!g_spu.cd_playing || std::abs(off) <= kCdTrimTo) g_spu.cd_trimming = 0;
    else if (std::abs(off) > kCdTrimFrom) g_spu.cd_trimming = 1;
    if (!g_spu.cd_trimming) return kSpuRate;
    return static_cast<uint32_t>(kSpuRate - std::clamp(off, -kCdTrimMax, kCdTrimMax));
}

// One XA sound unit of 28 samples with its history.
void xa_unit(uint8_t param, const uint8_t* words, int unit, bool eight_bit, int16_t* hist, int16_t* out) {
    int shift = param & 0xF;
    if (shift > 12) shift = 9;
    const int filter = (param >> 4) & 3;
    for (int j = 0; j < kAdpcmBlockSamples; ++j) {
        int32_t raw;
        if (eight_bit) {
            raw = int32_t{words[4 * j + unit]} << 8;
        } else {
            const uint8_t b = words[4 * j + unit / 2];
            raw = int32_t{(unit & 1) ? uint8_t(b >> 4) : uint8_t(b & 0xF)} << 12;
        }
        int32_t s = static_cast<int16_t>(raw) >> shift;
        s += (k_pos[filter] * hist[0] + k_neg[filter] * hist[1] + 32) >> 6;
        s = clamp16(s);
        hist[1] = hist[0];
        hist[0] = static_cast<int16_t>(s);
        out[j] = static_cast<int16_t>(s);
    }
}

}  // namespace

void spu_reset() {
    if (s_gauss[0][1] == 0) build_gauss();
    g_spu = SpuState{};
    g_spu.next_sample = rt_cycles() + kSpuCyclesPerFrame;
    resampler_init(&g_spu.xa_rs, kXaRate, kSpuRate);
}

void spu_update() {
    const uint64_t now = rt_cycles();
    while (now >= g_spu.next_sample) {
        mix_frame();
        g_spu.next_sample += kSpuCyclesPerFrame;
    }
}

uint16_t spu_read16(uint32_t addr) {
    const uint32_t off = addr & kRegMask;
    if (off < kVoiceRegsEnd) {
        const SpuVoice& v = g_spu.v[off >> 4];
        switch (off & 0xF) {
        case kVolLeft: return v.vol_left;
        case kVolRight: return v.vol_right;
        case kPitch: return v.pitch;
        case kStartAddr: return v.start_addr;
        case kAdsr1: return v.adsr1;
        case kAdsr2: return v.adsr2;
        case kLevel: return static_cast<uint16_t>(v.level);
        default: return v.repeat_addr;
        }
    }
    if (off >= kReverbRegs && off < kReverbRegsEnd) return g_spu.rev[(off - kReverbRegs) / 2];
    if (off >= kCurrentVols && off < kCurrentVolsEnd) {
        const SpuVoice& v = g_spu.v[(off - kCurrentVols) / 4];
        return static_cast<uint16_t>(off & 2 ? v.cur_right : v.cur_left);
    }
    switch (off) {
    case kMainVolL: return g_spu.main_l;
    case kMainVolR: return g_spu.main_r;
    case kRevOutL: return g_spu.rev_out_l;
    case kRevOutR: return g_spu.rev_out_r;
    case kPmonLow: return static_cast<uint16_t>(g_spu.pmon);
    case kPmonHigh: return static_cast<uint16_t>(g_spu.pmon >> 16);
    case kNonLow: return static_cast<uint16_t>(g_spu.non);
    case kNonHigh: return static_cast<uint16_t>(g_spu.non >> 16);
    case kEonLow: return static_cast<uint16_t>(g_spu.eon);
    case kEonHigh: return static_cast<uint16_t>(g_spu.eon >> 16);
    case kEndxLow: return static_cast<uint16_t>(g_spu.endx);
    case kEndxHigh: return static_cast<uint16_t>(g_spu.endx >> 16);
    case kReverbBase: return g_spu.mbase;
    case kIrqAddr: return g_spu.irq_addr;
    case kXferAddr: return g_spu.xfer_addr_reg;
    case kSpucnt: return g_spu.cnt;
    case kXferCtrl: return g_spu.xfer_ctrl;
    case kSpustat: {
        uint16_t st = g_spu.cnt & kCntStatusBits;
        if (g_spu.irq_flag) st |= kStatIrq;
        const uint32_t mode = cnt_transfer_mode(g_spu.cnt);
        if (mode == kTransferDmaWrite) st |= kStatDmaWrite;
        if (mode == kTransferDmaRead) st |= kStatDmaRead;
        if (g_spu.capture & 0x100) st |= kStatCaptureSecondHalf;
        return st;
    }
    case kCdVolL: return g_spu.cd_l;
    case kCdVolR: return g_spu.cd_r;
    case kExtVolL: return g_spu.ext_l;
    case kExtVolR: return g_spu.ext_r;
    default: return 0;
    }
}

namespace {

void set_low(uint32_t& mask, uint16_t v) { mask = (mask & 0xFFFF0000u) | v; }
void set_high(uint32_t& mask, uint16_t v) { mask = (mask & 0xFFFFu) | uint32_t{v} << 16; }

}  // namespace

void spu_write16(uint32_t addr, uint16_t value) {
    const uint32_t off = addr & kRegMask;
    if (off < kVoiceRegsEnd) {
        SpuVoice& v = g_spu.v[off >> 4];
        switch (off & 0xF) {
        case kVolLeft: v.vol_left = value; break;
        case kVolRight: v.vol_right = value; break;
        case kPitch: v.pitch = value; break;
        case kStartAddr: v.start_addr = value; break;
        case kAdsr1: v.adsr1 = value; break;
        case kAdsr2: v.adsr2 = value; break;
        case kLevel: v.level = static_cast<int16_t>(value); break;
        default: v.repeat_addr = value; break;
        }
        return;
    }
    if (off >= kReverbRegs && off < kReverbRegsEnd) {
        g_spu.rev[(off - kReverbRegs) / 2] = value;
        return;
    }
    switch (off) {
    case kMainVolL: g_spu.main_l = value; break;
    case kMainVolR: g_spu.main_r = value; break;
    case kRevOutL: g_spu.rev_out_l = value; break;
    case kRevOutR: g_spu.rev_out_r = value; break;
    case kKeyOnLow: keys(value, 0, key_on); break;
    case kKeyOnHigh: keys(value & 0xFF, 16, key_on); break;
    case kKeyOffLow: keys(value, 0, key_off); break;
    case kKeyOffHigh: keys(value & 0xFF, 16, key_off); break;
    case kPmonLow: set_low(g_spu.pmon, value); break;
    case kPmonHigh: set_high(g_spu.pmon, value); break;
    case kNonLow: set_low(g_spu.non, value); break;
    case kNonHigh: set_high(g_spu.non, value); break;
    case kEonLow: set_low(g_spu.eon, value); break;
    case kEonHigh: set_high(g_spu.eon, value); break;
    case kReverbBase:
        g_spu.mbase = value;
        g_spu.rev_addr = uint32_t{value} * 8;
        break;
    case kIrqAddr: g_spu.irq_addr = value; break;
    case kXferAddr:
        g_spu.xfer_addr_reg = value;
        g_spu.xfer_addr = uint32_t{value} * 8;
        break;
    case kFifoPort:
        if (g_spu.fifo_n < kFifoSize) g_spu.fifo[g_spu.fifo_n++] = value;
        if (cnt_transfer_mode(g_spu.cnt) == kTransferManual) fifo_flush();
        break;
    case kSpucnt:
        g_spu.cnt = value;
        if (!(value & kCntIrqEnable)) g_spu.irq_flag = 0;
        if (cnt_transfer_mode(value) == kTransferManual) fifo_flush();
        break;
    case kXferCtrl: g_spu.xfer_ctrl = value; break;
    case kCdVolL: g_spu.cd_l = value; break;
    case kCdVolR: g_spu.cd_r = value; break;
    case kExtVolL: g_spu.ext_l = value; break;
    case kExtVolR: g_spu.ext_r = value; break;
    default: break;
    }
}

void spu_dma_write(uint32_t word) {
    transfer_write(static_cast<uint16_t>(word));
    transfer_write(static_cast<uint16_t>(word >> 16));
}

uint32_t spu_dma_read() {
    const uint32_t a = g_spu.xfer_addr;
    const uint32_t w = ram16(a) | uint32_t{ram16(a + 2)} << 16;
    g_spu.xfer_addr = (a + 4) & kRamMask;
    return w;
}

size_t rt_audio_read(int16_t* out, size_t frames) {
    size_t n = 0;
    while (n < frames && g_spu.out_tail != g_spu.out_head) {
        const uint32_t end = g_spu.out_head > g_spu.out_tail ? g_spu.out_head : kOutFrames;
        const size_t run = std::min<size_t>(frames - n, end - g_spu.out_tail);
        std::memcpy(out + 2 * n, g_spu.out[g_spu.out_tail], run * sizeof g_spu.out[0]);
        n += run;
        g_spu.out_tail = static_cast<uint32_t>((g_spu.out_tail + run) & kOutMask);
    }
    return n;
}

void spu_adpcm_decode(const uint8_t* block, int16_t hist[2], int16_t out[28]) {
    int shift = block[0] & 0xF;
    if (shift > 12) shift = 9;
    int filter = (block[0] >> 4) & 7;
    if (filter > 4) filter = 4;
    const int32_t kp = k_pos[filter], kn = k_neg[filter];
    int32_t h0 = hist[0], h1 = hist[1];
    for (int i = 0; i < kAdpcmBlockSamples; ++i) {
        const uint32_t nibble = (block[2 + i / 2] >> (4 * (i & 1))) & 0xF;
        int32_t s = static_cast<int16_t>(static_cast<uint16_t>(nibble << 12)) >> shift;
        s = clamp16(s + ((kp * h0 + kn * h1 + 32) >> 6));
        out[i] = static_cast<int16_t>(s);
        h1 = h0;
        h0 = s;
    }
    hist[0] = static_cast<int16_t>(h0);
    hist[1] = static_cast<int16_t>(h1);
}

SpuEnvelopeStep spu_envelope_step(int rate, int decreasing, int exponential, int level) {
    const int shift = (rate >> 2) & 0x1F;
    const int step = rate & 3;
    const int slow = std::max(shift - 11, 0);
    SpuEnvelopeStep r{1 << slow, 0};
    const int scale = shift < 11 ? 1 << (11 - shift) : 1;
    if (!decreasing) {
        r.delta = (7 - step) * scale;
        if (exponential && level > 0x6000) r.reload = 4 << slow;
    } else {
        r.delta = (step - 8) * scale;
        if (exponential) r.delta = static_cast<int32_t>((int64_t{r.delta} * level) >> 15);
    }
    return r;
}

uint16_t spu_ram_read16(uint32_t addr) { return ram16(addr); }

void spu_cd_set_volume(int ll, int lr, int rl, int rr) {
    g_spu.cdv[0] = static_cast<uint8_t>(ll);
    g_spu.cdv[1] = static_cast<uint8_t>(lr);
    g_spu.cdv[2] = static_cast<uint8_t>(rl);
    g_spu.cdv[3] = static_cast<uint8_t>(rr);
}

void spu_cd_set_mute(int cd_mute, int xa_mute) {
    g_spu.cd_mute = cd_mute;
    g_spu.xa_mute = xa_mute;
}

void spu_cd_cdda(const uint8_t* sector) {
    for (int i = 0; i < kCddaFrames && !cd_full(); ++i)
        cd_push(static_cast<int16_t>(le_read16(sector + 4 * i)), static_cast<int16_t>(le_read16(sector + 4 * i + 2)));
}

int spu_cd_xa(const uint8_t* sector) {
    const uint8_t coding = sector[kSubheaderCoding];
    const bool stereo = coding & kXaStereo;
    const bool eight_bit = ((coding >> 4) & 3) == 1;
    resampler_trim(&g_spu.xa_rs, kSpuRate);  // a new input rate takes the mix rate's filter
    resampler_set_rate(&g_spu.xa_rs, (coding & kXaHalfRate) ? kXaHalfRateHz : kXaRate);
    resampler_trim(&g_spu.xa_rs, xa_out_rate());
    g_spu.pushing_xa = 1;
    const int units = eight_bit ? 4 : 8;
    int produced = 0;
    int16_t left[kAdpcmBlockSamples], right[kAdpcmBlockSamples], frames[2 * kXaFramesPerPush];
    for (uint32_t g = 0; g < kXaGroupCount; ++g) {
        const uint8_t* group = sector + kXaData + g * kXaGroupBytes;
        const uint8_t* words = group + kXaSampleWords;
        for (int u = 0; u < units; u += stereo ? 2 : 1) {
            xa_unit(group[kXaParams + u], words, u, eight_bit, g_spu.xa_hist, left);
            if (stereo) xa_unit(group[kXaParams + u + 1], words, u + 1, eight_bit, g_spu.xa_hist + 2, right);
            const int16_t* r = stereo ? right : left;
            for (int j = 0; j < kAdpcmBlockSamples; ++j) {
                const int n = resampler_push(&g_spu.xa_rs, left[j], r[j], frames, kXaFramesPerPush);
                for (int k = 0; k < n; ++k)
                    if (!cd_full()) cd_push(frames[2 * k], frames[2 * k + 1]);
                produced += n;
            }
        }
    }
    g_spu.pushing_xa = 0;
    return produced;
}
