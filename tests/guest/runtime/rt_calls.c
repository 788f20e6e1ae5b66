/* Calls through registers: function pointers, other segments and mirrors, a
   jump table, a tail jump through a register, and the BIOS vectors. */
#include "rt_guest.h"

typedef uint32_t (*binop)(uint32_t, uint32_t);

static __attribute__((noinline)) uint32_t op_add(uint32_t a, uint32_t b) { return a + b; }
static __attribute__((noinline)) uint32_t op_sub(uint32_t a, uint32_t b) { return a - b; }
static __attribute__((noinline)) uint32_t op_mul(uint32_t a, uint32_t b) { return a * b; }
static __attribute__((noinline)) uint32_t twice(uint32_t a, uint32_t b) { return 2 * a + b * 0; }

static binop volatile s_ops[] = {op_add, op_sub, op_mul};

/* A dense switch: gcc makes it a jump table, a jump through a register. */
static __attribute__((noinline)) uint32_t classify(uint32_t v) {
    switch (v) {
    case 0: return v * 3 + 1;
    case 1: return op_add(v, 9);
    case 2: return v ^ 0x55;
    case 3: return v << 5;
    case 4: return op_mul(v, v);
    case 5: return ~v;
    case 6: return op_sub(v, 100);
    case 7: return v | 0x700;
    default: return 0xFFF;
    }
}

/* Ends in a jump through a register to another function. */
static __attribute__((noinline)) uint32_t tail(binop f, uint32_t a) { return f(a, 3); }

/* A call to a BIOS vector with jalr, t1 holding the function number. */
static uint32_t bios_call(uint32_t vector, uint32_t fn, uint32_t arg) {
    register uint32_t a0 __asm__("$4") = arg;
    register uint32_t t1 __asm__("$9") = fn;
    register uint32_t v0 __asm__("$2");
    __asm__ volatile(".set push\n\t.set noreorder\n\tjalr %3\n\tnop\n\t.set pop"
                     : "=r"(v0), "+r"(a0), "+r"(t1)
                     : "r"(vector)
                     : "$1", "$3", "$5", "$6", "$7", "$8", "$10", "$11", "$12", "$13", "$14", "$15", "$24", "$25",
                       "$31", "hi", "lo", "memory");
    return v0;
}

int main(void) {
    for (unsigned i = 0; i < 3; ++i) report("pointer", s_ops[i](7, 5));
    const uint32_t f = (uint32_t)twice;
    static const uint32_t forms[] = {0x00000000, 0xA0000000, 0x80200000, 0x00600000};
    for (unsigned i = 0; i < 4; ++i) {
        binop g = (binop)((f & 0x1FFFFF) | forms[i]);
        report("segment", g(21, 0));
    }
    for (uint32_t v = 0; v < 9; ++v) report("switch", classify(v));
    report("tail", tail(s_ops[2], 14));
    /* BIOS putchar through A0 and B0 in three segments, then an unknown C0. */
    bios_call(0xA0, 0x3C, 'a');
    bios_call(0x800000A0, 0x13C, 'b');
    bios_call(0xA00000B0, 0x3D, 'c');
    bios_call(0xB0, 0x3D, '\n');
    report("putchar answer", bios_call(0xA0, 0x3C, 'z' + 0x100));
    report("unknown C0", bios_call(0xC0, 0x7F, 1));
    return 0;
}
