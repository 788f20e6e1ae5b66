/* The GTE guest programs' helpers: COP2 access and one "name value" line per
   check. */
#ifndef GTE_GUEST_H
#define GTE_GUEST_H

#include "gte_asm.h"
#include "guest.h"

/* A 3 x 3 matrix with d on its diagonal and zeros elsewhere, in the five
   control registers r0..r4 that hold it (0-4 rotation, 8-12 light, 16-20 light
   colours): the diagonal's halves are the low half of r0 and r2 and all of r4.
 */
#define DIAGONAL_MATRIX(r0, r1, r2, r3, r4, d) \
    do {                                       \
        CTC2(r0, GTE_PACK(d, 0));              \
        CTC2(r1, 0);                           \
        CTC2(r2, GTE_PACK(d, 0));              \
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
