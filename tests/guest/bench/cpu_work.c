/* The CPU-bound benchmark workload: deterministic integer work of the kinds a
   game's own code does (table-driven CRC32, a heap sort, a fixed-point matrix
   multiply, a switch-driven tokenizer, calls through function pointers,
   division by variable divisors, byte and halfword memory traffic), folded
   into one checksum. It includes nothing, so the same file builds as a
   freestanding guest object and, with gcc for x86-64, as the native limit.
   All arithmetic is unsigned or kept in range, so every build computes the
   same checksum. */

typedef unsigned int u32;
/* With nothing included, the widths rest on the compiler: int must be 32 bits, short 16 and long
   long 64 on every target whose checksums are compared. */
typedef int s32;
typedef unsigned short u16;
typedef short s16;
typedef unsigned char u8;
/* Signed is spelled out because the sign of plain char differs between targets. */
typedef signed char s8;
typedef long long s64;

u32 cpu_bench_run(u32 rounds);

/* Shared by the workloads, so each one's data depends on how many numbers were drawn before it.
   Reordering or skipping one changes the checksum. */
static u32 s_rng;

/* A 32-bit xorshift. A nonzero state never becomes zero, while a zero state would stay zero for
   ever, so it must be seeded first. */
static u32 next_random(void) {
    s_rng ^= s_rng << 13;
    s_rng ^= s_rng >> 17;
    s_rng ^= s_rng << 5;
    return s_rng;
}

/* Folds one value into the hash. The rotation and multiplication make the result depend on the
   order of the values, not just on which they are. */
static u32 mix(u32 h, u32 v) {
    h ^= v;
    h = (h << 7) | (h >> 25);
    return h * 0x01000193u + 0x9E3779B9u;
}

/* CRC32 (reflected, polynomial 0xEDB88320) with a 256-entry table. */

static u32 s_crc_table[256];
static u8 s_bytes[16384];

/* Entry i is what eight single-bit steps make of the byte i. For 128 seven steps only shift,
   leaving 1, and the eighth gives 0xEDB88320. It must run before crc32 is used. */
static void crc_init(void) {
    for (u32 i = 0; i < 256; ++i) {
        u32 c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        s_crc_table[i] = c;
    }
}

