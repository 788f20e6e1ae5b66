/* Output helpers of the runtime's guest programs: text through the BIOS
   putchar, numbers in hex, one check per line. */
#ifndef RT_GUEST_H
#define RT_GUEST_H

#include "guest.h"

static void put_str(const char* s) {
    while (*s) bios_putchar(*s++);
}

static void put_hex(uint32_t v, int digits) {
    for (int i = digits - 1; i >= 0; --i) bios_putchar("0123456789ABCDEF"[(v >> (4 * i)) & 15]);
}

/* "name value\n" */
static void report(const char* name, uint32_t v) {
    put_str(name);
    bios_putchar(' ');
    put_hex(v, 8);
    bios_putchar('\n');
}

#endif
