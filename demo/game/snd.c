/* Sound. Sound RAM holds the capture buffers in its first 4 KiB; the effects
   go from 0x1000 on. Each effect has a voice of its own, so a chime that is
   still ringing is not cut by a blip. */
#include "snd.h"

#include "hw.h"

#define BANK_AT 0x1000u
#define SPU_CTRL_ON 0xC000u       /* output on, unmuted */
#define SPU_CTRL_CD_AUDIO 0x0001u /* CD audio into the mix */
#define SPU_CTRL_DMA_WRITE 0x0020u
#define SPU_CTRL_XFER_MASK 0x0030u

typedef struct {
    uint16_t start; /* in 8-byte units */
    uint16_t pitch;
} Sound;

static Sound s_sounds[SFX_COUNT];
static int s_count;

static uint32_t rd32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

void snd_init(void) {
    SPU_CTRL = 0;
    SPU_KEY_OFF = 0xFFFF;
    SPU_KEY_OFF_HI = 0x00FF;
    SPU_NOISE = SPU_NOISE_HI = 0;
    SPU_ECHO = SPU_ECHO_HI = 0;
    SPU_REVERB_L = SPU_REVERB_R = 0;
    SPU_MAIN_L = SPU_MAIN_R = 0x3FFF;
    SPU_CD_L = SPU_CD_R = 0x7FFF;
    SPU_XFER_CTRL = 0x0004;
    SPU_CTRL = SPU_CTRL_ON | SPU_CTRL_CD_AUDIO;
}

int snd_load(const uint8_t* bank, uint32_t size) {
    if (size < 8 || memcmp(bank, "KOSB", 4) != 0) return 0;
    uint32_t n = rd32(bank + 4);
    if (n > SFX_COUNT || 8 + 12 * n > size) return 0;
    uint32_t first = size, end = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t off = rd32(bank + 8 + 12 * i), len = rd32(bank + 12 + 12 * i);
        if (off % 16 || off > size || len > size - off) return 0;
        if (off < first) first = off;
        if (off + len > end) end = off + len;
    }
    if (n == 0 || end - first > 0x7E000) return 0;
    for (uint32_t i = 0; i < n; ++i) {
        s_sounds[i].start = (uint16_t)((BANK_AT + rd32(bank + 8 + 12 * i) - first) / 8);
        s_sounds[i].pitch = (uint16_t)rd32(bank + 16 + 12 * i);
    }
    /* By DMA, in blocks of 16 words. */
    const uint32_t words = ((end - first) + 63) / 64 * 16;
    SPU_CTRL = (uint16_t)((SPU_CTRL & ~SPU_CTRL_XFER_MASK) | SPU_CTRL_DMA_WRITE);
    SPU_XFER_ADDR = BANK_AT / 8;
    DMA_MADR(DMA_SPU) = PHYS(bank + first);
    DMA_BCR(DMA_SPU) = 16u | (words / 16) << 16;
    BARRIER();
    DMA_CHCR(DMA_SPU) = CHCR_TO_DEVICE_BLOCKS;
    BARRIER();
    SPU_CTRL = (uint16_t)(SPU_CTRL & ~SPU_CTRL_XFER_MASK);
    s_count = (int)n;
    return s_count;
}

void snd_play(int sound) {
    if (sound < 0 || sound >= s_count) return;
    const int v = sound;
    SPU_VOICE(v, SPU_VOL_L) = 0x3FFF;
    SPU_VOICE(v, SPU_VOL_R) = 0x3FFF;
    SPU_VOICE(v, SPU_PITCH) = s_sounds[sound].pitch;
    SPU_VOICE(v, SPU_START) = s_sounds[sound].start;
    /* Quick attack, held at full level: the sample carries its own decay. */
    SPU_VOICE(v, SPU_ADSR1) = 0x000F;
    SPU_VOICE(v, SPU_ADSR2) = 0x1FC0 | 0x000A;
    SPU_KEY_ON = (uint16_t)(1u << v);
}
