# BIOS calls of console guest programs.
#include "bios_call.inc"
    .set noreorder
    .text

    BIOS bios_putchar, 0xA0, 0x3C
    BIOS bios_puts,    0xA0, 0x3E
    BIOS printf,       0xA0, 0x3F

# Events, the exception-return hook, interrupt chains and the BIOS pads.
    BIOS bios_deliver_event,   0xB0, 0x07
    BIOS bios_open_event,      0xB0, 0x08
    BIOS bios_close_event,     0xB0, 0x09
    BIOS bios_wait_event,      0xB0, 0x0A
    BIOS bios_test_event,      0xB0, 0x0B
    BIOS bios_enable_event,    0xB0, 0x0C
    BIOS bios_disable_event,   0xB0, 0x0D
    BIOS bios_init_pad,        0xB0, 0x12
    BIOS bios_start_pad,       0xB0, 0x13
    BIOS bios_stop_pad,        0xB0, 0x14
    BIOS bios_pad_init,        0xB0, 0x15
    BIOS bios_pad_dr,          0xB0, 0x16
    BIOS bios_return_from_exception, 0xB0, 0x17
    BIOS bios_reset_entry_int, 0xB0, 0x18
    BIOS bios_hook_entry_int,  0xB0, 0x19
    BIOS bios_file_open,       0xB0, 0x32
    BIOS bios_change_clear_pad, 0xB0, 0x5B
    BIOS bios_enqueue_handler, 0xC0, 0x02
    BIOS bios_dequeue_handler, 0xC0, 0x03
    BIOS bios_change_clear_rcnt, 0xC0, 0x0A
