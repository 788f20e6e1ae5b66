/* Reverb fed by two voices at fractional pitches (Gaussian interpolation), one
   modulating the other's pitch, from blocks of every shift and filter. */
#include "spu_guest.h"

/* Byte addresses; the SPU's address registers count units of 8 bytes, so AREA goes into MBASE as
   0xE000. */
#define WAVE 0x20000
#define AREA 0x70000
#define BLOCKS 12

static uint8_t s_wave[16 * BLOCKS];

/* Work-area offsets (units of 8 bytes) and volumes of the reverb. */
static const uint16_t k_rev[32] = {
    0x00E3, 0x00A9, 0x6F60, 0x4FA8, 0xBCE0, 0x4510, 0xBEF0, 0xB4C0, 0x5280, 0x4EC0, 0x0904,
    0x076B, 0x0824, 0x065F, 0x07A2, 0x0616, 0x076C, 0x05ED, 0x05EC, 0x042E, 0x050F, 0x0305,
    0x0462, 0x02B7, 0x042F, 0x0265, 0x0264, 0x01B2, 0x0100, 0x0080, 0x8000, 0x8000,
};

int main(void) {
    uint32_t seed = 12345;
    for (int b = 0; b < BLOCKS; ++b) {
        uint8_t* p = s_wave + 16 * b;
        /* Filter in the high four bits, shift in the low four: block 7 gets filter 2 and shift 7,
           so 0x27. */
        p[0] = (uint8_t)(((b % 5) << 4) | (b % 13)); /* filters 0-4, shifts 0-12 */
        /* Block 2 marks the loop start and the last block ends with repeat, so voice 0 plays
           blocks 0 to 11 and then goes round from 2. */
        p[1] = b == 2 ? 0x04 : b == BLOCKS - 1 ? 0x03 : 0x00;
        for (int i = 2; i < 16; ++i) {
            /* The fixed seed gives the same bytes on every run. Bits 16 to 23 are taken because
               the lowest bits of such a generator repeat after a few steps. */
            seed = seed * 1103515245u + 12345u;
            p[i] = (uint8_t)(seed >> 16);
        }
    }
    spu_load(WAVE, s_wave, sizeof s_wave);
    spu_set(V_VOL_L(0), 0x3000);
    spu_set(V_VOL_R(0), 0x1800);
    spu_set(V_PITCH(0), 0x0D37);
    spu_set(V_START(0), WAVE / 8);
    spu_set(V_ADSR1(0), 0x0AFF);
    spu_set(V_ADSR2(0), 0x1FC0);
    spu_set(V_VOL_L(1), 0x1200);
    spu_set(V_VOL_R(1), 0x3400);
    spu_set(V_PITCH(1), 0x1789);
    spu_set(V_START(1), (WAVE + 0x40) / 8);
    spu_set(V_ADSR1(1), 0x00FF);
    spu_set(V_ADSR2(1), 0x1FC0);
    spu_set(PMON, 0x0002);
    spu_set(EON, 0x0003);
    for (int k = 0; k < 32; ++k) spu_set(REV(k), k_rev[k]);
    spu_set(MAIN_L, 0x3FFF);
    spu_set(MAIN_R, 0x3FFF);

    /* Names the five writes below with the same values in the same order; a change to one belongs
       in both places. */
    printf("burst\nreg %03X %04X\nreg %03X %04X\nreg %03X %04X\nreg %03X %04X\nreg %03X %04X\ngo\n", MBASE, AREA / 8,
           REV_OUT_L, 0x3000, REV_OUT_R, 0x2C00, SPUCNT, CNT_OUT | CNT_DRY | CNT_REVERB, KEY_ON, 0x0003);
    SPU_REG(MBASE) = AREA / 8;
    SPU_REG(REV_OUT_L) = 0x3000;
    SPU_REG(REV_OUT_R) = 0x2C00;
    SPU_REG(SPUCNT) = CNT_OUT | CNT_DRY | CNT_REVERB;
    SPU_REG(KEY_ON) = 0x0003;
    spu_wait_forever();
    return 0;
}
