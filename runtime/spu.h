// The sound processor's CD audio input: the CD-ROM drive hands it whole raw
// sectors (CD-DA while it plays, XA-ADPCM while it reads interleaved audio) and
// sets the CD volume matrix and mutes.
#pragma once

#include <cstdint>

// Left-to-left, left-to-right, right-to-left, right-to-right; 0x80 is unity.
void spu_cd_set_volume(int ll, int lr, int rl, int rr);
void spu_cd_set_mute(int cd_mute, int xa_mute);
// One raw 2352-byte CD-DA sector: 588 stereo frames.
void spu_cd_cdda(const uint8_t* sector);
// One raw 2352-byte XA-ADPCM sector; answers the 44100 Hz frames it made.
int spu_cd_xa(const uint8_t* sector);
