# BIOS calls of console guest programs: load the function number into t1 and
# jump to the table vector; arguments stay where the caller put them.
    .set noreorder
    .text
    .macro BIOS name, table, fn
    .globl \name
    .type \name, @function
\name:
    li    $t2, \table
    jr    $t2
    li    $t1, \fn
    .size \name, . - \name
    .endm

    BIOS bios_putchar, 0xA0, 0x3C
    BIOS bios_puts,    0xA0, 0x3E
    BIOS printf,       0xA0, 0x3F
