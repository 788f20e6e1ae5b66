/* A long XA stream and a CD audio track through the drive into the mix, as a
   game plays its music: a 4-bit stereo stream of four channels read at single
   speed with the drive's filter on channel 2, looped at its end for as long as
   the music plays (GetlocL, asked every frame, tells when the drive has read
   the channel's last sector and the two after it: the stream starts again at
   the channel's first, so that its sound comes about when the last sector's
   has played out), then the audio track. Every vertical blank is counted; the report says at
   which one each part began, for the sound checker. */
#include "cd_ports.h"
#include "spu_guest.h"

/* The disc's layout (make_stream_disc.py). */
#define XA_LBA 200
#define XA_CHANNELS 4
#define XA_SECTORS 2400 /* 600 a channel: 32 s */
#define CHANNEL 2
#define CD_TRACK 2

/* The parts, in vertical blanks: the XA music plays through one loop and four
   seconds more, then the audio track. */
#define CD_AT_FRAME (60 * 36)

static uint32_t s_frames;

/* One look at the interrupt lines (a console step), counting vertical blanks. */
static uint32_t lines(void) {
    const uint32_t s = I_STAT;
    if (s & 1u) {
        I_STAT = ~1u;
        ++s_frames;
    }
    return s;
}

static uint8_t s_answer[16];

/* A command and its first answer (INT3, or INT5 for an error), acknowledged:
   the answer's type, 0 when none came. */
static int command(uint8_t cmd, const uint8_t* params, int n) {
    CD_INDEX = 0;
    for (int i = 0; i < n; ++i) CD_REG2 = params[i];
    CD_REG1 = cmd;
    for (int i = 0; i < 4000; ++i) {
        if (!(lines() & CD_LINE)) continue;
        CD_INDEX = 1;
        const int type = CD_REG3 & 7;
        for (int k = 0; k < 16 && (CD_INDEX & 0x20); ++k) s_answer[k] = CD_REG1;
        CD_REG3 = 0x1F;
        I_STAT = ~CD_LINE;
        if (type == 3 || type == 5) return type;
    }
    return 0;
}

static void setloc(uint32_t lba) {
    uint8_t loc[3];
    cd_msf(lba, loc);
    command(0x02, loc, 3);
}

/* The sector the drive read last, from GetlocL's header; 0 when it errs. */
static uint32_t last_read(void) {
    if (command(0x10, 0, 0) != 3) return 0;
    return cd_lba(s_answer);
}

static void next_frame(void) {
    const uint32_t f = s_frames;
    while (s_frames == f) lines();
}

int main(void) {
    SPU_REG(MAIN_L) = 0x3FFF;
    SPU_REG(MAIN_R) = 0x3FFF;
    SPU_REG(0x1B0) = 0x7FFF; /* CD volume */
    SPU_REG(0x1B2) = 0x7FFF;
    SPU_REG(SPUCNT) = CNT_OUT | CNT_DRY | 0x0001; /* CD audio into the mix */
    command(0x0C, 0, 0);                          /* Demute */
    const uint8_t filter[2] = {1, CHANNEL};
    command(0x0D, filter, 2);
    const uint8_t mode = 0x48; /* XA audio, XA filter, single speed */
    command(0x0E, &mode, 1);
    setloc(XA_LBA + CHANNEL);
    command(0x1B, 0, 0); /* ReadS */
    printf("xa channel %d from frame %u\n", CHANNEL, s_frames);

    const uint32_t last = XA_LBA + XA_SECTORS - XA_CHANNELS + CHANNEL + 2;
    int restarted = 0;
    while (s_frames < CD_AT_FRAME) {
        next_frame();
        const uint32_t at = last_read();
        if (restarted) {
            restarted = at < last; /* until the new pass shows */
        } else if (at >= last) {
            setloc(XA_LBA + CHANNEL);
            command(0x1B, 0, 0);
            restarted = 1;
            printf("looped at frame %u\n", s_frames);
        }
    }

    command(0x09, 0, 0); /* Pause */
    const uint8_t track = cd_bcd(CD_TRACK);
    command(0x03, &track, 1);
    printf("cd audio from frame %u\n", s_frames);
    spu_wait_forever();
    return 0;
}
