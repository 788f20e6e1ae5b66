# The register-capturing wrapper of the differential test: runs one routine
# with every register loaded from a block and stores what the routine leaves.
# Block layout: r0..r31 at word 0..31, hi at 32, lo at 33.
    .set noreorder
    .set noat
    .text
    .globl diff_capture
    .type diff_capture, @function
# void diff_capture(void (*fn)(void), const uint32_t in[34], uint32_t out[34])
# Loaded: every register but r0, k0 and k1 (the kernel's), sp (the wrapper's
# frame, identical on both sides) and ra (set by the call). r1 holds fn.
diff_capture:
    addiu $sp, $sp, -64
    sw    $ra, 60($sp)
    sw    $fp, 56($sp)
    sw    $gp, 52($sp)
    sw    $s7, 48($sp)
    sw    $s6, 44($sp)
    sw    $s5, 40($sp)
    sw    $s4, 36($sp)
    sw    $s3, 32($sp)
    sw    $s2, 28($sp)
    sw    $s1, 24($sp)
    sw    $s0, 20($sp)
    sw    $a2, 4($sp)
    sw    $a0, 8($sp)
    lw    $t0, 128($a1)
    lw    $t1, 132($a1)
    nop
    mthi  $t0
    mtlo  $t1
    move  $1, $a1
    lw    $2, 8($1)
    lw    $3, 12($1)
    lw    $4, 16($1)
    lw    $5, 20($1)
    lw    $6, 24($1)
    lw    $7, 28($1)
    lw    $8, 32($1)
    lw    $9, 36($1)
    lw    $10, 40($1)
    lw    $11, 44($1)
    lw    $12, 48($1)
    lw    $13, 52($1)
    lw    $14, 56($1)
    lw    $15, 60($1)
    lw    $16, 64($1)
    lw    $17, 68($1)
    lw    $18, 72($1)
    lw    $19, 76($1)
    lw    $20, 80($1)
    lw    $21, 84($1)
    lw    $22, 88($1)
    lw    $23, 92($1)
    lw    $24, 96($1)
    lw    $25, 100($1)
    lw    $28, 112($1)
    lw    $30, 120($1)
    lw    $1, 8($sp)
    nop
    jalr  $1
    nop
    sw    $1, 0($sp)
    lw    $1, 4($sp)
    nop
    sw    $0, 0($1)
    sw    $2, 8($1)
    sw    $3, 12($1)
    sw    $4, 16($1)
    sw    $5, 20($1)
    sw    $6, 24($1)
    sw    $7, 28($1)
    sw    $8, 32($1)
    sw    $9, 36($1)
    sw    $10, 40($1)
    sw    $11, 44($1)
    sw    $12, 48($1)
    sw    $13, 52($1)
    sw    $14, 56($1)
    sw    $15, 60($1)
    sw    $16, 64($1)
    sw    $17, 68($1)
    sw    $18, 72($1)
    sw    $19, 76($1)
    sw    $20, 80($1)
    sw    $21, 84($1)
    sw    $22, 88($1)
    sw    $23, 92($1)
    sw    $24, 96($1)
    sw    $25, 100($1)
    sw    $0, 104($1)
    sw    $0, 108($1)
    sw    $28, 112($1)
    sw    $29, 116($1)
    sw    $30, 120($1)
    sw    $31, 124($1)
    mfhi  $2
    sw    $2, 128($1)
    mflo  $2
    sw    $2, 132($1)
    lw    $2, 0($sp)
    nop
    sw    $2, 4($1)
    lw    $s0, 20($sp)
    lw    $s1, 24($sp)
    lw    $s2, 28($sp)
    lw    $s3, 32($sp)
    lw    $s4, 36($sp)
    lw    $s5, 40($sp)
    lw    $s6, 44($sp)
    lw    $s7, 48($sp)
    lw    $gp, 52($sp)
    lw    $fp, 56($sp)
    lw    $ra, 60($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 64
    .size diff_capture, . - diff_capture
