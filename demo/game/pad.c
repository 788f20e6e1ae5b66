#include "pad.h"

static uint8_t s_buf[2][34];
static uint16_t s_held, s_pressed;

void pad_init(void) {
    memset(s_buf, 0xFF, sizeof s_buf);
    bios_init_pad(s_buf[0], sizeof s_buf[0], s_buf[1], sizeof s_buf[1]);
    bios_start_pad();
}

void pad_update(void) {
    /* Byte 0 is 0 while a pad answers; the buttons are inverted, low byte first. */
    const uint16_t now = s_buf[0][0] == 0 ? (uint16_t) ~(s_buf[0][2] | s_buf[0][3] << 8) : 0;
    s_pressed = (uint16_t)(now & ~s_held);
    s_held = now;
}

uint16_t pad_held(void) { return s_held; }
uint16_t pad_pressed(void) { return s_pressed; }
