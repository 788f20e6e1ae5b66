/* Sound RAM written by DMA channel 4 and by the data port, read back by DMA;
   the transfer pointer wrapping at 512 KiB. Then silence for the dump. */
#include "spu_guest.h"

static uint32_t s_out[64];
static uint32_t s_in[64];

static int same(const uint32_t* a, const uint32_t* b, int words) {
    for (int i = 0; i < words; ++i)
        if (a[i] != b[i]) return 0;
    return 1;
}

int main(void) {
    for (int i = 0; i < 64; ++i) s_out[i] = 0x01000193u * (uint32_t)(i + 1) ^ 0x5A5A0000u;
    spu_dma_upload(0x10000, s_out, sizeof s_out);
    spu_dma_download(0x10000, s_in, sizeof s_in);
    printf("dma write, dma read: %s\n", same(s_out, s_in, 64) ? "same" : "differ");

    /* The data port, one halfword at a time in manual mode. */
    SPU_REG(SPUCNT) = CNT_MANUAL;
    SPU_REG(XFER_ADDR) = 0x20000 / 8;
    for (int i = 0; i < 128; ++i) SPU_REG(FIFO) = (uint16_t)(s_out[i / 2] >> (16 * (i & 1)));
    for (int i = 0; i < 64; ++i) s_in[i] = 0;
    spu_dma_download(0x20000, s_in, sizeof s_in);
    printf("data port, dma read: %s\n", same(s_out, s_in, 64) ? "same" : "differ");

    /* Eight words from the last 16 bytes on: the pointer wraps to 0x00000. */
    spu_dma_upload(0x7FFF0, s_out, 32);
    spu_dma_download(0x7FFF0, s_in, 16);
    spu_dma_download(0x00000, s_in + 4, 16);
    printf("wrapped: %s\n", same(s_out, s_in, 8) ? "same" : "differ");
    /* Bit 11 shows which half of the capture buffers is being written. */
    printf("SPUSTAT %04X\n", SPU_REG(SPUSTAT) & 0x7FF);
    SPU_REG(SPUCNT) = CNT_OUT | CNT_DRY;
    printf("SPUSTAT %04X after SPUCNT %04X\n", SPU_REG(SPUSTAT), SPU_REG(SPUCNT));
    spu_wait_forever();
    return 0;
}
