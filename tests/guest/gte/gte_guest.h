/* COP2 access for the GTE guest programs, and one "name value" line per check.
   Register numbers are literal: the instructions encode them. The nops keep the
   R3000A's load delay and the GTE's settle time after a move. */
#ifndef GTE_GUEST_H
#define GTE_GUEST_H

#include "guest.h"

#define GTE_STR(x) #x
#define CTC2(reg, v) __asm__ volatile("ctc2 %0, $" GTE_STR(reg) "\n\tnop\n\tnop" : : "r"((uint32_t)(v)))
#define MTC2(reg, v) __asm__ volatile("mtc2 %0, $" GTE_STR(reg) "\n\tnop\n\tnop" : : "r"((uint32_t)(v)))
#define MFC2(reg)                                                                  \
    ({                                                                             \
        uint32_t v_;                                                               \
        __asm__ volatile("mfc2 %0, $" GTE_STR(reg) "\n\tnop" : "=r"(v_));          \
        v_;                                                                        \
    })
#define CFC2(reg)                                                                  \
    ({                                                                             \
        uint32_t v_;                                                               \
        __asm__ volatile("cfc2 %0, $" GTE_STR(reg) "\n\tnop" : "=r"(v_));          \
        v_;                                                                        \
    })
#define LWC2(reg, addr) __asm__ volatile("lwc2 $" GTE_STR(reg) ", 0(%0)\n\tnop\n\tnop" : : "r"(addr) : "memory")
#define SWC2(reg, addr) __asm__ volatile("swc2 $" GTE_STR(reg) ", 0(%0)\n\tnop" : : "r"(addr) : "memory")
/* A command is the whole instruction word. */
#define COP2(word) __asm__ volatile(".word " GTE_STR(word) "\n\tnop\n\tnop" : : : "memory")

#define PACK16(lo, hi) (((uint32_t)(lo) & 0xFFFF) | ((uint32_t)(hi) << 16))

/* A 3 x 3 matrix with d on its diagonal and zeros elsewhere, in the five
   control registers r0..r4 that hold it (0-4 rotation, 8-12 light, 16-20 light
   colours): the diagonal's halves are the low half of r0 and r2 and all of r4. */
#define DIAGONAL_MATRIX(r0, r1, r2, r3, r4, d) \
    do {                                       \
        CTC2(r0, PACK16(d, 0));                \
        CTC2(r1, 0);                           \
        CTC2(r2, PACK16(d, 0));                \
        CTC2(r3, 0);                           \
        CTC2(r4, d);                           \
    } while (0)

static void put_str(const char* s) {
    while (*s) bios_putchar(*s++);
}

static void put_hex(uint32_t v) {
    for (int i = 7; i >= 0; --i) bios_putchar("0123456789ABCDEF"[(v >> (4 * i)) & 15]);
}

static void report(const char* name, uint32_t v) {
    put_str(name);
    bios_putchar(' ');
    put_hex(v);
    bios_putchar('\n');
}

#endif
