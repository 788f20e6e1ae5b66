/* Drawing: the GPU set up for a 320 x 240 picture in two buffers (y 0 and
   y 240), one ordering table and packet pool per buffer, drawn by DMA channel
   2 as a linked list once the frame is built. */
#include "gfx.h"

#include "hw.h"

#define PACKET_WORDS 12288

DrawFrame g_draw;
TexInfo g_tex[TEX_COUNT];

static uint32_t s_ot[2][OT_LEN];
static uint32_t s_packets[2][PACKET_WORDS];
static int s_buffer;
static uint32_t* s_hud_tail;
static uint32_t s_vblank_event, s_count_event;
static volatile uint32_t s_vblanks;

static void count_vblank(void) { s_vblanks++; }

/* Event handlers are called through their address: kept in memory so that
   the recompiler finds the function. */
static void (*const volatile s_count_handler)(void) = count_vblank;

void gfx_init(void) {
    GP1 = 0x00000000; /* reset */
    GP1 = 0x08000001; /* 320 x 240, 15-bit, NTSC */
    GP1 = 0x06C60260; /* horizontal display range */
    GP1 = 0x07040010; /* vertical display range */
    GP1 = 0x05000000; /* display start */
    GP1 = 0x04000002; /* DMA: CPU to GP0 */
    DMA_DPCR = DMA_DPCR | 0x00888888u;
    /* Both buffers black, then the picture on. */
    GP0 = 0x02000000;
    GP0 = GPU_XY(0, 0);
    GP0 = GPU_XY(SCREEN_W, 2 * SCREEN_H);
    GP1 = 0x03000000;
    s_vblank_event = bios_open_event(EVENT_VBLANK, 2, EVENT_READY, 0);
    bios_enable_event(s_vblank_event);
    s_count_event = bios_open_event(EVENT_VBLANK, 2, EVENT_CALLBACK, s_count_handler);
    bios_enable_event(s_count_event);
    s_buffer = 0;
}

uint32_t gfx_vblanks(void) { return s_vblanks; }

void gfx_wait_vblank(void) { bios_wait_event(s_vblank_event); }

void gfx_begin(uint32_t clear_rgb) {
    const int y = s_buffer * SCREEN_H;
    uint32_t* ot = s_ot[s_buffer];
    DMA_MADR(DMA_OTC) = PHYS(&ot[OT_LEN - 1]);
    DMA_BCR(DMA_OTC) = OT_LEN;
    BARRIER();
    DMA_CHCR(DMA_OTC) = CHCR_OTC;
    BARRIER();
    g_draw.ot = ot;
    g_draw.next = s_packets[s_buffer];
    g_draw.end = s_packets[s_buffer] + PACKET_WORDS;
    s_hud_tail = &ot[OT_HUD];

    uint32_t* p = gfx_alloc(9);
    p[1] = 0xE1000200 | TPAGE(TEX_X, 0, 0, 0) | 0x400; /* dither, draw on the shown area */
    p[2] = 0xE3000000 | (uint32_t)(y << 10);
    p[3] = 0xE4000000 | (uint32_t)((SCREEN_W - 1) | ((y + SCREEN_H - 1) << 10));
    p[4] = 0xE5000000 | (uint32_t)(y << 11);
    p[5] = 0xE6000000;
    p[6] = 0x02000000 | clear_rgb;
    p[7] = GPU_XY(0, y);
    p[8] = GPU_XY(SCREEN_W, SCREEN_H);
    gfx_link(p, 8, OT_BACK);
}

void gfx_end(void) {
    DMA_MADR(DMA_GPU) = PHYS(&g_draw.ot[OT_LEN - 1]);
    DMA_BCR(DMA_GPU) = 0;
    BARRIER();
    DMA_CHCR(DMA_GPU) = CHCR_LINKED_LIST;
    BARRIER();
    gfx_wait_vblank();
    GP1 = 0x05000000 | (uint32_t)((s_buffer * SCREEN_H) << 10);
    s_buffer ^= 1;
}

void gfx_upload(int x, int y, int w, int h, const void* pixels) {
    const uint32_t words = ((uint32_t)w * (uint32_t)h + 1) / 2;
    GP0 = 0x01000000; /* flush the texture cache */
    GP0 = 0xA0000000;
    GP0 = GPU_XY(x, y);
    GP0 = GPU_XY(w, h);
    DMA_MADR(DMA_GPU) = PHYS(pixels);
    DMA_BCR(DMA_GPU) = (words % 16 == 0 && words / 16 < 0x10000) ? (16u | (words / 16) << 16) : (1u | words << 16);
    BARRIER();
    DMA_CHCR(DMA_GPU) = CHCR_TO_DEVICE_BLOCKS;
    BARRIER();
}

static uint32_t rd32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
static uint16_t rd16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

/* A TIM: id 0x10, flags (depth in bits 0-1, bit 3 a CLUT), then the CLUT block
   and the picture block, each a byte length (header included), x, y, w, h in
   halfwords and the data. */
