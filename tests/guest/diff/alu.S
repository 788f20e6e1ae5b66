# Integer routines of the differential test. Each one works on the registers
# diff_capture loads (every register but r0, k0, k1, sp and ra holds a value
# of the input set) and on diff_mem, and returns with sp intact. Written by
# hand so that every operation appears in the forms that matter: operands of
# every sign, shift amounts above 31, immediates that sign- or zero-extend, and
# the R3000's load and multiply hazards respected.
    .set noreorder
    .set noat
    .text

    .macro ROUTINE name
    .globl \name
    .type \name, @function
\name:
    .endm
    .macro END name
    .size \name, . - \name
    .endm

ROUTINE r_shift_imm
    sll   $2, $4, 0
    sll   $3, $5, 1
    sll   $6, $7, 31
    sll   $8, $9, 16
    srl   $10, $4, 0
    srl   $11, $5, 1
    srl   $12, $13, 31
    srl   $14, $15, 8
    sra   $16, $4, 0
    sra   $17, $5, 1
    sra   $18, $19, 31
    sra   $20, $21, 13
    sll   $22, $22, 3
    srl   $23, $23, 3
    jr    $ra
    sra   $24, $24, 3
END r_shift_imm

ROUTINE r_shift_var
    sllv  $2, $4, $5
    srlv  $3, $4, $5
    srav  $6, $4, $5
    sllv  $7, $8, $9
    srlv  $10, $11, $12
    srav  $13, $14, $15
    sllv  $16, $16, $16
    srlv  $17, $17, $17
    srav  $18, $18, $18
    andi  $19, $20, 31
    srav  $21, $22, $19
    jr    $ra
    sllv  $23, $24, $0
END r_shift_var

ROUTINE r_logic
    and   $2, $4, $5
    or    $3, $4, $5
    xor   $6, $4, $5
    nor   $7, $4, $5
    nor   $8, $9, $0
    and   $10, $10, $11
    or    $12, $0, $13
    xor   $14, $14, $14
    andi  $15, $4, 0
    andi  $16, $5, 0xFFFF
    andi  $17, $7, 0x8000
    ori   $18, $8, 0
    ori   $19, $9, 0xFFFF
    ori   $20, $0, 0x8001
    xori  $21, $10, 0x8000
    xori  $22, $11, 0x1234
    lui   $23, 0
    lui   $24, 0x8001
    lui   $25, 0xFFFF
    jr    $ra
    ori   $25, $25, 0x7FFF
END r_logic

# add, addi and sub trap on overflow on both sides' hardware, so their
# operands are first brought to 30 bits; addu, addiu and subu wrap freely.
ROUTINE r_addsub
    addu  $2, $4, $5
    subu  $3, $4, $5
    subu  $6, $0, $7
    addu  $8, $8, $8
    addiu $9, $9, -1
    addiu $10, $10, 0x7FFF
    addiu $11, $11, -32768
    addiu $12, $13, 0
    addiu $14, $0, -4
    sra   $15, $15, 2
    sra   $16, $16, 2
    add   $17, $15, $16
    sub   $18, $15, $16
    sub   $19, $16, $15
    addi  $20, $15, -32768
    addi  $21, $16, 0x7FFF
    add   $22, $0, $15
    jr    $ra
    addi  $23, $0, -1
END r_addsub

ROUTINE r_compare
    slt   $2, $4, $5
    slt   $3, $5, $4
    sltu  $6, $4, $5
    sltu  $7, $5, $4
    slt   $8, $9, $9
    sltu  $10, $0, $11
    slt   $12, $13, $0
    slti  $14, $4, -1
    slti  $15, $5, 0
    slti  $16, $6, 0x7FFF
    slti  $17, $7, -32768
    sltiu $18, $4, -1
    sltiu $19, $5, 0
    sltiu $20, $9, 1
    sltiu $21, $11, -32768
    sltiu $22, $13, 0x7FFF
    jr    $ra
    slt   $23, $24, $25
END r_compare

ROUTINE r_mult
    mult  $4, $5
    mflo  $2
    mfhi  $3
    nop
    nop
    multu $4, $5
    mflo  $6
    mfhi  $7
    nop
    nop
    mult  $8, $9
    mflo  $10
    mfhi  $11
    nop
    nop
    multu $12, $13
    mflo  $14
    mfhi  $15
    nop
    nop
    mult  $16, $0
    mfhi  $17
    mflo  $18
    nop
    nop
    mthi  $19
    mtlo  $20
    mfhi  $21
    mflo  $22
    nop
    nop
    jr    $ra
    multu $23, $23
