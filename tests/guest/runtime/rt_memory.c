/* Loads and stores across the segments, the RAM mirrors, the scratchpad, the
   ROM and I/O areas, unaligned word accesses, misaligned ones at the end of
   RAM, and stores while the status register isolates the cache. */
#include "rt_guest.h"

static uint32_t ulw(uint32_t addr) {
    uint32_t v;
    __asm__ volatile("ulw %0, 0(%1)" : "=&r"(v) : "r"(addr) : "memory");
    return v;
}

static void usw(uint32_t addr, uint32_t v) { __asm__ volatile("usw %0, 0(%1)" : : "r"(v), "r"(addr) : "memory"); }

/* lwl and lwr alone merge into the old register value. */
static uint32_t lwl(uint32_t old, uint32_t addr) {
    __asm__ volatile("lwl %0, 0(%1)" : "+r"(old) : "r"(addr) : "memory");
    return old;
}

static uint32_t lwr(uint32_t old, uint32_t addr) {
    __asm__ volatile("lwr %0, 0(%1)" : "+r"(old) : "r"(addr) : "memory");
    return old;
}

/* A misaligned word or halfword, as a plain lw, sw, lhu or sh would make it. */
static uint32_t lw_at(uint32_t addr) {
    uint32_t v;
    __asm__ volatile("lw %0, 0(%1)" : "=r"(v) : "r"(addr) : "memory");
    return v;
}

static uint32_t lhu_at(uint32_t addr) {
    uint32_t v;
    __asm__ volatile("lhu %0, 0(%1)" : "=r"(v) : "r"(addr) : "memory");
    return v;
}

static void sw_at(uint32_t addr, uint32_t v) { __asm__ volatile("sw %0, 0(%1)" : : "r"(v), "r"(addr) : "memory"); }

/* Stores of every width to RAM (through ram and its uncached mirror), to the
   scratchpad and to an unhandled I/O register while the cache is isolated,
   and a load of RAM meanwhile; then the status register as it was. Nothing
   touches memory between the two moves to the status register but these. */
static uint32_t isolated_stores(uint32_t sr_bit, uint32_t ram, uint32_t scratch, uint32_t io, uint32_t v) {
    uint32_t seen, sr, t;
    __asm__ volatile(
        ".set noreorder\n\t"
        "mfc0 %[sr], $12\n\t"
        "or %[t], %[sr], %[bit]\n\t"
        "mtc0 %[t], $12\n\t"
        "nop\n\t"
        "sw %[v], 0(%[ram])\n\t"
        "sh %[v], 4(%[ram])\n\t"
        "sb %[v], 6(%[ram])\n\t"
        "swl %[v], 9(%[ram])\n\t"
        "swr %[v], 10(%[ram])\n\t"
        "lw %[seen], 0(%[ram])\n\t"
        "sw %[v], 0(%[scratch])\n\t"
        "sw %[v], 0(%[io])\n\t"
        "mtc0 %[sr], $12\n\t"
        "nop\n\t"
        ".set reorder"
        : [seen] "=&r"(seen), [sr] "=&r"(sr), [t] "=&r"(t)
        : [bit] "r"(sr_bit), [ram] "r"(ram), [scratch] "r"(scratch), [io] "r"(io), [v] "r"(v)
        : "memory");
    return seen;
}

