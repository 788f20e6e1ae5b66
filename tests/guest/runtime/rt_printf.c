/* The BIOS formatted print: every conversion, flags, widths, precisions and
   length letters, more than three arguments, and the limits that keep a
   hostile format harmless. */
#include "rt_bios.h"

static char s_big[400];
static char s_long_format[1501];

int main(void) {
    int n = printf("%d %s %08X %c %%\n", 5, "ab", 0xBEEF, 0x141);
    printf("n=%d\n", n);
    printf("%d %i %u %x %X %c %s %p\n", -7, -8, 0xFFFFFFFFu, 0xABCDEF, 0xABCDEF, 'Q', "str", 0x1F);
    printf("[%5d|%-5d|%05d|%+d|% d|%.3d]\n", 42, 42, 42, 42, 42, 7);
    printf("[%#x|%#X|%8.4x|%-8X|%hd|%hu|%hhd|%ld]\n", 255, 255, 0xAB, 0xCD, 0x18000, 0x18000, 0x1FF, 123);
    printf("[%10s|%-6s|%.2s|%3c]\n", "right", "left", "truncate", 'z');
    printf("%d %d %d %d %d %d %s\n", 1, 2, 3, 4, 5, 6, "seven");
    /* Nothing but recognised characters reaches the host: '*', 'n' and '$'
       make a bare conversion that takes its one argument. */
    printf("[%*d][%nd][%5$d][%-+ #0012.5hhlld][%q%]\n", 9, 3, 8, 77);
    /* One conversion gives at most 255 characters. */
    n = printf("%.300d|\n", 1);
    printf("n=%d\n", n);
    /* A string argument is read up to 199 bytes. */
    for (int i = 0; i < 399; ++i) s_big[i] = (char)('a' + i % 26);
    n = printf("%s|\n", s_big);
    printf("n=%d\n", n);
    /* A text longer than the print buffer: its first 1023 characters. */
    for (int i = 0; i < 1500; ++i) s_long_format[i] = (char)('0' + i % 10);
    n = printf(s_long_format);
    printf("\nn=%d\n", n);
    /* A format that ends inside a conversion ends the output there. */
    n = printf("cut%08");
    printf("\nn=%d\n", n);
    /* The B0 output services: write takes standard output only, any other
       descriptor answers -1. */
    n = bios_write(1, "write\n", 6);
    printf("n=%d\n", n);
    n = bios_write(2, "other file\n", 11);
    printf("n=%d\n", n);
    bios_b0_putchar('P');
    n = bios_b0_puts("uts");
    printf("n=%d %X %X\n", n, bios_b0_56(), bios_b0_57());
    return 0;
}
