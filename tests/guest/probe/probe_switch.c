/* Switches that gcc -O2 compiles to jump tables and whose case blocks it lays
   out after the function's own return: case blocks that return by themselves,
   case blocks that branch back to a second switch, a bound check on a shifted
   selector, and a switch inside a loop. The same objects run under qemu-mipsel
   and, recompiled, on the host; both must print the same lines. */
#include "guest.h"

#pragma weak bios_putchar

/* The Linux build's own write wins over this one. */
__attribute__((weak)) int guest_linux_write(int fd, const void* buf, unsigned len) {
    (void)fd;
    const char* p = (const char*)buf;
    for (unsigned i = 0; i < len; ++i) bios_putchar(p[i]);
    return (int)len;
}

static void report(const char* name, int which, uint32_t v) {
    char line[32];
    int n = 0;
    while (*name) line[n++] = *name++;
    line[n++] = ' ';
    line[n++] = (char)('0' + which / 10);
    line[n++] = (char)('0' + which % 10);
    line[n++] = ' ';
    for (int i = 7; i >= 0; --i) line[n++] = "0123456789ABCDEF"[(v >> (4 * i)) & 15];
    line[n++] = '\n';
    guest_linux_write(1, line, (unsigned)n);
}

/* Every case returns on its own. */
__attribute__((noinline)) int returns_per_case(int a, int b) {
    switch ((a ^ b) & 7) {
    case 0: return a * 27 + b + 996;
    case 1: return a * 97 + b + 333;
    case 2: return a * 50 + b + 401;
    case 3: return a * 30 + b + 41;
    case 4: return a * 21 + b + 938;
    case 5: return a * 84 + b + 90;
    case 6: return a * 88 + b + 63;
    default: return a * 6 + b + 685;
    }
}

/* The first switch's cases branch back to the second switch, whose cases
   return. */
__attribute__((noinline)) int two_switches(int a, int b) {
    int s = a, t = b;
    switch ((s ^ t) & 7) {
    case 0:
        s = s * 73 + t;
        t += 484;
        break;
    case 1:
        s = s * 47 + t;
        t += 143;
        break;
    case 2:
        s = s * 19 + t;
        t += 50;
        break;
    case 3:
        s = s * 42 + t;
        t += 170;
        break;
    case 4:
        s = s * 21 + t;
        t += 863;
        break;
    case 5:
        s = s * 65 + t;
        t += 72;
        break;
    case 6:
        s = s * 66 + t;
        t += 929;
        break;
    case 7:
        s = s * 95 + t;
        t += 334;
        break;
    }
    switch ((s ^ t) & 7) {
    case 0:
        s = s * 29 + t;
        t += 996;
        break;
    case 1:
        s = s * 3 + t;
        t += 333;
        break;
    case 2:
        s = s * 55 + t;
        t += 401;
        break;
    case 3:
        s = s * 30 + t;
        t += 41;
        break;
    case 4:
        s = s * 22 + t;
        t += 938;
        break;
    case 5:
        s = s * 86 + t;
        t += 90;
        break;
    case 6:
        s = s * 89 + t;
        t += 63;
        break;
    case 7:
        s = s * 5 + t;
        t += 685;
        break;
    }
    return s + t;
}

/* Sparse-free cases from 3 to 12: the selector is bound-checked with sltiu. */
__attribute__((noinline)) int bounded(int v, int x) {
    switch (v) {
    case 3: return x + 17;
    case 4: return x * 3 - 1;
    case 5: return x ^ 0x1234;
    case 6: return (x << 2) | 1;
    case 7: return x - 99;
    case 8: return x * 7 + 5;
    case 9: return x & 0xFF0F;
    case 10: return -x;
    case 11: return x >> 3;
    case 12: return x * x + v;
    default: return 0;
    }
}

/* A switch in a loop: its cases branch back to the loop. */
__attribute__((noinline)) uint32_t machine(const uint8_t* code, int n) {
    uint32_t acc = 1, r = 0;
    for (int i = 0; i < n; ++i) {
        switch (code[i] & 7) {
        case 0: acc += 3; break;
        case 1: acc *= 5; break;
        case 2: acc ^= r; break;
        case 3: r += acc; break;
        case 4: acc = (acc << 3) | (acc >> 29); break;
        case 5: r -= 7; break;
        case 6: acc = acc * 31 + r; break;
        default:
            if (acc & 1) return acc ^ r;
            break;
        }
    }
    return acc + r;
}

int main(void) {
    static const uint8_t program[] = {0, 1, 3, 2, 4, 6, 5, 1, 3, 6, 2, 0, 4, 4, 6, 3};
    for (int k = 0; k < 16; ++k) {
        report("returns", k, (uint32_t)returns_per_case(k * 37 + 5, k));
        report("two", k, (uint32_t)two_switches(k * 91 - 7, k * 13 + 2));
        report("bounded", k, (uint32_t)bounded(k, k * 1000 + 77));
    }
    report("machine", 16, machine(program, 16));
    report("machine", 15, machine(program + 1, 15));
    static const uint8_t stop[] = {1, 0, 7, 3};
    report("machine", 4, machine(stop, 4));
    return 0;
}
