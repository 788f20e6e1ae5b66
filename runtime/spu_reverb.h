// The sound processor's reverb: a work area at the top of sound RAM, from the
// base register up, that the reflections, combs and all-pass stages read and
// (when SPUCNT allows) write, one step every second frame. Inline: the mix
// calls it every second frame, and a call of its own made every console step
// measurably slower.
#pragma once

#include <cstdint>

#include "runtime/spu_state.h"

namespace spu_reverb {

// Addresses of the work area [B, 512 KiB) from the current address A plus a
// signed offset in bytes: a non-negative remainder, so that no register value
// leads out of sound RAM.
struct ReverbArea {
    int32_t base;  // B
    int32_t size;  // S
    int32_t cur;   // A
};

inline uint32_t reverb_addr(const ReverbArea& w, int32_t offset) {
    int32_t rel = w.cur - w.base + offset;
    // Nearly always at most one wrap away; a small work area may need more.
    if (rel >= w.size) {
        rel -= w.size;
        if (rel >= w.size) rel %= w.size;
    } else if (rel < 0) {
        rel += w.size;
        if (rel < 0) rel = rel % w.size + w.size;
    }
    return static_cast<uint32_t>(w.base + rel) & kSpuHalfMask;
}

inline int32_t rev_vol(int k) { return static_cast<int16_t>(g_spu.rev[k]); }
inline int32_t rev_off(int k) { return int32_t{g_spu.rev[k]} * 8; }

inline int32_t rd(const ReverbArea& w, int k) { return static_cast<int16_t>(spu_ram16(reverb_addr(w, rev_off(k)))); }
inline int32_t rd_before(const ReverbArea& w, int k) {
    return static_cast<int16_t>(spu_ram16(reverb_addr(w, rev_off(k) - 2)));
}
inline int32_t rd_diff(const ReverbArea& w, int k, int d) {
    return static_cast<int16_t>(spu_ram16(reverb_addr(w, rev_off(k) - rev_off(d))));
}
inline void wr(const ReverbArea& w, int k, int64_t v) {
    spu_ram_put16(reverb_addr(w, rev_off(k)), static_cast<uint16_t>(spu_clamp16(v)));
}

// Register roles.
constexpr int kApf1Delay = 0, kApf2Delay = 1, kReflectVol = 2, kCombVol1 = 3, kWallVol = 7, kApfVol1 = 8, kApfVol2 = 9,
              kSameReflectL = 10, kComb1L = 12, kComb2L = 14, kSameSourceL = 16, kCrossReflectL = 18, kComb3L = 20,
              kComb4L = 22, kCrossSourceL = 24, kApf1L = 26, kApf2L = 28, kInVolL = 30, kInVolR = 31;

}  // namespace spu_reverb

// One step with this frame's reverb input; the output goes to the record's
// rev_l and rev_r, and the work address moves on.
inline void spu_reverb_step(int32_t in_l, int32_t in_r) {
    using namespace spu_reverb;
    const int32_t base = int32_t{g_spu.mbase} * 8;
    const ReverbArea w{base, static_cast<int32_t>(kSpuRamBytes) - base, static_cast<int32_t>(g_spu.rev_addr)};
    const int32_t lin = spu_clamp16(in_l), rin = spu_clamp16(in_r);
    const bool write = g_spu.cnt & kCntReverbWrite;
    if (write) {
        const int32_t lv = spu_mul15(lin, rev_vol(kInVolL));
        const int32_t rv = spu_mul15(rev_vol(kInVolR), rin);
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
            const int32_t wall = spu_mul15(rd(w, r.src), rev_vol(kWallVol));
            wr(w, r.dst, int64_t{spu_mul15(wall + r.in - before, rev_vol(kReflectVol))} + before);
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
        for (int c = 0; c < 4; ++c) v += spu_mul15(comb[side][c], rev_vol(kCombVol1 + c));
        v -= spu_mul15(rd_diff(w, apf, kApf1Delay), rev_vol(kApfVol1));
        if (write) wr(w, apf, v);
        stage1[side] = v;
        delayed1[side] = rd_diff(w, apf, kApf1Delay);
    }
    int32_t result[2];
    for (int side = 0; side < 2; ++side) {
        const int apf = kApf2L + side;
        const int32_t v = delayed1[side] + spu_mul15(stage1[side], rev_vol(kApfVol1)) -
                          spu_mul15(rd_diff(w, apf, kApf2Delay), rev_vol(kApfVol2));
        if (write) wr(w, apf, v);
        result[side] = spu_clamp16(int64_t{spu_mul15(v, rev_vol(kApfVol2))} + rd_diff(w, apf, kApf2Delay));
    }
    g_spu.rev_l = result[0];
    g_spu.rev_r = result[1];
    uint32_t a = (g_spu.rev_addr + 2) & kSpuHalfMask;
    if (a < static_cast<uint32_t>(w.base)) a = static_cast<uint32_t>(w.base);
    g_spu.rev_addr = a;
}
