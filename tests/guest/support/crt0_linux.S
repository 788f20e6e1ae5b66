# Start of the same guest objects as a mipsel Linux program (for qemu-mipsel):
# call main, then exit with its result through the Linux system call.
    .set noreorder
    .text
    .globl __start
    .globl _start
    .type _start, @function
__start:
_start:
    la    $sp, linux_stack_top
    jal   main
    nop
    move  $a0, $v0
    li    $v0, 4001          # exit
    syscall
    nop
    .size _start, . - _start

    .globl guest_linux_write
    .type guest_linux_write, @function
# int guest_linux_write(int fd, const void* buf, unsigned len)
guest_linux_write:
    li    $v0, 4004          # write
    syscall
    nop
    jr    $ra
    nop
    .size guest_linux_write, . - guest_linux_write

    .bss
    .align 3
    .space 65536
linux_stack_top:
