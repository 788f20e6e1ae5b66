/* Code that a control-flow walk from the entry point alone does not find. */
#include "guest.h"

/* Both users rely on a second return: restore_context must resume at save_context with value as
   its result, and the first pass must yield 0. */
int save_context(unsigned* buf);
void restore_context(unsigned* buf, int value);

typedef int (*binop)(int, int);

/* Reached only through the tables below. */
static __attribute__((noinline)) int op_add(int a, int b) { return a + b; }
static __attribute__((noinline)) int op_sub(int a, int b) { return a - b; }
static __attribute__((noinline)) int op_mul(int a, int b) { return a * b; }
static __attribute__((noinline)) int op_mix(int a, int b) { return (a << 3) ^ (b >> 1) ^ 0x5A5A; }
static __attribute__((noinline)) int op_report(int a, int b) {
    printf("report %d %d\n", a, b);
    return a | b;
}
static __attribute__((noinline)) int op_fold(int a, int b) {
    int r = 0;
    for (int i = 0; i < (b & 7); ++i) r = r * 31 + a + i;
    return r;
}

static const binop kConstOps[] = {op_add, op_sub, op_mul}; /* .rodata */
binop g_ops[] = {op_mix, op_report, op_fold};              /* .data */
/* Volatile, so the index is read at run time and the compiler cannot turn kConstOps[g_pick] into a
   direct call of op_sub. */
volatile int g_pick = 1;
static unsigned g_ctx[16];
static unsigned g_ctx2[16];

/* Dense cases with distinct bodies: gcc -O2 dispatches through a jump table. */
__attribute__((noinline)) int classify(int v, int x) {
    switch (v) {
    case 0: return x + 17;
    case 1: return x * 3 - 1;
    case 2: return x ^ 0x1234;
    case 3: return (x << 2) | 1;
    case 4: return x - 99;
    case 5: return x / 7;
    case 6: return x % 13;
    case 7: return g_ops[0](x, v);
    case 8: return x & 0xFF0F;
    case 9: return -x;
    case 10: return x >> 3;
    case 11: return (x * x) + v;
    case 12: return x + g_pick;
    default: return 0;
    }
}

/* Uses its own buffer, so main's g_ctx is left alone. With n = 3, tries goes 0, 1, 2, 3 and the
   call returns 3; the restore happens while this frame is still live. */
__attribute__((noinline)) int retry(int n) {
    int tries = save_context(g_ctx2);
    if (tries < n) restore_context(g_ctx2, tries + 1);
    return tries;
}

int main(void) {
    int total = 0;
    for (int i = 0; i < 3; ++i) total += g_ops[i](total, i + 2);
    total += kConstOps[g_pick](total, 5);
    /* Counts one past the last case: 13 takes the default, so total is 0 after the loop whatever
       cases 0 to 12 gave. */
    for (int i = 0; i < 14; ++i) total = classify(i, total);
    if (save_context(g_ctx) == 0) {
        total++;
        restore_context(g_ctx, 1);
    }
    total += retry(3);
    printf("total %d\n", total);
    return 0;
}
