/* The first controller through the BIOS pad buffers, read once a frame. */
#ifndef ORRERY_PAD_H
#define ORRERY_PAD_H

#include "guest.h"

#define PAD_SELECT 0x0001
#define PAD_START 0x0008
#define PAD_UP 0x0010
#define PAD_RIGHT 0x0020
#define PAD_DOWN 0x0040
#define PAD_LEFT 0x0080
#define PAD_L1 0x0400
#define PAD_R1 0x0800
#define PAD_TRIANGLE 0x1000
#define PAD_CIRCLE 0x2000
#define PAD_CROSS 0x4000
#define PAD_SQUARE 0x8000

void pad_init(void);
/* Takes this frame's buttons; held and newly pressed (1 = pressed). */
void pad_update(void);
uint16_t pad_held(void);
uint16_t pad_pressed(void);

#endif
