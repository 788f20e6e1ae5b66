/*
 * Produces one output frame from the voices at a time. For a voice that is not off, the mix
 * interpolates a sample from the decoded block, scales it by the envelope level, then moves the
 * pitch counter on and decodes the next block once the counter passes the end. Key on decodes the
 * first block itself, so the mix finds samples ready. The reset has to build the interpolation
 * table before the first mix.
 */
#include "runtime/spu_voice.h"

#include <cmath>
#include <cstring>

#include "runtime/adpcm.h"

namespace {

// Swept volume registers: bit 12 sweeps the negative way, bits 13 and 14
// choose decreasing and exponential, bits 0-6 the rate.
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
// Just under four samples a frame, far below a block's 28, so a frame crosses at most one block
// boundary.
constexpr uint32_t kMaxStep = 0x3FFF;

// Voices 1 and 3 write their samples into their capture buffers in sound RAM,
// 512 halfwords each.
constexpr uint32_t kCaptureVoice1 = 0x800, kCaptureVoice3 = 0xC00;
constexpr int kGaussRows = 256;

constexpr int32_t kLevelMax = 0x7FFF;

enum Phase : int32_t { kOff = 0, kAttack = 1, kDecay = 2, kSustain = 3, kRelease = 4 };

// Gaussian interpolation weights: computed once per process, not part of the
// reset state.
int16_t s_gauss[kGaussRows][4];

// Row 0 centres the bell on the second of the four samples, row 128 halfway between the second and
// third.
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
        // The second weight takes up the rounding, so each row sums to exactly 32640. That is
        // below 32768, which keeps the interpolated sample within 16 bits.
        w[1] = 32640 - w[0] - w[2] - w[3];
        for (int j = 0; j < 4; ++j) s_gauss[i][j] = static_cast<int16_t>(w[j]);
    }
}

// Ranges from 0x800 to 0x8000. The top value lies above kLevelMax, so decay then ends at its first
// step.
int32_t sustain_level(const SpuVoice& v) { return ((v.adsr1 & 0xF) + 1) * 0x800; }

// Steps the level only when the counter runs out. Key on and key off zero the counter, so the new
// phase takes its first step on the voice's next frame.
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
    if (v.phase == kAttack && v.level == kLevelMax)
        v.phase = kDecay;
    else if (v.phase == kDecay && v.level <= sustain_level(v))
        v.phase = kSustain;
    else if (v.phase == kRelease && v.level == 0)
        v.phase = kOff;
}

// The block at the voice's address: its flags, its loop start, its samples.
void load_block(SpuVoice& v) {
    const uint8_t* b = spu_block_at(v.addr);
    v.block_flags = b[1];
    if (v.block_flags & kFlagLoopStart) v.repeat_addr = static_cast<uint16_t>((v.addr & kSpuRamMask) / 8);
    spu_adpcm_decode(b, v.hist, v.samples + 3);
}

// The flags tested are those of the block just finished. Even a voice that ends here has the
// following block fetched and decoded, but its level is already 0.
void next_block(SpuVoice& v, int n) {
    if (v.block_flags & kFlagEnd) {
        g_spu.endx |= 1u << n;
        if (v.block_flags & kFlagRepeat) {
            v.addr = uint32_t{v.repeat_addr} * 8;
        } else {
            v.phase = kOff;
            v.level = 0;
            v.addr = (v.addr + kAdpcmBlockBytes) & kSpuRamMask;
        }
    } else {
        v.addr = (v.addr + kAdpcmBlockBytes) & kSpuRamMask;
    }
    spu_irq_test_block(v.addr);
    // Interpolation reaches three samples back, so the old block's tail moves to the front before
    // decoding overwrites it.
    std::memcpy(v.samples, v.samples + kAdpcmBlockSamples, 3 * sizeof v.samples[0]);
    load_block(v);
}

// The noise source one frame on.
void noise_step() {
    g_spu.noise_timer -= 4 + static_cast<int32_t>(cnt_noise_step(g_spu.cnt));
    if (g_spu.noise_timer >= 0) return;
    const uint32_t n = g_spu.noise_level;
    const uint32_t parity = ((n >> 15) ^ (n >> 12) ^ (n >> 11) ^ (n >> 10)) & 1;
    // The inverted parity lets a level of 0 shift in a 1 instead of sticking.
    g_spu.noise_level = static_cast<uint16_t>((n << 1) | (parity ^ 1));
    const int32_t reload = 0x20000 >> cnt_noise_shift(g_spu.cnt);
    g_spu.noise_timer += reload;
    // One reload may not be enough: at shift 15 it is 4 while a frame takes up to 7, so 0 falls to
    // -7, then -3, then 1.
    if (g_spu.noise_timer < 0) g_spu.noise_timer += reload;
}