/* Starts from all ones and inverts at the end, as the usual CRC32 does; an empty input gives 0. */
static u32 crc32(const u8* p, u32 n) {
    u32 c = 0xFFFFFFFFu;
    for (u32 i = 0; i < n; ++i) c = s_crc_table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

static u32 work_crc(u32 round) {
    for (u32 i = 0; i < sizeof s_bytes; ++i) s_bytes[i] = (u8)(next_random() >> 24);
    /* Changes one byte chosen by the round. The mask matches the 16384-byte buffer, so round 16384
       is back at byte 0. */
    s_bytes[round & 0x3FFF] ^= 0x5A;
    return crc32(s_bytes, sizeof s_bytes);
}

/* Heap sort of signed words. */

#define SORT_COUNT 2048
static s32 s_sort[SORT_COUNT];

/* Moves a[start] down until neither child is larger. end is the last valid index, not a count, and
   both subtrees below start must already be heaps. */
static void sift_down(s32* a, u32 start, u32 end) {
    u32 root = start;
    while (2 * root + 1 <= end) {
        u32 child = 2 * root + 1;
        u32 swap = root;
        if (a[swap] < a[child]) swap = child;
        /* The second child may lie past the end, so it is tested first. swap already names the
           larger of root and first child, so it ends as the largest of the three. */
        if (child + 1 <= end && a[swap] < a[child + 1]) swap = child + 1;
        if (swap == root) return;
        s32 t = a[root];
        a[root] = a[swap];
        a[swap] = t;
        root = swap;
    }
}

/* Sorts in ascending order and needs n of at least 2, because n - 2 is unsigned. */
static void heap_sort(s32* a, u32 n) {
    /* Begins at the last element with a child, 1023 for n = 2048. Decrementing inside the
       condition lets an unsigned counter reach 0 and still stop. */
    for (u32 start = (n - 2) / 2 + 1; start-- > 0;) sift_down(a, start, n - 1);
    /* The largest remaining element goes to its final place at end, and the heap shrinks by one;
       end - 1 cannot wrap as end is above 0. */
    for (u32 end = n - 1; end > 0; --end) {
        s32 t = a[end];
        a[end] = a[0];
        a[0] = t;
        sift_down(a, 0, end - 1);
    }
}

static u32 work_sort(void) {
    /* The shift leaves at most 0x7FFFFFFF, so the subtraction cannot overflow; values run from
       -0x20000000 to 0x5FFFFFFF and have both signs. */
    for (u32 i = 0; i < SORT_COUNT; ++i) s_sort[i] = (s32)(next_random() >> 1) - 0x20000000;
    heap_sort(s_sort, SORT_COUNT);
    u32 h = 0;
    for (u32 i = 0; i < SORT_COUNT; ++i) {
        if (i && s_sort[i - 1] > s_sort[i]) h += 0x10000000u; /* never: the order is checked too */
        h = mix(h, (u32)s_sort[i] + i);
    }
    return h;
}

/* Fixed-point (16.16) matrix multiply with 64-bit products. */

#define MAT 20
static s32 s_ma[MAT][MAT], s_mb[MAT][MAT], s_mc[MAT][MAT];

static u32 work_matrix(void) {
    for (u32 i = 0; i < MAT; ++i)
        for (u32 j = 0; j < MAT; ++j) {
            s_ma[i][j] = (s32)(next_random() & 0x3FFFF) - 0x20000; /* -2.0 .. 2.0 */
            s_mb[i][j] = (s32)(next_random() & 0x3FFFF) - 0x20000;
        }
    for (u32 i = 0; i < MAT; ++i)
        for (u32 j = 0; j < MAT; ++j) {
            s64 acc = 0;
            /* Each product is below or at 2^34 in size, so twenty of them need the 64-bit sum. */
            for (u32 k = 0; k < MAT; ++k) acc += (s64)s_ma[i][k] * s_mb[k][j];
            /* Products have 32 fraction bits, and the shift returns them to 16. The result is at
               most 80.0 in size, which fits 32 bits. */
            s_mc[i][j] = (s32)(acc >> 16);
        }
    u32 h = 0;
    for (u32 i = 0; i < MAT; ++i)
        for (u32 j = 0; j < MAT; ++j) h = mix(h, (u32)s_mc[i][j]);
    return h;
}

/* A tokenizer over C-like text, driven by a switch on the character. */

static const char s_source[] =
    "int main(void) { u32 total = 0x1F; for (i = 0; i < 64; ++i) total += table[i] * 3;\n"
    "  if (total >= 1000 && flags != 0) { total = (total << 2) | 1; } else total -= 7;\n"
    "  /* comment: skipped */ name_2 = \"a string\" ; x = y % z ^ ~w; return total - 42; }\n"
    "struct S { short a; char b[8]; } s = { 12, \"xyz\" }; float f = 3; while (n--) p->q++;\n";

enum { TOK_IDENT, TOK_NUMBER, TOK_STRING, TOK_OP, TOK_PUNCT, TOK_COUNT };

/* Adds the number of tokens of each kind to counts, which needs TOK_COUNT entries set by the
   caller, and returns a hash of their text. Spaces and comments use continue, so they enter
   neither. */
static u32 tokenize(const char* s, u32 n, u32* counts) {
    u32 h = 0;
    u32 i = 0;
    while (i < n) {
        u32 c = (u8)s[i];
        u32 start = i;
        u32 kind;
        switch (c) {
        case ' ':
        case '\t':
        case '\n':
        case '\r': ++i; continue;
        case 'a':
        case 'b':
        case 'c':
        case 'd':
        case 'e':
        case 'f':
        case 'g':
        case 'h':
        case 'i':
        case 'j':
        case 'k':
        case 'l':
        case 'm':
        case 'n':
        case 'o':
        case 'p':
        case 'q':
        case 'r':
        case 's':
        case 't':
        case 'u':
        case 'v':
        case 'w':
        case 'x':
        case 'y':
        case 'z':
        case 'A':
        case 'B':
        case 'C':
        case 'D':
        case 'E':
        case 'F':
        case 'G':
        case 'H':
        case 'I':
        case 'J':
        case 'K':
        case 'L':
        case 'M':
        case 'N':
        case 'O':
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
        case 'T':
        case 'U':
        case 'V':
        case 'W':
        case 'X':
        case 'Y':
        case 'Z':
        case '_':
            while (i < n && ((s[i] >= 'a' && s[i] <= 'z') || (s[i] >= 'A' && s[i] <= 'Z') ||
                             (s[i] >= '0' && s[i] <= '9') || s[i] == '_'))
                ++i;
            kind = TOK_IDENT;
            break;
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9': {
            u32 v = 0;
            if (c == '0' && i + 1 < n && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
                i += 2;
                for (;; ++i) {
                    u32 d = (u8)s[i];
                    if (d >= '0' && d <= '9')
                        v = v * 16 + d - '0';
                    else if (d >= 'a' && d <= 'f')
                        v = v * 16 + d - 'a' + 10;
                    else if (d >= 'A' && d <= 'F')
                        v = v * 16 + d - 'A' + 10;
                    else
                        break;
                }
            } else {
                while (i < n && s[i] >= '0' && s[i] <= '9') v = v * 10 + (u32)(s[i++] - '0');
            }
            /* The parsed value is hashed besides the digits, so the conversion itself is checked:
               0x1F contributes 31. */
            h = mix(h, v);
            kind = TOK_NUMBER;
            break;
        }
        case '"':
            ++i;
            while (i < n && s[i] != '"') ++i;
            /* Steps over the closing quote. If there is none, i ends at n + 1, which the hashing
               loop below allows for. */
            ++i;
            kind = TOK_STRING;
            break;
        case '/':
            if (i + 1 < n && s[i + 1] == '*') {
                i += 2;
                while (i + 1 < n && !(s[i] == '*' && s[i + 1] == '/')) ++i;
                i += 2;
                continue;
            }
            ++i;
            kind = TOK_OP;
            break;
        case '+':
        case '-':
        case '<':
        case '>':
        case '&':
        case '|':
        case '=':
        case '!':
            ++i;
            /* Takes a second character for a doubled operator, one followed by = or the arrow. So
               << is one token, but <<= would be two. */
            if (i < n && (s[i] == '=' || s[i] == (char)c || (c == '-' && s[i] == '>'))) ++i;
            kind = TOK_OP;
            break;
        case '*':
        case '%':
        case '^':
        case '~':
            ++i;
            kind = TOK_OP;
            break;
        default:
            ++i;
            kind = TOK_PUNCT;
            break;
        }
        counts[kind]++;
        /* The bound on k matters when an unterminated string has pushed i past n. */
        for (u32 k = start; k < i && k < n; ++k) h = h * 31 + (u8)s[k];
        h ^= kind << 28;
    }
    return h;
}

