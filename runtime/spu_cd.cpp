#include "runtime/spu_cd.h"

#include <cstdlib>

#include "common/cd_sector.h"
#include "runtime/adpcm.h"

namespace {

constexpr uint32_t kCdFrames = kSpuCdFrames;
constexpr uint32_t kCdMask = kCdFrames - 1;

// CD audio: a CD-DA sector is stereo frames of two 16-bit samples; an XA
// sector's coding byte is the first subheader copy's.
constexpr int kCddaFrames = kRawSectorSize / 4;
constexpr uint8_t kXaStereo = 1u << 0;
constexpr uint8_t kXaHalfRate = 1u << 2;
// 18 sound groups of 128 bytes from the user data on: 16 parameter bytes (unit
// k's at 4 + k), then 28 sample words of 4 bytes.
constexpr uint32_t kXaData = kMode2UserData, kXaGroupCount = 18, kXaGroupBytes = 128, kXaParams = 4,
                   kXaSampleWords = 16;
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

void cd_push(int32_t l, int32_t r) {
    const uint32_t next = (g_spu.cd_head + 1) & kCdMask;
    if (g_spu.cd_mute || (g_spu.xa_mute && g_spu.pushing_xa)) {
        l = r = 0;
    } else {
        const int32_t ll = g_spu.cdv[0], lr = g_spu.cdv[1], rl = g_spu.cdv[2], rr = g_spu.cdv[3];
        const int32_t ol = spu_clamp16((l * ll + r * rl) >> 7);
        r = spu_clamp16((l * lr + r * rr) >> 7);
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
    if (!g_spu.cd_playing || std::abs(off) <= kCdTrimTo)
        g_spu.cd_trimming = 0;
    else if (std::abs(off) > kCdTrimFrom)
        g_spu.cd_trimming = 1;
    if (!g_spu.cd_trimming) return kSpuRate;
    return static_cast<uint32_t>(kSpuRate - std::clamp(off, -kCdTrimMax, kCdTrimMax));
}

// One XA sound unit of 28 samples with its history: 4-bit codes in the low
// or high nibble of the unit's byte of each sample word, or 8-bit codes.
void xa_unit(uint8_t param, const uint8_t* words, int unit, bool eight_bit, int16_t* hist, int16_t* out) {
    const int shift = adpcm_shift(param & 0xF);
    const int filter = (param >> 4) & 3;
    int32_t h0 = hist[0], h1 = hist[1];
    for (int j = 0; j < kAdpcmBlockSamples; ++j) {
        uint32_t code;
        if (eight_bit) {
            code = uint32_t{words[4 * j + unit]} << 8;
        } else {
            const uint8_t b = words[4 * j + unit / 2];
            code = uint32_t{(unit & 1) ? uint8_t(b >> 4) : uint8_t(b & 0xF)} << 12;
        }
        out[j] = adpcm_sample(code, shift, filter, h0, h1);
    }
    hist[0] = static_cast<int16_t>(h0);
    hist[1] = static_cast<int16_t>(h1);
}

}  // namespace

void spu_cd_reset() { resampler_init(&g_spu.xa_rs, kXaRate, kSpuRate); }

SpuCdFrame spu_cd_take_queued() {
    SpuCdFrame f{0, 0};
    if (!g_spu.cd_playing) {
        if (g_spu.cd_held < kCdReserve)
            ++g_spu.cd_held;
        else
            g_spu.cd_playing = 1;
    }
    if (g_spu.cd_playing) {
        f.left = g_spu.cd[g_spu.cd_tail][0];
        f.right = g_spu.cd[g_spu.cd_tail][1];
        g_spu.cd_tail = (g_spu.cd_tail + 1) & kCdMask;
    }
    return f;
}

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
