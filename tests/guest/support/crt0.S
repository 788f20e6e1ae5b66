# Start of a console guest program: clear .bss, call main, return to the caller
# (a recompiled entry that returns ends the game normally).
    .set noreorder
    .section .text.start, "ax"
    .globl _start
    .type _start, @function
_start:
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    la    $t0, __bss_start
    la    $t1, __bss_end
1:  beq   $t0, $t1, 2f
    nop
    sw    $zero, 0($t0)
    b     1b
    addiu $t0, $t0, 4
2:  jal   main
    nop
    lw    $ra, 20($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 24
    .size _start, . - _start
