/* Guest programs load at 0x80010000, as console executables do. */
ENTRY(_start)
SECTIONS
{
  . = 0x80010000;
  __load_start = .;
  .text : { KEEP(*(.text.start)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) *(.sdata .sdata.*) }
  . = ALIGN(4);
  __load_end = .;
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.sbss .sbss.*) *(.bss .bss.*) *(COMMON)
    . = ALIGN(4);
    __bss_end = .;
  }
  _gp = ALIGN(16) + 0x7FF0;
  __stack_top = 0x801FFF00;
  /DISCARD/ : { *(.MIPS.abiflags) *(.comment) *(.note*) *(.pdr) *(.gnu.attributes) *(.mdebug*) }
}
