/* The scene overlay: loaded from the disc to 0x80180000 and entered at its
   first word. It brings its own zeroed data; the main program's symbols come
   from its ELF (--just-symbols). */
ENTRY(scene_entry)
SECTIONS
{
  . = 0x80180000;
  .text : { KEEP(*(.text.start)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) *(.sdata .sdata.*) }
  .bss : { *(.sbss .sbss.*) *(.bss .bss.*) *(COMMON) }
  . = ALIGN(4);
  __overlay_end = .;
  ASSERT(__overlay_end - 0x80180000 <= 0x10000, "the scene overlay is larger than its place in RAM")
  /DISCARD/ : { *(.MIPS.abiflags) *(.comment) *(.note*) *(.pdr) *(.gnu.attributes) *(.mdebug*) *(.reginfo) }
}