END r_mult

# Divisors are made odd, never zero; INT_MIN / -1 is done on purpose, and the
# input sets also reach it through -1 | 1.
ROUTINE r_div
    ori   $5, $5, 1
    div   $0, $4, $5
    mflo  $2
    mfhi  $3
    ori   $9, $9, 1
    ori   $13, $13, 1
    divu  $0, $4, $5
    mflo  $6
    mfhi  $7
    nop
    nop
    div   $0, $8, $9
    mflo  $10
    mfhi  $11
    nop
    nop
    divu  $0, $12, $13
    mflo  $14
    mfhi  $15
    lui   $16, 0x8000
    addiu $17, $0, -1
    div   $0, $16, $17
    mflo  $18
    mfhi  $19
    addiu $20, $0, -7
    addiu $21, $0, 2
    div   $0, $20, $21
    mflo  $22
    mfhi  $23
    ori   $25, $25, 1
    nop
    jr    $ra
    div   $0, $24, $25
END r_div

# Division by zero: the R3000 answers quotient -1 (1 for a negative dividend)
# and the dividend as remainder, which the test checks instead of the Linux
# side's answer (a MIPS32 core leaves the result undefined).
ROUTINE r_div_zero
    div   $0, $4, $0
    mflo  $2
    mfhi  $3
    nop
    nop
    divu  $0, $5, $0
    mflo  $6
    mfhi  $7
    jr    $ra
    nop
END r_div_zero

ROUTINE r_loads
    lui   $8, %hi(diff_mem + 32)
    addiu $8, $8, %lo(diff_mem + 32)
    lb    $2, -32($8)
    lb    $3, -31($8)
    lbu   $4, -30($8)
    lbu   $5, 1($8)
    lh    $6, -28($8)
    lh    $7, 2($8)
    lhu   $9, -26($8)
    lhu   $10, 30($8)
    lw    $11, -32($8)
    lw    $12, 28($8)
    lw    $0, 0($8)
    lb    $13, 31($8)
    lh    $14, -2($8)
    lw    $15, -4($8)
    andi  $16, $16, 7
    addu  $16, $16, $8
    lbu   $17, 0($16)
    lb    $18, -17($16)
    jr    $ra
    nop
END r_loads

ROUTINE r_stores
    lui   $8, %hi(diff_mem)
    addiu $8, $8, %lo(diff_mem)
    sb    $4, 0($8)
    sb    $5, 3($8)
    sh    $6, 4($8)
    sh    $7, 10($8)
    sw    $9, 12($8)
    sw    $10, 16($8)
    addiu $11, $8, 40
    sw    $12, -4($11)
    sh    $13, -6($11)
    sb    $14, -7($11)
    andi  $15, $15, 7
    addu  $15, $15, $8
    sb    $16, 48($15)
    sw    $0, 60($8)
    lw    $2, 12($8)
    jr    $ra
    lbu   $3, 3($8)
END r_stores

# lwl/lwr merge into the old register value, so every target register starts
# with the input set's value; the swl/swr pairs cover all four alignments.
ROUTINE r_unaligned
    lui   $8, %hi(diff_mem)
    addiu $8, $8, %lo(diff_mem)
    lwl   $2, 3($8)
    lwr   $2, 0($8)
    lwl   $3, 4($8)
    lwr   $3, 1($8)
    lwl   $4, 5($8)
    lwr   $4, 2($8)
    lwl   $5, 6($8)
    lwr   $5, 3($8)
    lwl   $6, 9($8)
    lwr   $7, 9($8)
    lwl   $9, 10($8)
    lwr   $10, 10($8)
    lwl   $11, 8($8)
    lwr   $12, 11($8)
    andi  $13, $13, 3
    addu  $13, $13, $8
    lwl   $14, 19($13)
    lwr   $14, 16($13)
    swl   $15, 35($8)
    swr   $15, 32($8)
    swl   $16, 37($8)
    swr   $16, 42($8)
    swl   $17, 45($8)
    swr   $17, 47($8)
    swl   $18, 48($8)
    swr   $19, 55($8)
    swl   $20, 59($13)
    jr    $ra
    swr   $20, 56($13)
