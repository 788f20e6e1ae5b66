// The sound processor's CD audio input: whole raw sectors from the drive
// (CD-DA while it plays, XA-ADPCM while it reads interleaved audio) decoded,
// resampled to the mix rate and put through the game's volume matrix into a
// ring the mix takes one frame from each frame.
#pragma once

#include <cstdint>

#include "runtime/spu_state.h"

// The XA decoder's resampler set up; the rest is the record's reset.
void spu_cd_reset();

// Left-to-left, left-to-right, right-to-left, right-to-right (the low byte of
// each; 0x80 is unity).
void spu_cd_set_volume(int ll, int lr, int rl, int rr);
void spu_cd_set_mute(int cd_mute, int xa_mute);
// One raw 2352-byte CD-DA sector: 588 stereo frames.
void spu_cd_cdda(const uint8_t* sector);
// One raw 2352-byte XA-ADPCM sector; answers the 44100 Hz frames it made.
int spu_cd_xa(const uint8_t* sector);

// This frame's CD input, silence while the ring fills after running dry; an
// empty ring, the common case, without a call.
struct SpuCdFrame {
    int32_t left, right;
};
SpuCdFrame spu_cd_take_queued();
inline SpuCdFrame spu_cd_take() {
    if (g_spu.cd_head != g_spu.cd_tail) return spu_cd_take_queued();
    g_spu.cd_playing = 0;
    g_spu.cd_held = 0;
    return {0, 0};
}
