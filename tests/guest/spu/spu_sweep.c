/* Two voices panned hard left and right under sweeping volumes: the main
   volume rising linearly on the left and falling exponentially on the right,
   voice 0's own left volume sweeping up on the negative side. */
#include "spu_guest.h"

#define WAVE 0x30000

static uint8_t s_wave[32];

int main(void) {
    spu_block(s_wave, 0x00, 0x04, 0x5);
    spu_block(s_wave + 16, 0x00, 0x03, 0xB);
    spu_load(WAVE, s_wave, sizeof s_wave);
    for (int v = 0; v < 2; ++v) {
        spu_set(V_PITCH(v), v ? 0x0C00 : 0x1000);
        spu_set(V_START(v), WAVE / 8);
        spu_set(V_ADSR1(v), 0x00FF);
        spu_set(V_ADSR2(v), 0x1FC0);
    }
    spu_set(V_VOL_L(0), 0x3FFF);
    spu_set(V_VOL_R(0), 0x0000);
    spu_set(V_VOL_L(1), 0x0000);
    spu_set(V_VOL_R(1), 0x3FFF);
    spu_set(MAIN_R, 0x3FFF);

    printf("burst\nreg %03X %04X\nreg %03X %04X\nreg %03X %04X\nreg %03X %04X\nreg %03X %04X\ngo\n", MAIN_L, 0x8024,
           MAIN_R, 0xE026, V_VOL_L(0), 0x9028, SPUCNT, CNT_OUT | CNT_DRY, KEY_ON, 0x0003);
    SPU_REG(MAIN_L) = 0x8024;     /* linear up, rate 0x24 */
    SPU_REG(MAIN_R) = 0xE026;     /* exponential down, rate 0x26 */
    SPU_REG(V_VOL_L(0)) = 0x9028; /* linear up, negative, rate 0x28 */
    SPU_REG(SPUCNT) = CNT_OUT | CNT_DRY;
    SPU_REG(KEY_ON) = 0x0003;
    spu_wait_forever();
    return 0;
}
