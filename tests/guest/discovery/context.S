# A setjmp/longjmp pair: save_context returns 0, and returns again (with the
# value given to restore_context) at the same call site later.
    .set noreorder
    .set noat
    .text

    .globl save_context
    .type save_context, @function
save_context:
    sw    $ra, 0($a0)
    sw    $s0, 8($a0)
    sw    $sp, 4($a0)
    sw    $s1, 12($a0)
    sw    $s2, 16($a0)
    sw    $s3, 20($a0)
    sw    $s4, 24($a0)
    sw    $s5, 28($a0)
    sw    $s6, 32($a0)
    sw    $s7, 36($a0)
    sw    $fp, 40($a0)
    sw    $gp, 44($a0)
    jr    $ra
    move  $v0, $zero
    .size save_context, . - save_context

    .globl restore_context
    .type restore_context, @function
restore_context:
    lw    $ra, 0($a0)
    lw    $sp, 4($a0)
    lw    $s0, 8($a0)
    lw    $s1, 12($a0)
    lw    $s2, 16($a0)
    lw    $s3, 20($a0)
    lw    $s4, 24($a0)
    lw    $s5, 28($a0)
    lw    $s6, 32($a0)
    lw    $s7, 36($a0)
    lw    $fp, 40($a0)
    lw    $gp, 44($a0)
    jr    $ra
    move  $v0, $a1
    .size restore_context, . - restore_context