static u32 work_tokens(void) {
    u32 counts[TOK_COUNT] = {0, 0, 0, 0, 0};
    /* The size less one leaves out the terminating zero. The text is constant and no random
       numbers are drawn, so this result is the same in every round. */
    u32 h = tokenize(s_source, sizeof s_source - 1, counts);
    for (u32 k = 0; k < TOK_COUNT; ++k) h = mix(h, counts[k]);
    return h;
}

/* Calls through a table of function pointers, picked by the data. */

typedef u32 (*Op)(u32, u32);

static u32 op_add(u32 a, u32 b) { return a + b; }
static u32 op_xor(u32 a, u32 b) { return a ^ (b * 3); }
/* The outer mask turns the shift of 32 that b & 31 == 0 would cause, which is undefined, into 0;
   the result is then a itself. */
static u32 op_rotl(u32 a, u32 b) { return (a << (b & 31)) | (a >> ((32 - (b & 31)) & 31)); }
/* An odd factor loses no bits of a, so a nonzero accumulator is not multiplied to zero. */
static u32 op_mul(u32 a, u32 b) { return a * (b | 1); }
static u32 op_sub_shift(u32 a, u32 b) { return (a - b) >> 1; }
static u32 op_min(u32 a, u32 b) { return a < b ? a : b; }
static u32 op_sra(u32 a, u32 b) { return (u32)((s32)a >> (b & 15)); }
static u32 op_nor(u32 a, u32 b) { return ~(a | b); }

static Op s_ops[8] = {op_add, op_xor, op_rotl, op_mul, op_sub_shift, op_min, op_sra, op_nor};

