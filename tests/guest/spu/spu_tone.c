/* A square wave on both sides for TONE_FRAMES frames, then silence, for the
   window's sound output. */
#include "spu_guest.h"

#define WAVE 0x40000
#ifndef TONE_FRAMES
#define TONE_FRAMES 200
#endif

static uint8_t s_wave[32];

int main(void) {
    spu_block(s_wave, 0x00, 0x04, 0x3);
    spu_block(s_wave + 16, 0x00, 0x03, 0xD);
    spu_dma_upload(WAVE, s_wave, sizeof s_wave);
    SPU_REG(V_VOL_L(0)) = 0x3000;
    SPU_REG(V_VOL_R(0)) = 0x3000;
    SPU_REG(V_PITCH(0)) = 0x1000;
    SPU_REG(V_START(0)) = WAVE / 8;
    SPU_REG(V_ADSR1(0)) = 0x00FF;
    SPU_REG(V_ADSR2(0)) = 0x1FC0;
    SPU_REG(MAIN_L) = 0x3FFF;
    SPU_REG(MAIN_R) = 0x3FFF;
    SPU_REG(SPUCNT) = CNT_OUT | CNT_DRY;
    SPU_REG(KEY_ON) = 1;
    I_STAT = 0;
    for (int frames = 0;;) {
        if (I_STAT & 1) {
            I_STAT = ~1u;
            if (++frames == TONE_FRAMES) SPU_REG(SPUCNT) = 0;
        }
    }
    return 0;
}
