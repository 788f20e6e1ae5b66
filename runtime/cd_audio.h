// The port between the CD-ROM drive and what plays the disc's sound: the drive
// hands over whole raw 2352-byte sectors (CD-DA while it plays, XA-ADPCM while
// it reads interleaved audio) and the game's volume and mute settings, and
// never learns who listens. The board connects the sound processor's CD input;
// a test connects a recorder.
#pragma once

#include <cstdint>

struct CdAudioSink {
    void* ctx;
    void (*cdda)(void* ctx, const uint8_t* sector);
    void (*xa)(void* ctx, const uint8_t* sector);
    // Left-to-left, left-to-right, right-to-left, right-to-right (0x80 is unity).
    void (*set_volume)(void* ctx, int ll, int lr, int rl, int rr);
    void (*set_mute)(void* ctx, int cd_mute, int xa_mute);
};