static u32 work_calls(void) {
    u32 acc = 0x12345678u;
    for (u32 i = 0; i < 4096; ++i) {
        u32 r = next_random();
        /* The low three bits pick one of the eight entries and the rest become the operand. Each
           call needs the previous result, so the calls cannot be reordered. */
        acc = s_ops[r & 7](acc, r >> 3);
    }
    return acc;
}

/* Division and modulo by divisors that change every step. */

static u32 work_divide(void) {
    u32 h = 0;
    for (u32 i = 0; i < 2048; ++i) {
        u32 a = next_random();
        /* Shifts by 0-7 or 16-23 vary the size of the divisor, and setting the low bit keeps it
           from being 0. */
        u32 d = (next_random() >> (i & 23)) | 1;
        h = mix(h, a / d);
        h = mix(h, a % d);
        /* Stays at or above -0x20000000, so the one overflowing signed division, the lowest
           integer by -1, cannot occur. */
        s32 sa = (s32)(a >> 1) - 0x20000000;
        s32 sd = (s32)(d & 0xFFFF) - 0x8000;
        if (sd == 0) sd = 7;
        h = mix(h, (u32)(sa / sd));
        /* The remainder takes the dividend's sign, as C division truncates: -7 by 3 gives -2 and
           -1. */
        h = mix(h, (u32)(sa % sd));
    }
    return h;
}

/* Byte and halfword traffic: a 16-bit picture blended with a byte mask,
   signed and unsigned loads and stores of both sizes. */

#define PIXELS 4096
static u16 s_pixels[PIXELS];
static u8 s_mask[PIXELS];
static s16 s_deltas[PIXELS];
static s8 s_bias[256];

static u32 work_memory(void) {
    for (u32 i = 0; i < PIXELS; ++i) {
        u32 r = next_random();
        s_pixels[i] = (u16)r;
        s_mask[i] = (u8)(r >> 16);
        s_deltas[i] = (s16)(r >> 8);
    }
    /* Wraps into signed bytes on purpose: 4 * 37 is 148 and is stored as -108. */
    for (u32 i = 0; i < 256; ++i) s_bias[i] = (s8)(i * 37);
    for (u32 pass = 0; pass < 4; ++pass) {
        for (u32 i = 0; i < PIXELS; ++i) {
            u32 p = s_pixels[i];
            u32 m = s_mask[i];
            u32 r = p & 31, g = (p >> 5) & 31, b = (p >> 10) & 31;
            /* The weights m and 255 - m add up to 255, so the result is at most 31 * 255 >> 8 = 30
               and fits its five bits without a mask. Green works the same way. */
            r = (r * m + (31 - r) * (255 - m)) >> 8;
            /* Masking with 31 makes a negative bias a valid five-bit level: -108 becomes 20. */
            g = (g * (255 - m) + (u32)(s_bias[m] & 31) * m) >> 8;
            b = (b + (m >> 3)) >> 1;
            s_pixels[i] = (u16)(r | (g << 5) | (b << 10) | (p & 0x8000));
            s_deltas[i] = (s16)(s_deltas[i] + s_bias[(i + pass) & 255]);
            /* 7 is odd, so each pass touches every mask entry once, though out of step with the
               reads: i = 1 changes entry 7, read six steps later. The loop order is therefore part
               of the result. */
            s_mask[(i * 7) & (PIXELS - 1)] ^= (u8)s_deltas[i];
        }
    }
    u32 h = 0;
    for (u32 i = 0; i < PIXELS; i += 2) {
        /* Two pixels make one word; PIXELS is even, so i + 1 stays inside the array. */
        h = mix(h, s_pixels[i] | ((u32)s_pixels[i + 1] << 16));
        h = mix(h, (u32)(s32)s_deltas[i] + s_mask[i]);
    }
    return h;
}

/* Reseeds on entry, so the same number of rounds gives the same checksum on every call; zero
   rounds give 0. Every workload's result goes through mix, so none of the work can be dropped as
   unused. */
u32 cpu_bench_run(u32 rounds) {
    crc_init();
    s_rng = 0x2545F491u;
    u32 h = 0;
    for (u32 round = 0; round < rounds; ++round) {
        h = mix(h, work_crc(round));
        h = mix(h, work_sort());
        h = mix(h, work_matrix());
        h = mix(h, work_tokens());
        h = mix(h, work_calls());
        h = mix(h, work_divide());
        h = mix(h, work_memory());
    }
    return h;
}
