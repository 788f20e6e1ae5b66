/* CD audio through the drive into the sound processor's mix: with XA, an
   8-bit mono XA stream of four interleaved channels read at single speed with
   the drive's filter on channel 0 (one sector in four, 37800 Hz); otherwise
   the audio track played. Sound RAM's CD capture buffers show it too. */
#include "cd_ports.h"
#include "spu_guest.h"

/* Where the disc maker puts the XA stream in the data track. */
#define XA_LBA 200

/* A command, its first answer waited for (each poll of I_STAT is one console
   step) and acknowledged: the answer's type, 0 when none came. */
static int command(uint8_t cmd, const uint8_t* params, int n) {
    CD_INDEX = 0;
    for (int i = 0; i < n; ++i) CD_REG2 = params[i];
    CD_REG1 = cmd;
    for (int i = 0; i < 4000; ++i) {
        if (I_STAT & CD_LINE) {
            CD_INDEX = 1;
            const int type = CD_REG3 & 7;
            CD_REG3 = 0x1F;
            I_STAT = ~CD_LINE;
            return type;
        }
    }
    return 0;
}

int main(void) {
    SPU_REG(MAIN_L) = 0x3FFF;
    SPU_REG(MAIN_R) = 0x3FFF;
    SPU_REG(0x1B0) = 0x7FFF; /* CD volume */
    SPU_REG(0x1B2) = 0x7FFF;
    SPU_REG(SPUCNT) = CNT_OUT | CNT_DRY | 0x0001; /* CD audio into the mix */
    printf("demute: INT%d\n", command(0x0C, 0, 0));
#ifdef XA
    const uint8_t filter[2] = {1, 0};
    printf("setfilter: INT%d\n", command(0x0D, filter, 2));
    const uint8_t mode = 0x48; /* XA audio, XA filter, single speed */
    printf("setmode: INT%d\n", command(0x0E, &mode, 1));
    uint8_t loc[3];
    cd_msf(XA_LBA, loc);
    printf("setloc: INT%d\n", command(0x02, loc, 3));
    printf("reads: INT%d\n", command(0x1B, 0, 0));
#else
    const uint8_t track = 0x02;
    printf("play: INT%d\n", command(0x03, &track, 1));
#endif
    spu_wait_forever();
    return 0;
}
