/* Routines of the differential test written in C, so that the compiler's own
   shapes appear: counted and nested loops, dense switches through a jump
   table, calls and tail calls through pointers, recursion, 64-bit arithmetic
   done with carries and multiplies. Arguments arrive in a0..a3 from the input
   set; every routine bounds its loop counts itself. */
#include "guest.h"

extern uint8_t diff_mem[64];

typedef uint32_t (*unary_fn)(uint32_t);

uint32_t c_loop_sum(uint32_t n, uint32_t step) {
    uint32_t sum = 0;
    n &= 0x3FF;
    for (uint32_t i = 0; i < n; ++i) sum += i * i + (step ^ i);
    return sum;
}

uint32_t c_nested(uint32_t a, uint32_t b) {
    uint32_t acc = a;
    const uint32_t rows = (a & 7) + 1;
    const uint32_t cols = (b & 7) + 1;
    for (uint32_t y = 0; y < rows; ++y) {
        for (uint32_t x = 0; x < cols; ++x) {
            diff_mem[(y * 8 + x) & 63] ^= (uint8_t)(acc >> (x & 3));
            acc = acc * 1664525u + 1013904223u;
        }
    }
    return acc;
}

static uint32_t classify(uint32_t v) {
    switch (v) {
    case 0: return 0x11;
    case 1: return v * 3 + 7;
    case 2: return 0x2222;
    case 3: return v << 9;
    case 4: return 0x40404;
    case 5: return ~v;
    case 6: return 0x6600;
    case 7: return v ^ 0x5A5A;
    case 9: return 99;
    default: return v + 1000;
    }
}

uint32_t c_switch(uint32_t a, uint32_t b) {
    uint32_t acc = 0;
    for (uint32_t i = 0; i < 12; ++i) acc = acc * 31 + classify((a + i * (b | 1)) % 11);
    return acc;
}

static uint32_t op_double(uint32_t v) { return v * 2; }
static uint32_t op_negate(uint32_t v) { return 0u - v; }
static uint32_t op_rotate(uint32_t v) { return (v << 7) | (v >> 25); }
static uint32_t op_square(uint32_t v) { return v * v; }

static unary_fn volatile ops[4] = {op_double, op_negate, op_rotate, op_square};

/* A sibling call through a pointer: the compiler ends this with a jump
   through a register, not a call. */
__attribute__((noinline)) uint32_t c_apply(uint32_t sel, uint32_t v) { return ops[sel & 3](v + 1); }

uint32_t c_calls(uint32_t a, uint32_t b) {
    uint32_t acc = b;
    for (uint32_t i = 0; i < 8; ++i) acc ^= ops[(a >> i) & 3](acc + i);
    return acc + c_apply(a, b);
}

uint32_t c_fib(uint32_t n) { return n < 2 ? n : c_fib(n - 1) + c_fib(n - 2); }

uint32_t c_recursive(uint32_t a) { return c_fib(a & 15); }

typedef unsigned long long u64;
typedef long long i64;

uint32_t c_wide(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    const u64 x = ((u64)a << 32) | b;
    const u64 y = ((u64)c << 32) | d;
    const u64 sum = x + y;
    const u64 diff = x - y;
    const i64 prod = (i64)(int32_t)a * (int32_t)c;
    const u64 uprod = (u64)b * d;
    const uint32_t q = (b | 1) ? a / (b | 1) : 0;
    const int32_t sq = (int32_t)c / (int32_t)((d & 0xFF) | 1);
    const int32_t sr = (int32_t)c % (int32_t)((d & 0xFF) | 1);
    return (uint32_t)(sum >> 32) ^ (uint32_t)sum ^ (uint32_t)(diff >> 29) ^ (uint32_t)(prod >> 32) ^ (uint32_t)prod ^
           (uint32_t)(uprod >> 32) ^ q ^ (uint32_t)sq ^ ((uint32_t)sr << 16);
}

uint32_t c_bits(uint32_t a, uint32_t b) {
    uint32_t count = 0;
    for (uint32_t v = a; v; v &= v - 1) ++count;
    const uint32_t r = b & 31;
    const uint32_t rot = (a << r) | (a >> ((32 - r) & 31));
    const int32_t s = (int32_t)a >> r;
    return count | (rot ^ (uint32_t)s) << 6 | (uint32_t)((int32_t)a < (int32_t)b) << 31 | (uint32_t)(a < b) << 30;
}

uint32_t c_memory(uint32_t a, uint32_t b) {
    char text[40];
    const uint32_t n = (a & 31) + 1;
    memset(text, '.', sizeof text);
    memset(text, 'a' + (b & 15), n);
    text[n] = 0;
    memcpy(diff_mem + (b & 15), text + (a & 3), 16);
    memmove(diff_mem + 1, diff_mem, 20);
    return strlen(text) * 0x10001u + (uint32_t)memcmp(diff_mem, text, 8);
}
