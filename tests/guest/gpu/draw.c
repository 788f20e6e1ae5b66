/* A drawing guest for the GPU's end-to-end tests: uploads three texture pages
   and their CLUTs, draws one scene of every kind of GP0 packet into a 640 x 480
   display, reads a few pixels back, then waits for vertical blanks for ever.

   VIA_DMA sends the same words through DMA channel 2 instead of the GP0 port:
   the textures by block transfers, the scene as one ordering-table linked list,
   the read-back by a block transfer into RAM. Both builds leave the same video
   memory, so they share one golden picture.

   Layout: textures and CLUTs at x 384-639 (visible in the picture), the drawing
   tests in x 0-383 in rows of about 64 lines. */
#include "guest.h"

#define GP0 GUEST_REG32(0x1F801810)
#define GPUREAD GUEST_REG32(0x1F801810)
#define GP1 GUEST_REG32(0x1F801814)
#define I_STAT GUEST_REG32(0x1F801070)
#define MADR2 GUEST_REG32(0x1F8010A0)
#define BCR2 GUEST_REG32(0x1F8010A4)
#define CHCR2 GUEST_REG32(0x1F8010A8)

/* DMA reads and writes RAM behind the compiler's back. */
#define BARRIER() __asm__ volatile("" ::: "memory")

static uint32_t xy(int x, int y) { return ((uint32_t)y << 16) | ((uint32_t)x & 0xFFFF); }
static uint32_t ram(const void* p) { return (uint32_t)p & 0xFFFFFF; }

/* Texture pages: 4-bit at page 6 (x 384), 8-bit at page 7 (x 448), 15-bit at
   page 9 (x 576); CLUTs on lines 300 (16 entries) and 302 (256 entries). */
#define PAGE4 6
#define PAGE8 7
#define PAGE15 9
#define CLUT4 ((384 / 16) | (300 << 6))
#define CLUT8 ((384 / 16) | (302 << 6))
#define TPAGE(px, depth, blend) ((px) | ((depth) << 7) | ((blend) << 5))

static uint16_t s_tex4[64 * 64];  /* 256 x 64 texels, 4 per word */
static uint16_t s_tex8[128 * 64]; /* 256 x 64 texels, 2 per word */
static uint16_t s_tex15[64 * 64];
static uint16_t s_clut4[16];
static uint16_t s_clut8[256];

static uint16_t rgb15(int r, int g, int b) { return (uint16_t)((r & 31) | ((g & 31) << 5) | ((b & 31) << 10)); }

static void make_textures(void) {
    /* 4-bit: rings of indices 1-15, index 0 in the corners. */
    for (int v = 0; v < 64; ++v) {
        for (int w = 0; w < 64; ++w) {
            uint16_t word = 0;
            for (int n = 0; n < 4; ++n) {
                const int u = w * 4 + n;
                const int dx = (u & 63) - 32, dy = v - 32;
                const int d2 = dx * dx + dy * dy;
                const int index = d2 > 1000 ? 0 : 1 + (d2 / 70) % 15;
                word |= (uint16_t)(index << (4 * n));
            }
            s_tex4[v * 64 + w] = word;
        }
    }
    for (int i = 0; i < 16; ++i) s_clut4[i] = rgb15(31 - 2 * i, 2 * i, 16 + i / 2);
    s_clut4[0] = 0;        /* transparent: the corners show what lies below */
    s_clut4[15] |= 0x8000; /* one semi-transparent colour */
    /* 8-bit: diagonal stripes of 32 indices. */
    for (int v = 0; v < 64; ++v) {
        for (int w = 0; w < 128; ++w) {
            const int a = ((2 * w + v) >> 2) & 255, b = ((2 * w + 1 + v) >> 2) & 255;
            s_tex8[v * 128 + w] = (uint16_t)(a | (b << 8));
        }
    }
    for (int i = 0; i < 256; ++i) s_clut8[i] = rgb15(i & 31, (i >> 3) & 31, 31 - (i & 31)) | (i & 1 ? 0x8000 : 0);
    s_clut8[0] = 0; /* transparent */
    /* 15-bit: a red-green gradient with a blue grid; a few transparent texels. */
    for (int v = 0; v < 64; ++v) {
        for (int u = 0; u < 64; ++u) {
            uint16_t t = rgb15(u / 2, v / 2, ((u & 7) == 0 || (v & 7) == 0) ? 31 : 4);
            if (u >= 28 && u < 36 && v >= 28 && v < 36) t = 0;
            if (u >= 48 && v >= 48) t |= 0x8000;
            s_tex15[v * 64 + u] = t;
        }
    }
}