int gfx_load_tims(const uint8_t* file, uint32_t size) {
    uint32_t at = 0;
    int n = 0;
    while (at + 8 <= size && n < TEX_COUNT && rd32(file + at) == 0x10) {
        const uint32_t flags = rd32(file + at + 4);
        const uint32_t depth = flags & 3;
        uint32_t clut = 0;
        at += 8;
        if (flags & 8) {
            const uint8_t* b = file + at;
            if (at + 12 > size || rd32(b) < 12 || at + rd32(b) > size) return n;
            gfx_upload(rd16(b + 4), rd16(b + 6), rd16(b + 8), rd16(b + 10), b + 12);
            clut = CLUT(rd16(b + 4), rd16(b + 6));
            at += rd32(b);
        }
        const uint8_t* b = file + at;
        if (at + 12 > size || rd32(b) < 12 || at + rd32(b) > size) return n;
        const int x = rd16(b + 4), y = rd16(b + 6), w = rd16(b + 8), h = rd16(b + 10);
        gfx_upload(x, y, w, h, b + 12);
        at += rd32(b);
        TexInfo* t = &g_tex[n++];
        const int per_halfword = depth == 0 ? 4 : depth == 1 ? 2 : 1;
        t->tpage = (uint16_t)TPAGE(x, y, 0, depth);
        t->clut = (uint16_t)clut;
        t->u = (uint8_t)((x & 63) * per_halfword);
        t->v = (uint8_t)(y & 255);
        t->w = (uint16_t)(w * per_halfword);
        t->h = (uint16_t)h;
    }
    return n;
}

/* HUD packets keep the order they are made in: each is linked after the last. */
static void hud_link(uint32_t* p, int words) {
    p[0] = ((uint32_t)words << 24) | (*s_hud_tail & 0xFFFFFF);
    *s_hud_tail = (*s_hud_tail & 0xFF000000) | PHYS(p);
    s_hud_tail = p;
}

#define GLYPH_W 6

int hud_text_width(const char* s) { return (int)strlen(s) * GLYPH_W; }

void hud_text(int x, int y, const char* s, uint32_t rgb) {
    const TexInfo* f = &g_tex[TEX_FONT];
    while (*s) {
        int n = 0;
        while (s[n] && n < 48) n++;
        uint32_t* p = gfx_alloc(1 + 4 * n);
        if (!p) return;
        p[1] = 0xE1000000 | f->tpage | 0x200 | 0x400;
        int k = 2;
        for (int i = 0; i < n; ++i) {
            int c = (unsigned char)s[i];
            if (c >= 'a' && c <= 'z') c -= 32;
            if (c < 32 || c > 127) c = '?';
            c -= 32;
            p[k++] = 0x64000000 | rgb;
            p[k++] = GPU_XY(x, y);
            p[k++] =
                ((uint32_t)f->clut << 16) | (uint32_t)((f->v + (c / 16) * 8) << 8) | (uint32_t)(f->u + (c % 16) * 8);
            p[k++] = GPU_XY(8, 8);
            x += GLYPH_W;
        }
        hud_link(p, k - 1);
        s += n;
    }
}

void hud_panel(int x, int y, int w, int h, uint32_t rgb) {
    uint32_t* p = gfx_alloc(4);
    if (!p) return;
    p[1] = 0xE1000000 | TPAGE(TEX_X, 0, 0, 0) | 0x600; /* blend: average */
    p[2] = 0x62000000 | rgb;
    p[3] = GPU_XY(x, y);
    p[4] = GPU_XY(w, h);
    hud_link(p, 4);
}

void hud_bar(int x, int y, int w, int h, uint32_t rgb) {
    uint32_t* p = gfx_alloc(3);
    if (!p) return;
    p[1] = 0x60000000 | rgb;
    p[2] = GPU_XY(x, y);
    p[3] = GPU_XY(w, h);
    hud_link(p, 3);
}

void hud_line(int x0, int y0, int x1, int y1, uint32_t rgb) {
    uint32_t* p = gfx_alloc(3);
    if (!p) return;
    p[1] = 0x40000000 | rgb;
    p[2] = GPU_XY(x0, y0);
    p[3] = GPU_XY(x1, y1);
    hud_link(p, 3);
}

void hud_picture(int x, int y, int w, int h, const TexInfo* t) {
    uint32_t* p = gfx_alloc(9);
    if (!p) return;
    const uint32_t u0 = t->u, v0 = t->v, u1 = t->u + t->w, v1 = t->v + t->h;
    p[1] = 0x2C808080;
    p[2] = GPU_XY(x, y);
    p[3] = ((uint32_t)t->clut << 16) | v0 << 8 | u0;
    p[4] = GPU_XY(x + w, y);
    p[5] = ((uint32_t)t->tpage << 16) | v0 << 8 | u1;
    p[6] = GPU_XY(x, y + h);
    p[7] = v1 << 8 | u0;
    p[8] = GPU_XY(x + w, y + h);
    p[9] = v1 << 8 | u1;
    hud_link(p, 9);
}
