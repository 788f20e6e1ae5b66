# BIOS calls of console guest programs.
#include "bios_call.inc"
    .set noreorder
    .text

    BIOS bios_putchar, 0xA0, 0x3C
    BIOS bios_puts,    0xA0, 0x3E
    BIOS printf,       0xA0, 0x3F
