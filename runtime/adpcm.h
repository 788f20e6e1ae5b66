// The ADPCM prediction of the console's sound: one sample from its 4- or 8-bit
// code, shifted into place, plus the prediction from the two samples before.
// The sound processor's voices and the drive's XA audio decode with it.
#pragma once

#include <algorithm>
#include <cstdint>

// The prediction filters, in 1/64.
constexpr int kAdpcmFilters = 5;
constexpr int32_t kAdpcmPositive[kAdpcmFilters] = {0, 60, 115, 98, 122};
constexpr int32_t kAdpcmNegative[kAdpcmFilters] = {0, 0, -52, -55, -60};

// A shift above 12 decodes as 9.
inline int adpcm_shift(int code) { return code > 12 ? 9 : code; }

// The next sample: code holds the sample's bits at the top of a halfword
// (bit 15 its sign), shift and filter (0-4) come from the block's header, and
// h0, h1 are the last two samples, which move on by one.
inline int16_t adpcm_sample(uint32_t code, int shift, int filter, int32_t& h0, int32_t& h1) {
    int32_t s = static_cast<int16_t>(static_cast<uint16_t>(code)) >> shift;
    s += (kAdpcmPositive[filter] * h0 + kAdpcmNegative[filter] * h1 + 32) >> 6;
    s = std::clamp(s, -32768, 32767);
    h1 = h0;
    h0 = s;
    return static_cast<int16_t>(s);
}