/* ---- The two ways of sending words. ---- */

#ifdef VIA_DMA
static uint32_t s_list[8192] __attribute__((aligned(4)));
static int s_used;
static uint32_t* s_last_header;

static void emit(const uint32_t* w, int n) {
    uint32_t* node = &s_list[s_used];
    node[0] = ((uint32_t)n << 24) | 0xFFFFFF;
    for (int i = 0; i < n; ++i) node[1 + i] = w[i];
    if (s_last_header) *s_last_header = (*s_last_header & 0xFF000000) | ram(node);
    s_last_header = node;
    s_used += n + 1;
}

static void flush(void) {
    if (!s_used) return;
    MADR2 = ram(s_list);
    BCR2 = 0;
    BARRIER();
    CHCR2 = 0x01000401; /* linked list, from RAM, start */
    BARRIER();
    s_used = 0;
    s_last_header = 0;
}

static void upload(int x, int y, int w, int h, const uint16_t* pixels) {
    GP0 = 0xA0000000;
    GP0 = xy(x, y);
    GP0 = xy(w, h);
    const uint32_t words = (uint32_t)(w * h + 1) / 2;
    MADR2 = ram(pixels);
    /* Blocks of 16 words where they fit, else one block of all. */
    BCR2 = (words % 16 == 0) ? (16u | ((words / 16) << 16)) : (words | (1u << 16));
    BARRIER();
    CHCR2 = 0x01000201; /* block, from RAM, start */
    BARRIER();
}

static void read_back(int x, int y, int w, int h, uint32_t* out) {
    GP0 = 0xC0000000;
    GP0 = xy(x, y);
    GP0 = xy(w, h);
    GP1 = 0x04000003;
    MADR2 = ram(out);
    BCR2 = (uint32_t)((w * h + 1) / 2) | (1u << 16);
    BARRIER();
    CHCR2 = 0x01000200; /* block, to RAM, start */
    BARRIER();
    GP1 = 0x04000000;
}
#else
static void emit(const uint32_t* w, int n) {
    for (int i = 0; i < n; ++i) GP0 = w[i];
}

static void flush(void) {}

static void upload(int x, int y, int w, int h, const uint16_t* pixels) {
    GP0 = 0xA0000000;
    GP0 = xy(x, y);
    GP0 = xy(w, h);
    const uint32_t* words = (const uint32_t*)pixels;
    for (int i = 0; i < (w * h + 1) / 2; ++i) GP0 = words[i];
}

static void read_back(int x, int y, int w, int h, uint32_t* out) {
    GP0 = 0xC0000000;
    GP0 = xy(x, y);
    GP0 = xy(w, h);
    for (int i = 0; i < (w * h + 1) / 2; ++i) out[i] = GPUREAD;
}
#endif

/* Packets of up to 16 words, built in place. */
#define PACKET(...)                                \
    do {                                           \
        const uint32_t p_[] = {__VA_ARGS__};       \
        emit(p_, (int)(sizeof p_ / sizeof p_[0])); \
    } while (0)

/* The draw mode: rectangles take their texture page from it, so it names the
   4-bit page unless a test says otherwise. */
static void draw_mode(int page, int depth, int dither, int blend) {
    PACKET(0xE1000000 | 0x400 | (dither ? 0x200 : 0) | TPAGE(page, depth, blend));
}

static void environment(int dither, int blend) { draw_mode(PAGE4, 0, dither, blend); }

