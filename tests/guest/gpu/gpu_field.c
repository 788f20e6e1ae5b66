/* The wait for the next field that the console SDK's VSync makes in interlaced
   modes, after each vertical blank: GPUSTAT bit 31 has to change. In 640 x 480
   interlaced it changes at every blank (and bit 13 with it); in the other modes
   bit 31 stays 0 and bit 13 stays 1. Without the field the wait never ends. */
#include "guest.h"

#define I_STAT GUEST_REG32(0x1F801070)
#define GP1 GUEST_REG32(0x1F801814)
#define GPUSTAT GUEST_REG32(0x1F801814)

#define STAT_FIELD (1u << 13)
#define STAT_INTERLACE (1u << 22)
#define STAT_ODD (1u << 31)

/* Each read of I_STAT or GPUSTAT lets console time pass. */
static void vsync(void) {
    const uint32_t status = GPUSTAT;
    I_STAT = ~1u;
    while (!(I_STAT & 1u)) {
    }
    if (status & STAT_INTERLACE)
        while (!((GPUSTAT ^ status) & STAT_ODD)) {
        }
}

static void fields(const char* what, uint32_t mode) {
    GP1 = 0x08000000u | mode;
    printf("%s: bits 13 and 31", what);
    for (int i = 0; i < 6; ++i) {
        vsync();
        const uint32_t s = GPUSTAT;
        printf(" %d%d", (s & STAT_FIELD) ? 1 : 0, (s & STAT_ODD) ? 1 : 0);
    }
    printf("\n");
}

int main(void) {
    GP1 = 0x03000000u; /* display on */
    fields("640 x 480 interlaced", 0x27);
    fields("320 x 240", 0x01);
    fields("640 x 480 interlaced again", 0x27);
    fields("640 x 240", 0x03);
    return 0;
}
