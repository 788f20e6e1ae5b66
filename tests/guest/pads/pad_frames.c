/* Prints the buttons of both pads every frame, as a game reads them through the
   BIOS: the pad word of PAD_dr and the two InitPad buffers, right after each
   vertical blank. */
#include "guest.h"

#define FRAMES 12

static uint8_t s_pad1[34], s_pad2[34];

int main(void) {
    const uint32_t vblank = bios_open_event(EVENT_VBLANK, 0, EVENT_READY, 0);
    bios_enable_event(vblank);
    bios_init_pad(s_pad1, sizeof s_pad1, s_pad2, sizeof s_pad2);
    bios_start_pad();
    for (int f = 1; f <= FRAMES; ++f) {
        bios_wait_event(vblank);
        const uint32_t word = bios_pad_dr();
        printf("frame %d: %08X, buffers %02X %02X %02X %02X | %02X %02X %02X %02X\n", f, word, s_pad1[0], s_pad1[1],
               s_pad1[2], s_pad1[3], s_pad2[0], s_pad2[1], s_pad2[2], s_pad2[3]);
    }
    return 0;
}
