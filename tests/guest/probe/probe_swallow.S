# Two functions that follow a function whose last instruction is an
# always-taken branch back into its loop. A walk of that function follows the
# branch's fall-through too, so it runs on into the next function and claims
# it. Nothing calls the two directly; a table in .data names them.
    .set noreorder
    .text

    .globl count_down
    .type count_down, @function
# int count_down(int n): the number of steps from n down to 0
count_down:
    move  $v0, $zero
1:  bnez  $a0, 2f
    nop
    jr    $ra
    nop
2:  addiu $a0, $a0, -1
    b     1b
    addiu $v0, $v0, 1
    .size count_down, . - count_down

    .globl plus_hundred
    .type plus_hundred, @function
plus_hundred:
    jr    $ra
    addiu $v0, $a0, 100
    .size plus_hundred, . - plus_hundred

    .globl double_up
    .type double_up, @function
# int double_up(int n): n doubled by repeated addition
double_up:
    move  $v0, $zero
1:  bnez  $a0, 2f
    nop
    jr    $ra
    nop
2:  addiu $a0, $a0, -1
    b     1b
    addiu $v0, $v0, 2
    .size double_up, . - double_up

    .globl times_three
    .type times_three, @function
times_three:
    sll   $v0, $a0, 1
    jr    $ra
    addu  $v0, $v0, $a0
    .size times_three, . - times_three
