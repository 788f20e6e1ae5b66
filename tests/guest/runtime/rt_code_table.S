# A jump through a register into a table of code rather than of addresses:
# pick_value enters one of 64 four-word stubs at table + 16 * index, and the
# stub returns to pick_value's caller. No walk of the text reaches the stubs,
# and a data word rather than padding ends each one, so nothing marks where
# the next begins: the plugin has none of them. ret_through_t1 returns through
# another register than ra, to the address after its caller's jal.
    .set noreorder
    .text

    .globl ret_through_t1
    .type ret_through_t1, @function
# int ret_through_t1(int x): x + 1
ret_through_t1:
    move  $t1, $ra
    jr    $t1
    addiu $v0, $a0, 1
    .size ret_through_t1, . - ret_through_t1

# Data in the text, as compilers leave it: it ends the walk of ret_through_t1
# (whose path runs on past its jump through t1), and the first stub does not
# look like code right after a return.
    .word 0xFFFFFFFF

    .globl value_stubs
value_stubs:
    .set k, 0
    .rept 64
    addiu $v0, $zero, 1000 + 7 * k
    jr    $ra
    addiu $v1, $zero, k
    .word 0xFFFFFFFF
    .set k, k + 1
    .endr

    .globl pick_value
    .type pick_value, @function
# int pick_value(int index): the value of stub index & 63 in v0, its index in v1
pick_value:
    andi  $a0, $a0, 63
    sll   $a0, $a0, 4
    la    $t0, value_stubs
    addu  $t0, $t0, $a0
    jr    $t0
    nop
    .size pick_value, . - pick_value
