/* The movie decoder's picture guest: sends the quantisation tables through the
   command port and the scale table through DMA channel 0, then decodes one
   picture eight times, each stream sent by DMA channel 0: in 24-bit and in
   15-bit colour (bit 15 set), and its luminance alone as 8-bit and 4-bit
   monochrome, each depth read back once by DMA channel 1 and once through the
   data port. The streams are written as real encoders write them (blocks that
   end on position 63 with no end code, padding between macroblocks and at the
   end). Each result goes into video memory as one panel of a 640 x 240
   picture in 24-bit display mode, 4 x 2 panels:

     (16, 16) 24-bit DMA   (176, 16) 24-bit port   (336, 16) 15-bit DMA   (496, 16) 15-bit port
     (16, 128) 8-bit DMA   (176, 128) 8-bit port   (336, 128) 4-bit DMA   (496, 128) 4-bit port

   The reduced depths are rounded to nearest, so each value is shown as the
   level it stands for: a 5-bit field v as v x 8, a 4-bit value n as n x 16. The
   port gives a 15-bit macroblock as its four 8 x 8 blocks in turn (top left,
   top right, bottom left, bottom right), which is how this guest lays out
   what it reads there; DMA channel 1 gives rows of 16 pixels.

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

/* One decode of the stream, read back into s_out by DMA channel 1 (by_port 0)
   or word by word through the data port. */
static void decode(const char* name, uint32_t* stream, uint32_t cmd, uint32_t words, uint32_t out_words, int by_port) {
    stream[0] = cmd | words;
    BARRIER();
    MADR0 = ram(stream);
    BCR0 = 32 | (((words + 1) / 32) << 16);
    CHCR0 = 0x01000201; /* from RAM, blocks, start */
    BARRIER();
    const uint32_t ready = MDEC_CTRL;
    if (by_port) {
        for (uint32_t i = 0; i < out_words; ++i) s_out[i] = MDEC_DATA;
    } else {
        MADR1 = ram(s_out);
        BCR1 = 32 | ((out_words / 32) << 16);
        CHCR1 = 0x01000200; /* to RAM, blocks, start */
        BARRIER();
    }
    printf("mdec %s %s ready %08X read %08X\n", name, by_port ? "port" : "dma", ready, MDEC_CTRL);
}

static void put_pixel(int x, int y, int r, int g, int b) {
    uint8_t* p = &s_panel[(y * MDEC_W + x) * 3];
    p[0] = (uint8_t)r;
    p[1] = (uint8_t)g;
    p[2] = (uint8_t)b;
}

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

/* Pixel p of a macroblock's 256 as read: in rows, or 8 x 8 block by block. */
static int colour15(int blocks) {
    const uint16_t* h = (const uint16_t*)s_out;
    int marked = 0;
    for (int i = 0; i < PIXELS / 256; ++i, h += 256) {
        const int x0 = (i / MB_ROWS) * 16, y0 = (i % MB_ROWS) * 16;
        for (int p = 0; p < 256; ++p) {
            const int v = h[p];
            int r = p / 16, c = p % 16;
            if (blocks) {
                const int b = p / 64;
                r = (b >> 1) * 8 + (p % 64) / 8;
                c = (b & 1) * 8 + p % 8;
            }
            marked += v >> 15;
            put_pixel(x0 + c, y0 + r, (v & 31) << 3, ((v >> 5) & 31) << 3, ((v >> 10) & 31) << 3);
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
            const int v = ((b[p >> 1] >> (4 * (p & 1))) & 15) * 16;
            put_pixel(x0 + p % 8, y0 + p / 8, v, v, v);
        }
    }
}

int main(void) {
    GP1 = 0x00000000;
    GP1 = 0x08000013; /* 640 x 240, 24-bit */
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

    for (int port = 0; port < 2; ++port) {
        const int x = port ? 176 : 16;
        decode("24", k_colour, 0x30000000, MDEC_COLOUR_WORDS, PIXELS * 3 / 4, port);
        colour24();
        upload(x, 16);
        decode("15", k_colour, 0x3A000000, MDEC_COLOUR_WORDS, PIXELS / 2, port);
        const int marked = colour15(port);
        upload(x + 320, 16);
        printf("bit15 %d of %d\n", marked, PIXELS);
        decode("8", k_mono, 0x28000000, MDEC_MONO_WORDS, PIXELS / 4, port);
        mono8();
        upload(x, 128);
        decode("4", k_mono, 0x20000000, MDEC_MONO_WORDS, PIXELS / 8, port);
        mono4();
        upload(x + 320, 128);
    }
    printf("done\n");
    for (;;) {
        while (!(I_STAT & 1)) {
        }
        I_STAT = ~1u;
    }
}
