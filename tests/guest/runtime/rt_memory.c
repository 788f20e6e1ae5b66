/* Loads and stores across the segments, the RAM mirrors, the scratchpad, the
   ROM and I/O areas, and unaligned word accesses. */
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
    report("ram signed byte", (uint32_t)(int32_t)*(volatile int8_t*)0x80100003);
    report("ram signed half", (uint32_t)(int32_t)*(volatile int16_t*)0x80100002);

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
    return 0;
}
