/* Movie playback: the CD interrupt assembles each frame's sectors into one of
   two buffers; the main loop hands a complete frame to the movie decoder by DMA
   channel 0, takes the 15-bit pixels back column by column (16 pixels wide) by
   DMA channel 1, which gives each macroblock in rows of 16 pixels (the data
   port would give its 8 x 8 blocks in turn), and uploads each column into
   video memory, from where the picture is drawn as a texture at twice its
   size. */
#include "movie.h"

#include "gfx.h"
#include "hw.h"

#define CHUNK_BYTES 2016
#define MAX_CHUNKS 8
#define FRAME_BYTES (MAX_CHUNKS * CHUNK_BYTES)
#define MOVIE_MAGIC 0x80010160u
#define MAX_W 256
#define MAX_H 128

typedef struct {
    volatile int filling;        /* buffer being assembled */
    volatile int32_t fill_frame; /* its frame number, -1 for none */
    volatile uint32_t got;       /* chunks of it that arrived */
    volatile int ready;          /* buffer holding a whole frame, -1 for none */
    volatile uint32_t ready_frame, ready_bytes, frames, width, height;
} MovieState;

static MovieState s_mv;
static uint32_t s_frames[2][FRAME_BYTES / 4];
static uint32_t s_column[16 * MAX_H / 2];
static const uint32_t* s_tables;

void movie_set_tables(const uint32_t* tables) { s_tables = tables; }

/* From the CD interrupt: where a video sector's 2016 bytes go (0: drop it). */
static uint8_t* take_sector(const uint32_t* h) {
    const uint32_t chunk = h[1] & 0xFFFF, chunks = h[1] >> 16;
    if (h[0] != MOVIE_MAGIC || chunks == 0 || chunks > MAX_CHUNKS || chunk >= chunks || h[3] > chunks * CHUNK_BYTES)
        return 0;
    if ((int32_t)h[2] != s_mv.fill_frame) {
        s_mv.fill_frame = (int32_t)h[2];
        s_mv.got = 0;
    }
    return (uint8_t*)s_frames[s_mv.filling] + chunk * CHUNK_BYTES;
}

/* From the CD interrupt: a video sector arrived. */
static void sector_done(const uint32_t* h) {
    const uint32_t chunks = h[1] >> 16;
    s_mv.got |= 1u << (h[1] & 0xFFFF);
    if (s_mv.got != (1u << chunks) - 1) return;
    s_mv.ready = s_mv.filling;
    s_mv.ready_frame = h[2];
    s_mv.ready_bytes = h[3];
    s_mv.width = h[4] & 0xFFFF;
    s_mv.height = h[4] >> 16;
    s_mv.frames = h[5];
    s_mv.filling ^= 1;
    s_mv.fill_frame = -1;
    s_mv.got = 0;
}

static const CdSink kSink = {take_sector, sector_done};

static void mdec_send(const uint32_t* words, uint32_t n) {
    DMA_MADR(DMA_MDEC_IN) = PHYS(words);
    DMA_BCR(DMA_MDEC_IN) = 32u | (n / 32) << 16;
    BARRIER();
    DMA_CHCR(DMA_MDEC_IN) = CHCR_TO_DEVICE_BLOCKS;
    BARRIER();
}

/* The ready frame into the movie's place in video memory. */
static void decode(int buffer) {
    const uint32_t w = s_mv.width, h = s_mv.height, words = s_mv.ready_bytes / 4;
    if (w == 0 || h == 0 || w > MAX_W || h > MAX_H || (w | h) & 15 || words % 32) return;
    MDEC_CTRL = 0x80000000u;
    MDEC_CTRL = 0x60000000u;
    mdec_send(s_frames[buffer], words);
    const uint32_t column_words = 16 * h / 2;
    for (uint32_t x = 0; x < w; x += 16) {
        DMA_MADR(DMA_MDEC_OUT) = PHYS(s_column);
        DMA_BCR(DMA_MDEC_OUT) = 32u | (column_words / 32) << 16;
        BARRIER();
        DMA_CHCR(DMA_MDEC_OUT) = CHCR_FROM_DEVICE_BLOCKS;
        BARRIER();
        gfx_upload(MOVIE_TEX_X + (int)x, 0, 16, (int)h, s_column);
    }
}

static int s_last = -1, s_decoded, s_idle;
static TexInfo s_pic;

void movie_start(const CdFile* file) {
    if (s_tables)
        for (int i = 0; i < 66; ++i) MDEC_CMD = s_tables[i];
    s_mv.filling = 0;
    s_mv.fill_frame = -1;
    s_mv.got = 0;
    s_mv.ready = -1;
    s_mv.frames = 0;
    s_last = -1;
    s_decoded = 0;
    s_idle = 0;
    s_pic.tpage = (uint16_t)TPAGE(MOVIE_TEX_X, 0, 0, 2);
    cd_stream(file->lba, CD_MODE_DOUBLE | CD_MODE_XA | CD_MODE_FILTER, 1, 1, &kSink);
}

int movie_frame(void) {
    const int ready = s_mv.ready;
    if (ready >= 0) {
        s_mv.ready = -1;
        decode(ready);
        s_last = (int)s_mv.ready_frame;
        s_pic.w = (uint16_t)s_mv.width;
        s_pic.h = (uint16_t)s_mv.height;
        s_decoded++;
        s_idle = 0;
    } else {
        s_idle++;
    }
    if (s_last >= 0) hud_picture(SCREEN_W / 2 - s_pic.w, 24, 2 * s_pic.w, 2 * s_pic.h, &s_pic);
    if (s_idle > 90) return 0; /* the stream stopped */
    /* The last picture stays a moment. */
    return !(s_last >= 0 && s_mv.frames && s_last + 1 >= (int)s_mv.frames && s_idle > 8);
}

void movie_stop(void) { cd_pause(); }

int movie_shown(void) { return s_last; }
int movie_length(void) { return (int)s_mv.frames; }
int movie_decoded(void) { return s_decoded; }
