/* Functions of the executable's own text that only a pointer table names and
   that the recompiler's walk of the function before each claims for that
   function (probe_swallow.S). Each call through the table captures the code
   once; after the rebuild with the captures the calls run recompiled. */
#include "guest.h"

int count_down(int n);
int double_up(int n);
int plus_hundred(int n);
int times_three(int n);

int (*volatile g_ops[])(int) = {plus_hundred, times_three};

static void report(const char* name, uint32_t v) {
    while (*name) bios_putchar(*name++);
    bios_putchar(' ');
    for (int i = 7; i >= 0; --i) bios_putchar("0123456789ABCDEF"[(v >> (4 * i)) & 15]);
    bios_putchar('\n');
}

int main(void) {
    report("down", (uint32_t)count_down(5));
    report("double", (uint32_t)double_up(3));
    report("plus", (uint32_t)g_ops[0](5));
    report("times", (uint32_t)g_ops[1](7));
    return 0;
}
