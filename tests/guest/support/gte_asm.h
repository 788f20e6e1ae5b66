/* Coprocessor 2 (the geometry transformation engine) from guest C: register
   moves, loads, stores and commands. Register numbers are literal because the
   instructions encode them; a command is its whole instruction word. The nops
   keep the R3000A's load delay and the GTE's settle time after a move. */
#ifndef GTE_ASM_H
#define GTE_ASM_H

#include <stdint.h>

#define GTE_STR(x) #x
#define CTC2(reg, v) __asm__ volatile("ctc2 %0, $" GTE_STR(reg) "\n\tnop\n\tnop" : : "r"((uint32_t)(v)))
#define MTC2(reg, v) __asm__ volatile("mtc2 %0, $" GTE_STR(reg) "\n\tnop\n\tnop" : : "r"((uint32_t)(v)))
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
#define LWC2(reg, addr) __asm__ volatile("lwc2 $" GTE_STR(reg) ", 0(%0)\n\tnop\n\tnop" : : "r"(addr) : "memory")
/* A store straight into a drawing packet: the runtime then knows the stored
   screen position came from the GTE and keeps its sub-pixel part. */
#define SWC2(reg, addr) __asm__ volatile("swc2 $" GTE_STR(reg) ", 0(%0)\n\tnop" : : "r"(addr) : "memory")
#define GTE_CMD(word) __asm__ volatile(".word " GTE_STR(word) "\n\tnop\n\tnop" : : : "memory")

#define GTE_PACK(lo, hi) (((uint32_t)(lo)&0xFFFF) | ((uint32_t)(hi) << 16))

#endif
