/* DMA: the ordering-table clear, GPU linked lists and blocks, and the DICR
   flags and interrupt line. */
#include "rt_bios.h"

#define I_STAT GUEST_REG32(0x1F801070)
#define MADR(c) GUEST_REG32(0x1F801080 + 16 * (c))
#define BCR(c) GUEST_REG32(0x1F801084 + 16 * (c))
#define CHCR(c) GUEST_REG32(0x1F801088 + 16 * (c))
#define DPCR GUEST_REG32(0x1F8010F0)
#define DICR GUEST_REG32(0x1F8010F4)
#define GP0 GUEST_REG32(0x1F801810)
#define GPUREAD GUEST_REG32(0x1F801810)

static uint32_t s_ot[8];
static uint32_t s_list[16] __attribute__((aligned(4)));
static uint32_t s_block[4];
static uint32_t s_readback[8];

static uint32_t ram(const void* p) { return (uint32_t)p & 0xFFFFFF; }

/* DMA reads and writes RAM behind the compiler's back. */
#define START(c, v)                        \
    do {                                   \
        __asm__ volatile("" ::: "memory"); \
        CHCR(c) = (v);                     \
        __asm__ volatile("" ::: "memory"); \
    } while (0)

/* Four pixels from video memory row 0 at x through the CPU port. */
static void read_pixels(uint32_t x, uint32_t* out) {
    GP0 = 0xC0000000;
    GP0 = x;
    GP0 = (1u << 16) | 4;
    out[0] = GPUREAD;
    out[1] = GPUREAD;
}

int main(void) {
    printf("DPCR %08X\n", DPCR);

    /* Ordering-table clear: each entry links to the one below it. */
    MADR(6) = ram(&s_ot[7]);
    BCR(6) = 8;
    START(6, 0x11000002);
    printf("otc");
    for (int i = 0; i < 8; ++i) printf(" %X", s_ot[i] == 0xFFFFFF ? 0xFFFFFF : s_ot[i] - ram(s_ot));
    printf(", MADR moved %d, CHCR %08X\n", MADR(6) != ram(&s_ot[7]), CHCR(6));

    /* A GPU linked list of two fill commands; the second node ends it. */
    s_list[0] = (3u << 24) | ram(&s_list[4]);
    s_list[1] = 0x020000FF;              /* fill red */
    s_list[2] = 0x00000000;              /* at 0, 0 */
    s_list[3] = (1u << 16) | 16;         /* 16 x 1 */
    s_list[4] = (3u << 24) | 0x00FFFFFF; /* end marker, words still sent */
    s_list[5] = 0x02FF0000;              /* fill blue */
    s_list[6] = 0x00000010;              /* at 16, 0 */
    s_list[7] = (1u << 16) | 16;
    DICR = (1u << 18) | (1u << 23); /* channel 2 interrupt enabled */
    I_STAT = 0;
    MADR(2) = ram(s_list);
    BCR(2) = 0;
    START(2, 0x01000401);
    const uint32_t dicr = DICR;
    const uint32_t line3 = I_STAT & 8;
    read_pixels(14, s_readback);
    printf("list: pixels %08X %08X, MADR %X, CHCR %08X, DICR %08X, line 3 %d\n", s_readback[0], s_readback[1], MADR(2),
           CHCR(2), dicr, line3 != 0);

    /* A second transfer before the flag is acknowledged raises no new line. */
    I_STAT = 0;
    s_block[0] = 0x0200FF00; /* fill green */
    s_block[1] = 0x00000020;
    s_block[2] = (1u << 16) | 16;
    MADR(2) = ram(s_block);
    BCR(2) = 0x00010003;
    START(2, 0x01000201);
    printf("block: MADR advanced %d, line 3 %d, DICR %08X\n", MADR(2) - ram(s_block), (I_STAT & 8) != 0, DICR);
    read_pixels(30, s_readback);
    printf("green %08X %08X\n", s_readback[0], s_readback[1]);

    /* A block read from the GPU into RAM. */
    GP0 = 0xC0000000;
    GP0 = 15;
    GP0 = (1u << 16) | 4;
    MADR(2) = ram(s_readback);
    BCR(2) = 0x00010002;
    START(2, 0x01000200);
    printf("read block %08X %08X\n", s_readback[0], s_readback[1]);

    /* Acknowledging flags: a 1 clears its flag; a byte write reaches only its
       byte. Flag 6 comes from an ordering-table clear. */
    DICR = (1u << 18) | (1u << 22) | (1u << 23);
    START(6, 0x11000002);
    printf("flags %08X", DICR);
    GUEST_REG8(0x1F8010F6) = 0xFF;
    printf(", byte at F6 %08X", DICR);
    GUEST_REG8(0x1F8010F7) = 0x04;
    printf(", byte 04 at F7 %08X", DICR);
    DICR = (1u << 22) | (1u << 30);
    printf(", word %08X\n", DICR);

    /* The force bit raises line 3 at every write. */
    I_STAT = 0;
    DICR = 1u << 15;
    const uint32_t first = I_STAT & 8;
    I_STAT = 0;
    DICR = 1u << 15;
    printf("forced %d %d, DICR %08X\n", first != 0, (I_STAT & 8) != 0, DICR);

    /* A transfer of nothing still completes. */
    DICR = (1u << 18) | (1u << 23);
    BCR(2) = 0x00000010;
    START(2, 0x11000201);
    printf("empty block: CHCR %08X, DICR %08X\n", CHCR(2), DICR);
    return 0;
}
