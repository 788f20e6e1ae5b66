# A function that has just moved its stack pointer and filled its new frame
# polls GPUSTAT: the safe point behind each read lets console time pass, and
# the vertical blank arrives in the game's handler while the frame is live.
# poll_in_frame(counter) answers how far the word at counter moved during the
# polls; poll_frame receives the bits of the frame that came back changed.
    .set noreorder
    .text
    .globl poll_in_frame
    .type poll_in_frame, @function
poll_in_frame:
    addiu $sp, $sp, -32
    lui   $t0, 0x5EED
    ori   $t1, $t0, 0x0001
    ori   $t2, $t0, 0x0002
    ori   $t3, $t0, 0x0003
    sw    $t0, 0($sp)
    sw    $t1, 4($sp)
    sw    $t2, 8($sp)
    sw    $t3, 12($sp)
    sw    $s0, 16($sp)
    sw    $ra, 28($sp)
    lw    $s0, 0($a0)
    lui   $t9, 0x1F80
    .rept 300
    lw    $t8, 0x1814($t9)
    .endr
    lw    $v0, 0($a0)
    subu  $v0, $v0, $s0
    lw    $t5, 0($sp)
    lw    $t6, 4($sp)
    lw    $t7, 8($sp)
    lw    $t8, 12($sp)
    xor   $v1, $t5, $t0
    xor   $t6, $t6, $t1
    or    $v1, $v1, $t6
    xor   $t7, $t7, $t2
    or    $v1, $v1, $t7
    xor   $t8, $t8, $t3
    or    $v1, $v1, $t8
    lui   $t4, %hi(poll_frame)
    sw    $v1, %lo(poll_frame)($t4)
    lw    $s0, 16($sp)
    lw    $ra, 28($sp)
    jr    $ra
    addiu $sp, $sp, 32
    .size poll_in_frame, . - poll_in_frame