END r_unaligned

# Every conditional branch, taken or not by the input set; each branch's delay
# slot changes the register its condition reads, so the condition must be
# taken first. r2 collects which paths ran.
ROUTINE r_branches
    move  $25, $ra
    move  $2, $0
    bltz  $4, 1f
    addiu $4, $4, 1
    ori   $2, $2, 1
1:  bgez  $5, 1f
    addiu $5, $5, -1
    ori   $2, $2, 2
1:  blez  $6, 1f
    sll   $6, $6, 1
    ori   $2, $2, 4
1:  bgtz  $7, 1f
    srl   $7, $7, 1
    ori   $2, $2, 8
1:  andi  $8, $8, 1
    andi  $9, $9, 1
    beq   $8, $9, 1f
    addiu $8, $8, 1
    ori   $2, $2, 16
1:  bne   $8, $9, 1f
    addiu $9, $9, 2
    ori   $2, $2, 32
1:  beq   $0, $0, 1f
    ori   $2, $2, 64
    ori   $2, $2, 128
1:  bne   $0, $0, 1f
    ori   $2, $2, 256
    ori   $2, $2, 512
1:  bltzal $10, diff_leaf
    move  $11, $ra
    move  $12, $ra
    bgezal $13, diff_leaf
    addiu $13, $13, 5
    move  $14, $ra
    jal   diff_leaf
    move  $15, $ra
    lui   $16, %hi(diff_leaf_r17)
    addiu $16, $16, %lo(diff_leaf_r17)
    jalr  $17, $16
    move  $18, $17
    lui   $16, %hi(diff_leaf)
    addiu $16, $16, %lo(diff_leaf)
    jalr  $16
    nop
    move  $19, $ra
    jr    $25
    nop
END r_branches

# Called by r_branches: counts its calls in r24 and marks them in r3.
ROUTINE diff_leaf
    addiu $24, $24, 1
    sll   $3, $3, 1
    jr    $ra
    ori   $3, $3, 1
END diff_leaf

# The same, called with its link in r17: it returns through a register other
# than ra, which the runtime treats as a return when no function is there.
ROUTINE diff_leaf_r17
    addiu $24, $24, 16
    jr    $17
    sll   $3, $3, 2
END diff_leaf_r17

# A branch to the delay slot of another branch: the slot's instruction runs
# alone and execution goes on after the second branch.
ROUTINE r_delay_target
    move  $2, $0
    andi  $4, $4, 1
    andi  $5, $5, 1
    beq   $4, $5, 2f
    addiu $2, $2, 1
    andi  $6, $6, 1
    bne   $6, $0, 3f
2:  addiu $2, $2, 16
    addiu $2, $2, 256
3:  jr    $ra
    addiu $3, $2, 4096
END r_delay_target

# A computed jump through a table inside the routine, and one through a
# register out of it (a tail call the table does not know).
ROUTINE r_jump_table
    lui   $8, %hi(diff_table)
    addiu $8, $8, %lo(diff_table)
    andi  $9, $4, 3
    sll   $9, $9, 2
    addu  $8, $8, $9
    lw    $10, 0($8)
    nop
    jr    $10
    addiu $2, $0, 1
.Lcase0:
    b     .Ldone
    addiu $2, $2, 10
.Lcase1:
    addiu $2, $2, 20
    b     .Ldone
    nop
.Lcase2:
    addiu $2, $2, 30
.Lcase3:
    addiu $2, $2, 40
.Ldone:
    andi  $11, $5, 1
    beq   $11, $0, 1f
    nop
    lui   $12, %hi(diff_leaf)
    addiu $12, $12, %lo(diff_leaf)
    jr    $12
    addiu $2, $2, 100
1:  jr    $ra
    nop
END r_jump_table

# A counted loop: two instructions and the delay slot, n = a0 & 0xFF times.
ROUTINE r_count_loop
    andi  $4, $4, 0xFF
    addiu $4, $4, 1
    move  $2, $0
1:  addiu $4, $4, -1
    bne   $4, $0, 1b
    addiu $2, $2, 3
    jr    $ra
    nop
END r_count_loop

    .section .rodata
    .align 2
diff_table:
    .word .Lcase0, .Lcase1, .Lcase2, .Lcase3
