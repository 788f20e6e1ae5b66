/* Coprocessor 2 (the geometry transformation engine) from C: register moves,
   loads and stores, and the commands as whole instruction words. Register
   numbers are literal because the instructions encode them. */
#ifndef ORRERY_GTE_H
#define ORRERY_GTE_H

#include "guest.h"

#define GTE_STR(x) #x
#define GTE_XSTR(x) GTE_STR(x)
#define CTC2(reg, v) __asm__ volatile("ctc2 %0, $" GTE_STR(reg) "\n\tnop" : : "r"((uint32_t)(v)))
#define MTC2(reg, v) __asm__ volatile("mtc2 %0, $" GTE_STR(reg) "\n\tnop" : : "r"((uint32_t)(v)))
#define MFC2(reg)                                                         \
    ({                                                                    \
        uint32_t v_;                                                      \
        __asm__ volatile("mfc2 %0, $" GTE_STR(reg) "\n\tnop" : "=r"(v_)); \
        v_;                                                               \
    })
#define CFC2(reg)                                                         \
    ({                                                                    \
        uint32_t v_;                                                      \
        __asm__ volatile("cfc2 %0, $" GTE_STR(reg) "\n\tnop" : "=r"(v_)); \
        v_;                                                               \
    })
#define LWC2(reg, addr) __asm__ volatile("lwc2 $" GTE_STR(reg) ", 0(%0)\n\tnop" : : "r"(addr) : "memory")
/* Stores straight into a drawing packet: the runtime then knows the stored
   screen position came from the GTE and keeps its sub-pixel part. */
#define SWC2(reg, addr) __asm__ volatile("swc2 $" GTE_STR(reg) ", 0(%0)\n\tnop" : : "r"(addr) : "memory")
#define GTE_CMD(word) __asm__ volatile(".word " GTE_STR(word) "\n\tnop\n\tnop" : : : "memory")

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

#define GTE_PACK(lo, hi) (((uint32_t)(lo)&0xFFFF) | ((uint32_t)(hi) << 16))

#endif