static void scene(void) {
    PACKET(0xE3000000, 0xE4000000 | (479 << 10) | 639, 0xE5000000, 0xE6000000, 0xE2000000);
    environment(0, 0);
    PACKET(0x02202020, xy(0, 0), xy(384, 480)); /* grey behind the tests */

    /* Row 1: untextured polygons. */
    PACKET(0x200000F0, xy(8, 8), xy(72, 8), xy(8, 72)); /* flat triangle */
    environment(1, 0);
    /* Dithered, with uneven slopes so that every offset of the pattern shows. */
    PACKET(0x303000FF, xy(121, 8), 0x0010C020, xy(86, 71), 0x00E00060, xy(150, 69));
    environment(0, 0);
    PACKET(0x38FF00FF, xy(168, 8), 0x0000FFFF, xy(232, 8), 0x00FFFF00, xy(168, 72), 0x00202020,
           xy(232, 72));                        /* shaded quad */
    PACKET(0x02FFFFFF, xy(256, 8), xy(48, 64)); /* white, then half over it */
    environment(0, 0);
    PACKET(0x2A0000FF, xy(240, 24), xy(320, 24), xy(240, 56), xy(320, 56)); /* mode 0 */
    PACKET(0x20FF8000, xy(330, 10), xy(378, 40), xy(340, 70));              /* a slanted one */

    /* Row 2: textured polygons, one per depth. */
    PACKET(0x2C808080, xy(8, 88), 0x0000 | (CLUT4 << 16), xy(72, 88), 0x003F | (TPAGE(PAGE4, 0, 0) << 16), xy(8, 152),
           0x3F00, xy(72, 152), 0x3F3F); /* 4-bit, colour 128 */
    PACKET(0x2D000000, xy(88, 88), 0x0000 | (CLUT8 << 16), xy(152, 88), 0x00FF | (TPAGE(PAGE8, 1, 0) << 16),
           xy(88, 152), 0x3F00, xy(152, 152), 0x3FFF); /* 8-bit raw */
    PACKET(0x3CFFFFFF, xy(168, 88), 0x0000, 0x00FF8040, xy(232, 88), 0x003F | (TPAGE(PAGE15, 2, 0) << 16), 0x004080FF,
           xy(168, 152), 0x3F00, 0x00808080, xy(232, 152), 0x3F3F); /* 15-bit, shaded */
    PACKET(0x24606060, xy(280, 84), 0x0000 | (CLUT4 << 16), xy(344, 116), 0x003F | (TPAGE(PAGE4, 0, 0) << 16),
           xy(260, 156), 0x3F20); /* turned triangle, darker */

    /* Row 3: the four semi-transparency modes, untextured and textured. */
    for (int m = 0; m < 4; ++m) {
        const int x = 8 + m * 80;
        PACKET(0x02C06030, xy(x, 168), xy(48, 48));
        environment(0, m);
        PACKET(0x62308060, xy(x + 16, 184), xy(48, 40));
        PACKET(0x7E808080, xy(x + 40, 164), (CLUT4 << 16) | 0x2010); /* 16 x 16 sprite, semi */
    }
    environment(0, 0);

    /* Row 4: lines and polylines. */
    PACKET(0x40FFFFFF, xy(8, 240), xy(120, 300));
    PACKET(0x40FFFF00, xy(8, 300), xy(120, 244));
    PACKET(0x50FF0000, xy(136, 240), 0x000000FF, xy(250, 250));
    PACKET(0x5000FF00, xy(136, 300), 0x00FF00FF, xy(140, 244));
    PACKET(0x4800FFFF, xy(260, 240), xy(280, 300), xy(300, 240), xy(320, 300), xy(340, 240), 0x55555555);
    PACKET(0x58FF0000, xy(260, 304), 0x0000FF00, xy(300, 270), 0x000000FF, xy(378, 304), 0x50005000);
    PACKET(0x4A808080, xy(350, 250), xy(378, 260), 0x55555555); /* semi-transparent line */

    /* Row 5: rectangles of every size, sprites, a texture window. */
    for (int i = 0; i < 16; ++i) PACKET(0x68FFFFFF, xy(8 + 3 * i, 316 + (i & 3))); /* 1 x 1 dots */
    PACKET(0x7000FF00, xy(60, 316));                                               /* 8 x 8 */
    PACKET(0x78FF0000, xy(72, 316));                                               /* 16 x 16, blue */
    PACKET(0x60FFFF00, xy(92, 316), xy(30, 12));                                   /* variable */
    draw_mode(PAGE8, 1, 0, 0);
    PACKET(0x64808080, xy(128, 316), (CLUT8 << 16) | 0x1008, xy(40, 40)); /* 8-bit sprite */
    draw_mode(PAGE15, 2, 1, 0);                                           /* dither: rectangles ignore it */
    PACKET(0x64C08040, xy(176, 316), 0x0000, xy(64, 56));                 /* 15-bit sprite, tinted */
    PACKET(0xE2000000 | 3 | (3 << 5) | (1 << 10) | (2 << 15));            /* 32-texel window */
    PACKET(0x65000000, xy(248, 316), 0x0000, xy(64, 56));                 /* raw */
    PACKET(0xE2000000);
    environment(0, 0);
    PACKET(0x7C808080, xy(320, 316), (CLUT4 << 16) | 0x1010); /* 16 x 16 */
    PACKET(0x74808080, xy(340, 316), (CLUT4 << 16) | 0x1818); /* 8 x 8 */
    PACKET(0x6C808080, xy(352, 316), (CLUT4 << 16) | 0x2020); /* 1 x 1 */

    /* Row 6: mask bits, a VRAM copy, the drawing offset and a small clip area. */
    PACKET(0xE6000001); /* drawn pixels get bit 15 */
    PACKET(0x6000FFFF, xy(8, 384), xy(40, 40));
    PACKET(0xE6000002); /* masked pixels stay */
    PACKET(0x60FF00FF, xy(28, 400), xy(40, 40));
    PACKET(0xE6000000);
    PACKET(0x80000000, xy(8, 8), xy(80, 384), xy(64, 64)); /* copy the first triangle */
    PACKET(0xE5000000 | 160 | (392u << 11));               /* offset (160, 392) */
    PACKET(0x3000FF00, xy(0, 0), 0x000000FF, xy(60, 20), 0x00FF0000, xy(20, 60));
    PACKET(0xE5000000);
    PACKET(0xE3000000 | (404u << 10) | 240, 0xE4000000 | (452u << 10) | 300);
    PACKET(0x20FFFFFF, xy(220, 384), xy(380, 420), xy(230, 470)); /* clipped to 240-300 x 404-452 */
    PACKET(0xE3000000, 0xE4000000 | (479 << 10) | 639);
    PACKET(0x02000000 | 0x0000FF, xy(320, 392), xy(48, 8)); /* fill: x rounded, width up */
    PACKET(0x02FF0000, xy(328 + 3, 404), xy(17, 8));
    flush();
}

static uint32_t s_readback[8];

static void wait_vblank(void) {
    while (!(I_STAT & 1)) {
    }
    I_STAT = ~1u;
}

int main(void) {
    make_textures();
    GP1 = 0x00000000;
    GP1 = 0x08000027; /* 640 x 480 */
    GP1 = 0x05000000;
    upload(384, 0, 64, 64, s_tex4);
    upload(448, 0, 128, 64, s_tex8);
    upload(576, 0, 64, 64, s_tex15);
    upload(384, 300, 16, 1, s_clut4);
    upload(384, 302, 256, 1, s_clut8);
    scene();
    GP1 = 0x03000000;
    /* Five pixels at (8, 8) (the flat triangle's corner) and four of the fills. */
    read_back(8, 8, 5, 1, s_readback);
    read_back(320, 392, 4, 2, s_readback + 3);
    printf("readback %08X %08X %08X | %08X %08X %08X %08X\n", s_readback[0], s_readback[1], s_readback[2],
           s_readback[3], s_readback[4], s_readback[5], s_readback[6]);
    for (;;) wait_vblank();
}