int main(void) {
    /* One RAM word through every segment and mirror. */
    GUEST_REG32(0x80100000) = 0xCAFEF00D;
    static const uint32_t views[] = {0x00100000, 0xA0100000, 0x80300000, 0x00500000, 0xA0700000};
    for (unsigned i = 0; i < sizeof views / sizeof views[0]; ++i) report("ram view", GUEST_REG32(views[i]));
    GUEST_REG8(0xA0300001) = 0x12;
    GUEST_REG16(0x00500002) = 0xB456;
    report("ram narrow stores", GUEST_REG32(0x80100000));
    report("ram byte", GUEST_REG8(0x80100003));
    report("ram half", GUEST_REG16(0x80100002));
    report("ram signed byte", (uint32_t)(int32_t) * (volatile int8_t*)0x80100003);
    report("ram signed half", (uint32_t)(int32_t) * (volatile int16_t*)0x80100002);

    /* The scratchpad in every segment; it is not RAM. */
    GUEST_REG32(0x1F800004) = 0x5C5C1234;
    report("scratch kuseg", GUEST_REG32(0x1F800004));
    report("scratch kseg0", GUEST_REG32(0x9F800004));
    report("scratch kseg1", GUEST_REG32(0xBF800004));
    report("scratch last", (GUEST_REG8(0x1F8003FF) = 0x77, GUEST_REG8(0x9F8003FF)));
    report("ram under scratch", GUEST_REG32(0x80000004));

    /* No BIOS image: the ROM reads as zeros. */
    report("rom", GUEST_REG32(0xBFC00000) | GUEST_REG32(0x9FC00100));

    /* Memory control: plain storage. An unhandled register acts as memory too. */
    GUEST_REG32(0x1F801060) = 0x00000B88;
    report("ram size reg", GUEST_REG32(0x1F801060));
    GUEST_REG32(0x1F801050) = 0x87654321;
    report("unhandled reg", GUEST_REG32(0x1F801050));

    /* Unaligned words at every offset. */
    for (uint32_t i = 0; i < 8; ++i) GUEST_REG8(0x80100100 + i) = (uint8_t)(0x10 + i);
    for (uint32_t off = 0; off < 4; ++off) report("ulw", ulw(0x80100100 + off));
    for (uint32_t off = 0; off < 4; ++off) report("lwl", lwl(0xAAAAAAAA, 0x80100100 + off));
    for (uint32_t off = 0; off < 4; ++off) report("lwr", lwr(0xAAAAAAAA, 0x80100100 + off));
    for (uint32_t off = 0; off < 4; ++off) {
        GUEST_REG32(0x80100200) = 0;
        GUEST_REG32(0x80100204) = 0;
        usw(0x80100200 + off, 0xA1B2C3D4);
        report("usw lo", GUEST_REG32(0x80100200));
        report("usw hi", GUEST_REG32(0x80100204));
    }
    /* An unaligned word in the scratchpad, through kseg1. */
    usw(0xBF800101, 0x01020304);
    report("scratch ulw", ulw(0x1F800101));

    /* A misaligned word at the end of RAM stays there: it does not wrap to
       the start. An unaligned pair (swl/swr) at the same address does cross
       into the next mirror, whose first bytes are the start of RAM. */
    GUEST_REG32(0x80000000) = 0;
    sw_at(0x801FFFFE, 0x11223344);
    report("end sw", lw_at(0x801FFFFE));
    report("end lhu", lhu_at(0xA01FFFFF));
    report("end start", GUEST_REG32(0x80000000));
    usw(0x801FFFFE, 0xA1B2C3D4);
    report("end usw", ulw(0x001FFFFE));
    report("end usw start", GUEST_REG32(0x80000000));

    /* An I/O register between RAM accesses, at the same low address bits as
       the RAM word: each goes where its address says. */
    GUEST_REG32(0x80001050) = 0x0000AAAA;
    GUEST_REG32(0x1F801050) = 0x0000BBBB;
    report("ram under io", GUEST_REG32(0x00001050));
    report("io over ram", GUEST_REG32(0xBF801050));

    /* The cache isolated: no store of any width reaches RAM, through any
       segment, and loads still answer it; the scratchpad and the I/O area are
       not cached memory and take theirs. With the status register put back,
       stores reach RAM again. */
    for (uint32_t i = 0; i < 4; ++i) GUEST_REG32(0x80100300 + 4 * i) = 0x5A5A5A5A;
    GUEST_REG32(0x1F800200) = 0;
    report("isolated load", isolated_stores(0x10000, 0xA0100300, 0x1F800200, 0x1F801054, 0x0BADF00D));
    for (uint32_t i = 0; i < 4; ++i) report("isolated ram", GUEST_REG32(0x80100300 + 4 * i));
    report("isolated scratch", GUEST_REG32(0x9F800200));
    report("isolated io", GUEST_REG32(0x1F801054));
    report("not isolated",
           (isolated_stores(0, 0x00300300, 0x1F800200, 0x1F801054, 0x600DF00D), GUEST_REG32(0x80100300)));
    return 0;
}
