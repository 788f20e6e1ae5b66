# Code reached in ways a walk from the entry point does not follow: two loops
# entered in their middle as well as at their start, and two tables of
# 16-byte code entries for the geometry coprocessor's data registers, entered
# by a jump through a register.
    .set noreorder
    .text

    .globl sum_down
    .type sum_down, @function
# uint32_t sum_down(uint32_t n, uint32_t acc): acc + n + (n - 1) + ... + 1, for
# n >= 1; the loop begins at the function's first instruction.
sum_down:
    addu  $a1, $a1, $a0
    .globl sum_down_next
    .type sum_down_next, @function
# uint32_t sum_down_next(uint32_t n, uint32_t acc): acc + (n - 1) + ... + 1,
# the same loop entered after its first instruction.
sum_down_next:
    addiu $a0, $a0, -1
    bgtz  $a0, sum_down
    nop
    jr    $ra
    move  $v0, $a1
    .size sum_down_next, . - sum_down_next
    .size sum_down, . - sum_down

    .globl scale_sum
    .type scale_sum, @function
# uint32_t scale_sum(uint32_t n, uint32_t k): n * k by repeated addition, for
# n >= 1; the loop begins after the function's first instruction.
scale_sum:
    move  $a2, $zero
scale_loop:
    addu  $a2, $a2, $a1
    .globl scale_more
    .type scale_more, @function
# uint32_t scale_more(uint32_t n, uint32_t k, uint32_t acc): acc + (n - 1) * k,
# entered in the middle of scale_sum's loop.
scale_more:
    addiu $a0, $a0, -1
    bgtz  $a0, scale_loop
    nop
    jr    $ra
    move  $v0, $a2
    .size scale_more, . - scale_more
    .size scale_sum, . - scale_sum

# One entry per data register: mtc2 or mfc2, the return, and a word of
# padding that keeps each entry 16 bytes long.
    .balign 16
    .globl gte_set_table
gte_set_table:
    .irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
    mtc2  $a1, $\n
    jr    $ra
    nop
    nop
    .endr

    .globl gte_get_table
gte_get_table:
    .irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
    mfc2  $v0, $\n
    jr    $ra
    nop
    nop
    .endr

    .globl gte_set
    .type gte_set, @function
# void gte_set(uint32_t reg, uint32_t value): data register reg & 31 = value
gte_set:
    andi  $a0, $a0, 31
    sll   $a0, $a0, 4
    la    $t0, gte_set_table
    addu  $t0, $t0, $a0
    jr    $t0
    nop
    .size gte_set, . - gte_set

    .globl gte_get
    .type gte_get, @function
# uint32_t gte_get(uint32_t reg): data register reg & 31
gte_get:
    andi  $a0, $a0, 31
    sll   $a0, $a0, 4
    la    $t0, gte_get_table
    addu  $t0, $t0, $a0
    jr    $t0
    nop
    .size gte_get, . - gte_get