// Voice n, which is not off, plays its sample, moves on and adds it to sums.
inline void play(int n, SpuVoiceSums& sums) {
    SpuVoice& v = g_spu.v[n];
    const uint32_t bit = 1u << n;
    int32_t sample;
    if (g_spu.non & bit) {
        sample = static_cast<int16_t>(g_spu.noise_level);
    } else {
        // The index is at most 27, so the fourth sample read is at most samples[30], the last one.
        const int16_t* s = v.samples + (v.counter >> 12);
        const int16_t* g = s_gauss[(v.counter >> 4) & 0xFF];
        sample = (g[0] * s[0] + g[1] * s[1] + g[2] * s[2] + g[3] * s[3]) >> 15;
    }
    sample = (sample * v.level) >> 15;

    uint32_t step = v.pitch;
    // The previous voice's output scales the step from 0 to almost 2: at 0x4000 a pitch of 0x1000
    // becomes 0xC000 * 0x1000 >> 15 = 0x1800. Voice 0 has no predecessor.
    if (n > 0 && (g_spu.pmon & bit))
        step = static_cast<uint32_t>((uint64_t(int32_t{g_spu.v[n - 1].out} + 0x8000) * step) >> 15);
    v.counter += std::min(step, kMaxStep);
    while (v.counter >= kCounterPerBlock) {
        v.counter -= kCounterPerBlock;
        next_block(v, n);
    }

    v.out = static_cast<int16_t>(sample);
    // next_block may have just switched the voice off; the sample computed before that is still
    // mixed.
    if (v.phase != kOff) envelope(v);

    const int32_t l = spu_mul15(v.cur_left, sample), r = spu_mul15(v.cur_right, sample);
    sums.dry_l += l;
    sums.dry_r += r;
    if (g_spu.eon & bit) {
        sums.rev_l += l;
        sums.rev_r += r;
    }
    if (n == 1) spu_ram_put16(kCaptureVoice1 + 2 * g_spu.capture, static_cast<uint16_t>(sample));
    if (n == 3) spu_ram_put16(kCaptureVoice3 + 2 * g_spu.capture, static_cast<uint16_t>(sample));
}

}  // namespace

void spu_voices_reset() {
    // The centre weight of row 0 is never 0 once built, so it marks the table as done.
    if (s_gauss[0][1] == 0) build_gauss();
}

void spu_voice_key_on(int n) {
    SpuVoice& v = g_spu.v[n];
    v.counter = 0;
    v.addr = uint32_t{v.start_addr} * 8;
    std::memset(v.samples, 0, sizeof v.samples);
    // The history must be cleared before load_block, which decodes from it.
    v.hist[0] = v.hist[1] = 0;
    v.phase = kAttack;
    v.level = 0;
    v.env_counter = 0;
    g_spu.endx &= ~(1u << n);
    spu_irq_test_block(v.addr);
    load_block(v);
}

void spu_voice_key_off(int n) {
    SpuVoice& v = g_spu.v[n];
    // An off voice stays off; release would make the mix play it again.
    if (v.phase != kOff) {
        v.phase = kRelease;
        v.env_counter = 0;
    }
}

SpuVoiceSums spu_voices_mix() {
    noise_step();
    SpuVoiceSums sums{};
    // Ascending order matters: pitch modulation reads the output voice n - 1 has just stored. An
    // off voice stores 0, which leaves its neighbour's pitch unchanged.
    for (int n = 0; n < kSpuVoices; ++n) {
        SpuVoice& v = g_spu.v[n];
        spu_sweep(v.vol_left, v.cur_left, v.sweep_left);
        spu_sweep(v.vol_right, v.cur_right, v.sweep_right);
        if (v.phase == kOff)
            v.out = 0;
        else
            play(n, sums);
    }
    return sums;
}

// Out of line: the fixed volume is the common case.
[[gnu::noinline]] void spu_sweep_step(uint16_t reg, int16_t& cur, int32_t& counter) {
    if (--counter >= 1) return;
    // The sweep works on the magnitude and the sign is put back afterwards, so a decreasing sweep
    // heads for 0 from either side.
    const int32_t mag = std::abs(int32_t{cur});
    const SpuEnvelopeStep st =
        spu_envelope_step(reg & 0x7F, (reg & kVolSweepDecreasing) != 0, (reg & kVolSweepExponential) != 0, mag);
    int32_t v = std::clamp(mag + st.delta, 0, kLevelMax);
    if (reg & kVolSweepNegative) v = -v;
    cur = static_cast<int16_t>(v);
    counter = st.reload;
}

// A voice's block: a header byte (shift, filter 0-4, higher filters taken as
// 4), a flags byte, then 28 four-bit codes, low nibble first.
void spu_adpcm_decode(const uint8_t* block, int16_t hist[2], int16_t out[28]) {
    const int shift = adpcm_shift(block[0] & 0xF);
    const int filter = std::min((block[0] >> 4) & 7, kAdpcmFilters - 1);
    int32_t h0 = hist[0], h1 = hist[1];
    for (int i = 0; i < kAdpcmBlockSamples; ++i) {
        // Code 5, for example, is the high nibble of byte 4.
        const uint32_t nibble = (block[2 + i / 2] >> (4 * (i & 1))) & 0xF;
        out[i] = adpcm_sample(nibble << 12, shift, filter, h0, h1);
    }
    hist[0] = static_cast<int16_t>(h0);
    hist[1] = static_cast<int16_t>(h1);
}

// Shifts below 11 enlarge the step, higher ones lengthen the wait: rate 0 rises by 7 * 2048 =
// 14336 every frame, rate 48 (shift 12) by 7 every second frame.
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
        // The shift rounds down, so any level above 0 still drops by at least 1 and a release
        // reaches 0.
        if (exponential) r.delta = static_cast<int32_t>((int64_t{r.delta} * level) >> 15);
    }
    return r;
}
