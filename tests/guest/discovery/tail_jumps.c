/* Library-style functions that the program reaches only by tail jumps (j from
   the end of another function) and a table of callbacks, laid out in source
   order (-fno-toplevel-reorder): a walk of the function that jumps takes the
   library code after it for its own, until a function called in between cuts
   it short and leaves the jump pointing past its end; a callback the jump
   runs over is never walked at all. Every function here is reached by some
   path of the program, so none may cost a capture. */
#include "guest.h"

int lib_squares(int n);
int lib_mix(int a);
int lib_clamp(int x);
int lib_halve(int x);

__attribute__((noinline)) int front(int x) {
    printf("front %d\n", x);
    return lib_squares(x + 1);
}

__attribute__((noinline)) int between(int x) {
    printf("between %d\n", x);
    return x * 3;
}

/* Reached only by the tail jump from front. */
__attribute__((noinline)) int lib_squares(int n) {
    int s = 0;
    for (int i = 0; i < n; i++) s += i * i;
    return lib_mix(s);
}

__attribute__((noinline)) int middle(int x) {
    printf("middle %d\n", x);
    return x - 1;
}

/* Reached only by the tail jump from lib_squares, itself found only once
   front's jump to it is seen to leave front. */
__attribute__((noinline)) int lib_mix(int a) {
    if (a & 1) return a ^ 0x55;
    return a * 7;
}

/* Callbacks named only by the table below; each ends in a tail jump. */
__attribute__((noinline)) int cb_twice(int x) {
    if (x < 0) return 0;
    return lib_clamp(x * 2);
}

__attribute__((noinline)) int spacer(int x) {
    printf("spacer %d\n", x);
    return x + 2;
}

__attribute__((noinline)) int cb_negate(int x) {
    if (x == 0) return 1;
    return lib_clamp(-x);
}

__attribute__((noinline)) int tail_after(int x) {
    printf("tail_after %d\n", x);
    return x;
}

/* Reached only by the tail jumps from the callbacks. */
__attribute__((noinline)) int lib_clamp(int x) {
    if (x > 100) return 100;
    if (x < -100) return -100;
    return x;
}

/* Called by name: its walk, from the start, follows the tail jump over
   cb_skipped into lib_halve. */
__attribute__((noinline)) int pick(int x) {
    if (x < 0) return 0;
    return lib_halve(x * 6);
}

/* Named only by the table below. */
__attribute__((noinline)) int cb_skipped(int x) { return x + 1000; }

/* Reached only by the tail jump from pick. */
__attribute__((noinline)) int lib_halve(int x) { return x >> 1; }

int (*volatile g_callbacks[])(int) = {cb_twice, cb_negate, cb_skipped};

int main(void) {
    printf("squares %d\n", front(4));
    printf("between %d middle %d\n", between(2), middle(9));
    printf("pick %d %d\n", pick(7), pick(-1));
    for (int i = 0; i < 3; i++) printf("callback %d: %d %d\n", i, g_callbacks[i](7), g_callbacks[i](80));
    printf("spacer %d tail_after %d\n", spacer(1), tail_after(5));
    return 0;
}
