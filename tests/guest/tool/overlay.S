# The overlay the program copies into RAM at 0x80100000 before calling it, as a
# game loads code from its disc: plain data in the executable, so the copy is
# code the recompiler never saw at that address. Position independent: only
# relative branches.
    .set noreorder
    .section .rodata
    .balign 4
    .globl overlay_start, overlay_end
overlay_start:
# +0x00: the sum 1 + 2 + ... + a0
    move  $v0, $zero
1:  blez  $a0, 2f
    nop
    addu  $v0, $v0, $a0
    b     1b
    addiu $a0, $a0, -1
2:  jr    $ra
    nop
    .word 0xFFFFFFFF
# +0x24: a0 * 3, reached only through a pointer the program computes. The data
# word before it (not zero padding) hides it from every scan of function
# discovery, so only an entry address in the configuration makes it part of
# the captured block.
    sll   $v0, $a0, 1
    jr    $ra
    addu  $v0, $v0, $a0
overlay_end:

# A word the tool's configuration patches: the program prints 1 unpatched and
# 2 patched.
    .text
    .globl patched_value, patch_site
    .type patched_value, @function
patched_value:
    jr    $ra
patch_site:
    li    $v0, 1
    .size patched_value, . - patched_value
