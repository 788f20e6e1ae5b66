/* Two square waves made of ADPCM blocks: voice 0 on the left plays 40 blocks
   at half speed with a slow envelope and ends on an end block without repeat;
   voice 2 on the right loops two blocks at full speed. */
#include "spu_guest.h"

#define ONE_SHOT 0x40000
#define LOOP 0x48000
#define BLOCKS 40

static uint8_t s_one[16 * BLOCKS];
static uint8_t s_loop[32];

int main(void) {
    for (int b = 0; b < BLOCKS; ++b) spu_block(s_one + 16 * b, 0x00, b == BLOCKS - 1 ? 0x01 : 0x00, b & 1 ? 0xC : 0x4);
    spu_block(s_loop, 0x00, 0x04, 0x3);
    spu_block(s_loop + 16, 0x00, 0x03, 0xD);
    spu_load(ONE_SHOT, s_one, sizeof s_one);
    spu_load(LOOP, s_loop, sizeof s_loop);

    spu_set(V_VOL_L(0), 0x3FFF);
    spu_set(V_VOL_R(0), 0x0000);
    spu_set(V_PITCH(0), 0x0800);
    spu_set(V_START(0), ONE_SHOT / 8);
    spu_set(V_ADSR1(0), 0x1C87); /* attack 0x1C, decay 8, sustain level 0x4000 */
    spu_set(V_ADSR2(0), 0x1FC0); /* sustain held */
    spu_set(V_VOL_L(2), 0x0000);
    spu_set(V_VOL_R(2), 0x2000);
    spu_set(V_PITCH(2), 0x1000);
    spu_set(V_START(2), LOOP / 8);
    spu_set(V_ADSR1(2), 0x00FF);
    spu_set(V_ADSR2(2), 0x1FC0);
    spu_set(MAIN_L, 0x3FFF);
    spu_set(MAIN_R, 0x3FFF);

    printf("burst\nreg %03X %04X\nreg %03X %04X\ngo\n", SPUCNT, CNT_OUT | CNT_DRY, KEY_ON, 0x0005);
    SPU_REG(SPUCNT) = CNT_OUT | CNT_DRY;
    SPU_REG(KEY_ON) = 0x0005;

    while (!(SPU_REG(ENDX) & 1)) (void)I_STAT;
    printf("voice 0 ended: ENDX %04X, level %04X\n", SPU_REG(ENDX), SPU_REG(V_LEVEL(0)));
    spu_wait_forever();
    return 0;
}
