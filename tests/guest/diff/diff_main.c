/* The program of the differential test. It runs every routine through
   diff_capture on several input sets and writes one record per run (the
   registers before and after, and the scratch memory after) to standard
   output in one piece. The same linked program runs under qemu-mipsel and,
   recompiled, on the host; the test compares the two outputs record by record. */
#include "guest.h"

void diff_capture(void (*fn)(void), const uint32_t* in, uint32_t* out);

uint8_t diff_mem[64];

#define DIFF_ROUTINES(X)                                                                                         \
    X(r_shift_imm)                                                                                               \
    X(r_shift_var) X(r_logic) X(r_addsub) X(r_compare) X(r_mult) X(r_div) X(r_div_zero) X(r_loads) X(r_stores)   \
        X(r_unaligned) X(r_branches) X(r_delay_target) X(r_jump_table) X(r_count_loop) X(c_loop_sum) X(c_nested) \
            X(c_switch) X(c_calls) X(c_recursive) X(c_wide) X(c_bits) X(c_memory)

#define DECLARE(name) void name(void);
DIFF_ROUTINES(DECLARE)

struct Routine {
    char name[16];
    void (*fn)(void);
};

#define ENTRY(name) {#name, name},
static const struct Routine routines[] = {DIFF_ROUTINES(ENTRY)};

#define ROUTINE_COUNT (sizeof routines / sizeof routines[0])
#define SET_COUNT 8

struct Record {
    char name[16];
    uint32_t set;
    uint32_t in[34]; /* r0..r31, hi, lo */
    uint32_t out[34];
    uint8_t mem[64];
};

static struct Record records[ROUTINE_COUNT * SET_COUNT];

static const uint32_t edges[] = {
    0,           1,           2,           3,           31,          32,          33,
    0x7FFF,      0x8000,      0xFFFF,      0x10000,     0x7FFFFFFF,  0x80000000u, 0x80000001u,
    0xFFFFFFFFu, 0xFFFFFFFEu, 0xFFFF8000u, 0x12345678u, 0xDEADBEEFu, 0x00FF00FFu, 0xA5A5A5A5u,
};
#define EDGE_COUNT (sizeof edges / sizeof edges[0])

static uint32_t rng;

static uint32_t next_random(void) {
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    return rng;
}

/* Set 0 is picked by hand (INT_MIN / -1, a negative dividend by zero, both
   extremes in every compare); the others mix the edge values with noise. */
static void seed(uint32_t* in, uint32_t set) {
    rng = 0x9E3779B9u * (set + 1);
    for (uint32_t k = 0; k < 34; ++k) {
        if ((set + k) % 3 == 0)
            in[k] = edges[(k * 7 + set * 5) % EDGE_COUNT];
        else
            in[k] = next_random();
    }
    if (set == 0) {
        in[4] = 0x80000000u;
        in[5] = 0xFFFFFFFFu;
        in[6] = 0;
        in[7] = 0x7FFFFFFFu;
        in[8] = 0x80000000u;
        in[9] = 0xFFFFFFFEu;
        in[10] = 0xFFFFFFFFu;
        in[13] = 0x00000040u;
    }
    in[0] = in[26] = in[27] = in[29] = in[31] = 0;
}

int main(void) {
    struct Record* r = records;
    for (uint32_t i = 0; i < ROUTINE_COUNT; ++i) {
        for (uint32_t set = 0; set < SET_COUNT; ++set, ++r) {
            for (uint32_t b = 0; b < 16; ++b) r->name[b] = routines[i].name[b];
            r->set = set;
            seed(r->in, set);
            for (uint32_t m = 0; m < sizeof diff_mem; ++m) diff_mem[m] = (uint8_t)(m * 37 + 0x81 + set * 11);
            diff_capture(routines[i].fn, r->in, r->out);
            for (uint32_t m = 0; m < sizeof diff_mem; ++m) r->mem[m] = diff_mem[m];
        }
    }
    guest_linux_write(1, records, sizeof records);
    return 0;
}

/* The console build of these objects is never run; it only needs the name. */
__attribute__((weak)) int guest_linux_write(int fd, const void* buf, unsigned len) {
    (void)fd;
    (void)buf;
    return (int)len;
}
