/* Start of the CPU-bound benchmark as a guest: runs the workload and writes
   "checksum XXXXXXXX" on one line. The same object is linked as a console
   program (output through the BIOS) and as a mipsel Linux program for
   qemu-mipsel (output through the write system call of crt0_linux.S). */
#include "guest.h"

#ifndef CPU_BENCH_ROUNDS
#error CPU_BENCH_ROUNDS must be defined
#endif

uint32_t cpu_bench_run(uint32_t rounds);

/* The console build has no write system call: its weak stand-in prints
   through the BIOS, which the Linux build does not link. */
int bios_putchar(int c) __attribute__((weak));

__attribute__((weak)) int guest_linux_write(int fd, const void* buf, unsigned len) {
    (void)fd;
    const char* p = buf;
    for (unsigned i = 0; i < len; ++i) bios_putchar(p[i]);
    return (int)len;
}

int main(void) {
    const uint32_t h = cpu_bench_run(CPU_BENCH_ROUNDS);
    char line[] = "checksum 00000000\n";
    for (int i = 0; i < 8; ++i) line[9 + i] = "0123456789abcdef"[(h >> (28 - 4 * i)) & 15];
    guest_linux_write(1, line, sizeof line - 1);
    return 0;
}
