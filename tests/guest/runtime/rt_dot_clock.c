/* Root counter 0 with clock source 1 or 3 counts the GPU's dot clock: the
   video clock (53.693175 MHz NTSC, 53.203425 MHz PAL) over 10, 8, 5, 4 or 7 for
   the widths 256, 320, 512, 640 and 368, about 5 times slower than the CPU
   clock at 320 wide. A game that times its lines by it, or waits for a count
   it can only reach that way, goes wrong without it. Each count read is one
   console step of 2000 cycles, so 50 reads are 100000 cycles. */
#include "guest.h"

#define GP1 GUEST_REG32(0x1F801814)
#define T_COUNT0 GUEST_REG32(0x1F801100)
#define T_MODE0 GUEST_REG32(0x1F801104)
#define T_TARGET0 GUEST_REG32(0x1F801108)
#define I_STAT GUEST_REG32(0x1F801070)

static uint32_t count_over(int reads) {
    uint32_t v = 0;
    for (int i = 0; i < reads; ++i) v = T_COUNT0;
    return v;
}

static void measure(const char* what, uint32_t display, uint32_t source) {
    GP1 = 0x08000000u | display;
    T_MODE0 = source;
    printf("%s, source %d: %u in 100000 cycles\n", what, (int)(source >> 8), count_over(50));
}

int main(void) {
    measure("256 wide", 0x00, 0x100);
    measure("320 wide", 0x01, 0x100);
    measure("512 wide", 0x02, 0x100);
    measure("640 wide", 0x03, 0x100);
    measure("368 wide", 0x40, 0x100);
    measure("320 wide", 0x01, 0x300);
    measure("320 wide PAL", 0x09, 0x100);
    measure("320 wide", 0x01, 0x200);
    measure("320 wide", 0x01, 0x000);

    /* The width changed midway: counted on from there at the new rate. */
    GP1 = 0x08000001u;
    T_MODE0 = 0x100;
    (void)count_over(25);
    GP1 = 0x08000003u;
    printf("320 then 640 wide: %u\n", count_over(25));

    /* A line's worth of dots at 320 wide (the target), waited for by its
       interrupt: about 20 steps for 8000, where cycles would take 4. */
    GP1 = 0x08000001u;
    T_TARGET0 = 8000;
    T_MODE0 = 0x118; /* dot clock, reset and interrupt at the target */
    I_STAT = ~0x10u;
    int polls = 0;
    while (!(I_STAT & 0x10u) && polls < 1000) ++polls;
    printf("8000 dots after %d polls\n", polls);
    return 0;
}
