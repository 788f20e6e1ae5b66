/* The geometry transformation engine's commands and data registers the game
   uses, over the guest toolchain's COP2 access. */
#ifndef ORRERY_GTE_H
#define ORRERY_GTE_H

#include "gte_asm.h"

#define GTE_RTPS() GTE_CMD(0x4A180001)
#define GTE_RTPT() GTE_CMD(0x4A280030)
#define GTE_NCLIP() GTE_CMD(0x4A400006)
#define GTE_AVSZ3() GTE_CMD(0x4B58002D)
/* Normal colour colour, three vertices, negative light clamped to 0 (lm). */
#define GTE_NCCT() GTE_CMD(0x4BF8043F)

/* Data registers. */
#define GTE_VXY0 0
#define GTE_SXY2 14
#define GTE_SZ3 19
#define GTE_MAC0 24
#define GTE_OTZ 7
#define GTE_FLAG 31

#endif
