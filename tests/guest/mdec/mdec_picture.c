/* The movie decoder's picture guest: sends the quantisation tables through the
   command port and the scale table through DMA channel 0, then decodes one
   picture four times, each stream sent by DMA channel 0 and the whole result
   taken back by DMA channel 1: in 24-bit and in 15-bit colour (bit 15 set),
   and its luminance alone as 8-bit and 4-bit monochrome. Each result goes
   into video memory as one panel of a 320 x 240 picture in 24-bit display
   mode, 2 x 2 panels:

     (16, 16) 24-bit, as decoded       (176, 16) 15-bit, fields widened to 8 bits
     (16, 128) 8-bit, grey             (176, 128) 4-bit, grey n x 16 + 8

   It prints the status word once the input is in and once the output is read,
   and how many 15-bit pixels carry bit 15, then "done", and waits for vertical
   blanks for ever. The streams come from mdec_encode.py (mdec_stream.h). */
#include "guest.h"
#include "mdec_stream.h"

#define MDEC_DATA GUEST_REG32(0x1F801820)
#define MDEC_CTRL GUEST_REG32(0x1F801824)
#define MADR0 GUEST_REG32(0x1F801080)
#define BCR0 GUEST_REG32(0x1F801084)
#define CHCR0 GUEST_REG32(0x1F801088)
#define MADR1 GUEST_REG32(0x1F801090)
#define BCR1 GUEST_REG32(0x1F801094)
#define CHCR1 GUEST_REG32(0x1F801098)
#define GP0 GUEST_REG32(0x1F801810)
#define GP1 GUEST_REG32(0x1F801814)
#define I_STAT GUEST_REG32(0x1F801070)

/* DMA reads and writes RAM behind the compiler's back. */
#define BARRIER() __asm__ volatile("" ::: "memory")

#define PIXELS (MDEC_W * MDEC_H)
#define MB_ROWS (MDEC_H / 16)
#define BLOCK_ROWS (MDEC_H / 8)

static uint32_t s_out[PIXELS * 3 / 4];
static uint8_t s_panel[PIXELS * 3] __attribute__((aligned(4)));

static uint32_t ram(const void* p) { return (uint32_t)p & 0xFFFFFF; }

static void decode(const char* name, uint32_t* stream, uint32_t cmd, uint32_t words, uint32_t out_words) {
    stream[0] = cmd | words;
    BARRIER();
    MADR0 = ram(stream);
    BCR0 = 32 | (((words + 1) / 32) << 16);
    CHCR0 = 0x01000201; /* from RAM, blocks, start */
    BARRIER();
    const uint32_t ready = MDEC_CTRL;
    MADR1 = ram(s_out);
    BCR1 = 32 | ((out_words / 32) << 16);
    CHCR1 = 0x01000200; /* to RAM, blocks, start */
    BARRIER();
    printf("mdec %s ready %08X read %08X\n", name, ready, MDEC_CTRL);
}

static void put_pixel(int x, int y, int r, int g, int b) {
    uint8_t* p = &s_panel[(y * MDEC_W + x) * 3];
    p[0] = (uint8_t)r;
    p[1] = (uint8_t)g;
    p[2] = (uint8_t)b;
}

static int widen5(int v) { return (v << 3) | (v >> 2); }

/* The panel at (x, y) of the 24-bit display: three bytes a pixel, so x pixels
   in are 3x / 2 halfwords in. */
static void upload(int x, int y) {
    GP0 = 0xA0000000;
    GP0 = ((uint32_t)y << 16) | (uint32_t)(x * 3 / 2);
    GP0 = ((uint32_t)MDEC_H << 16) | (uint32_t)(MDEC_W * 3 / 2);
    const uint32_t* w = (const uint32_t*)s_panel;
    for (int i = 0; i < PIXELS * 3 / 4; ++i) GP0 = w[i];
}

/* Macroblocks and blocks run down each column of the picture, then right. */
static void colour24(void) {
    const uint8_t* b = (const uint8_t*)s_out;
    for (int i = 0; i < PIXELS / 256; ++i, b += 768) {
        const int x0 = (i / MB_ROWS) * 16, y0 = (i % MB_ROWS) * 16;
        for (int p = 0; p < 256; ++p) put_pixel(x0 + p % 16, y0 + p / 16, b[3 * p], b[3 * p + 1], b[3 * p + 2]);
    }
}

static int colour15(void) {
    const uint16_t* h = (const uint16_t*)s_out;
    int marked = 0;
    for (int i = 0; i < PIXELS / 256; ++i, h += 256) {
        const int x0 = (i / MB_ROWS) * 16, y0 = (i % MB_ROWS) * 16;
        for (int p = 0; p < 256; ++p) {
            const int v = h[p];
            marked += v >> 15;
            put_pixel(x0 + p % 16, y0 + p / 16, widen5(v & 31), widen5((v >> 5) & 31), widen5((v >> 10) & 31));
        }
    }
    return marked;
}

static void mono8(void) {
    const uint8_t* b = (const uint8_t*)s_out;
    for (int i = 0; i < PIXELS / 64; ++i, b += 64) {
        const int x0 = (i / BLOCK_ROWS) * 8, y0 = (i % BLOCK_ROWS) * 8;
        for (int p = 0; p < 64; ++p) put_pixel(x0 + p % 8, y0 + p / 8, b[p], b[p], b[p]);
    }
}

static void mono4(void) {
    const uint8_t* b = (const uint8_t*)s_out;
    for (int i = 0; i < PIXELS / 64; ++i, b += 32) {
        const int x0 = (i / BLOCK_ROWS) * 8, y0 = (i % BLOCK_ROWS) * 8;
        for (int p = 0; p < 64; ++p) {
            const int v = ((b[p >> 1] >> (4 * (p & 1))) & 15) * 16 + 8;
            put_pixel(x0 + p % 8, y0 + p / 8, v, v, v);
        }
    }
}

int main(void) {
    GP1 = 0x00000000;
    GP1 = 0x08000011; /* 320 x 240, 24-bit */
    GP1 = 0x05000000;
    GP1 = 0x03000000;
    MDEC_CTRL = 0x80000000;
    MDEC_CTRL = 0x60000000; /* both DMA requests on */

    for (unsigned i = 0; i < sizeof k_qt / 4; ++i) MDEC_DATA = k_qt[i];
    MADR0 = ram(k_scale);
    BCR0 = sizeof k_scale / 4;
    CHCR0 = 0x01000001; /* from RAM, one run, start */
    BARRIER();
    printf("mdec tables %08X\n", MDEC_CTRL);

    decode("24", k_colour, 0x30000000, MDEC_COLOUR_WORDS, PIXELS * 3 / 4);
    colour24();
    upload(16, 16);
    decode("15", k_colour, 0x3A000000, MDEC_COLOUR_WORDS, PIXELS / 2);
    const int marked = colour15();
    upload(176, 16);
    printf("bit15 %d of %d\n", marked, PIXELS);
    decode("8", k_mono, 0x28000000, MDEC_MONO_WORDS, PIXELS / 4);
    mono8();
    upload(16, 128);
    decode("4", k_mono, 0x20000000, MDEC_MONO_WORDS, PIXELS / 8);
    mono4();
    upload(176, 128);
    printf("done\n");
    for (;;) {
        while (!(I_STAT & 1)) {
        }
        I_STAT = ~1u;
    }
}
