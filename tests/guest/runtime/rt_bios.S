# BIOS calls the runtime's guest programs use beyond the shared stubs: the
# function number in t1, a jump to the table vector.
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

    BIOS bios_abs,      0xA0, 0x0E
    BIOS bios_labs,     0xA0, 0x0F
    BIOS bios_setjmp,   0xA0, 0x13
    BIOS bios_strcat,   0xA0, 0x15
    BIOS bios_strcmp,   0xA0, 0x17
    BIOS bios_strncmp,  0xA0, 0x18
    BIOS bios_strcpy,   0xA0, 0x19
    BIOS bios_strncpy,  0xA0, 0x1A
    BIOS bios_strlen,   0xA0, 0x1B
    BIOS bios_strchr,   0xA0, 0x1E
    BIOS bios_strrchr,  0xA0, 0x1F
    BIOS bios_toupper,  0xA0, 0x25
    BIOS bios_tolower,  0xA0, 0x26
    BIOS bios_a0_27,    0xA0, 0x27
    BIOS bios_bzero,    0xA0, 0x28
    BIOS bios_bcopy,    0xA0, 0x29
    BIOS bios_memcpy,   0xA0, 0x2A
    BIOS bios_memset,   0xA0, 0x2B
    BIOS bios_memmove,  0xA0, 0x2C
    BIOS bios_memcmp,   0xA0, 0x2D
    BIOS bios_memchr,   0xA0, 0x2E
    BIOS bios_rand,     0xA0, 0x2F
    BIOS bios_srand,    0xA0, 0x30
    BIOS bios_malloc,   0xA0, 0x33
    BIOS bios_free,     0xA0, 0x34
    BIOS bios_calloc,   0xA0, 0x37
    BIOS bios_realloc,  0xA0, 0x38
    BIOS bios_initheap, 0xA0, 0x39
    BIOS bios_a0_44,    0xA0, 0x44
    BIOS bios_a0_72,    0xA0, 0x72
    BIOS bios_write,    0xB0, 0x35
    BIOS bios_b0_putchar, 0xB0, 0x3D
    BIOS bios_b0_puts,  0xB0, 0x3F
    BIOS bios_b0_56,    0xB0, 0x56
    BIOS bios_b0_57,    0xB0, 0x57
    BIOS bios_b0_77,    0xB0, 0x77
    BIOS bios_c0_7E,    0xC0, 0x7E
