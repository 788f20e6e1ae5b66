# A register save in the shape of the console libraries' setjmp: the recompiler
# gives the address after each call of it an entry of its own, and the hook of
# interrupt delivery continues there.
    .set noreorder
    .text
    .globl guest_setjmp
    .type guest_setjmp, @function
guest_setjmp:
    sw    $ra, 0($a0)
    sw    $sp, 4($a0)
    sw    $fp, 8($a0)
    sw    $s0, 12($a0)
    sw    $s1, 16($a0)
    sw    $s2, 20($a0)
    sw    $s3, 24($a0)
    sw    $s4, 28($a0)
    sw    $s5, 32($a0)
    sw    $s6, 36($a0)
    sw    $s7, 40($a0)
    sw    $gp, 44($a0)
    jr    $ra
    move  $v0, $zero
    .size guest_setjmp, . - guest_setjmp
