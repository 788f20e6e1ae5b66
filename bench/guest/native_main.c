/* The native limit of the CPU-bound guest benchmark: the same workload built
   for the host with gcc -O2. The round count is the argument. */
#include <stdio.h>
#include <stdlib.h>

unsigned cpu_bench_run(unsigned rounds);

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s ROUNDS\n", argv[0]);
        return 2;
    }
    printf("checksum %08x\n", cpu_bench_run((unsigned)strtoul(argv[1], NULL, 10)));
    return 0;
}
