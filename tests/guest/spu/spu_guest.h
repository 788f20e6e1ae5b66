/* Sound guests: sound RAM by DMA channel 4, register writes, and a log of the
   scenario on standard output that the sound checker replays in its model:
     ram AAAAA <hex bytes>   sound RAM contents uploaded
     reg OOO VVVV            a register write at offset OOO from 0x1F801C00
     burst                   the writes from here to "go" land in one frame
     go
   After "go" the guest only waits (or prints results); the game runner stops
   it after --frames frames. */
#ifndef SPU_GUEST_H
#define SPU_GUEST_H

#include "guest.h"

#define SPU_BASE 0x1F801C00
#define SPU_REG(off) GUEST_REG16(SPU_BASE + (off))
#define I_STAT GUEST_REG32(0x1F801070)
#define MADR4 GUEST_REG32(0x1F8010C0)
#define BCR4 GUEST_REG32(0x1F8010C4)
#define CHCR4 GUEST_REG32(0x1F8010C8)

/* Register offsets. */
#define V_VOL_L(v) (16 * (v) + 0x0)
#define V_VOL_R(v) (16 * (v) + 0x2)
#define V_PITCH(v) (16 * (v) + 0x4)
#define V_START(v) (16 * (v) + 0x6)
#define V_ADSR1(v) (16 * (v) + 0x8)
#define V_ADSR2(v) (16 * (v) + 0xA)
#define V_LEVEL(v) (16 * (v) + 0xC)
#define V_REPEAT(v) (16 * (v) + 0xE)
#define MAIN_L 0x180
#define MAIN_R 0x182
#define REV_OUT_L 0x184
#define REV_OUT_R 0x186
#define KEY_ON 0x188
#define KEY_ON_HI 0x18A
#define KEY_OFF 0x18C
#define PMON 0x190
#define NON 0x194
#define EON 0x198
#define ENDX 0x19C
#define MBASE 0x1A2
#define IRQ_ADDR 0x1A4
#define XFER_ADDR 0x1A6
#define FIFO 0x1A8
#define SPUCNT 0x1AA
#define SPUSTAT 0x1AE
#define REV(k) (0x1C0 + 2 * (k))

#define CNT_DMA_WRITE 0x0020
#define CNT_DMA_READ 0x0030
#define CNT_MANUAL 0x0010
#define CNT_IRQ 0x0040
#define CNT_REVERB 0x0080
#define CNT_DRY 0x4000
#define CNT_OUT 0x8000

#define IRQ_SPU (1u << 9)

/* DMA reads and writes RAM behind the compiler's back. */
#define SPU_BARRIER() __asm__ volatile("" ::: "memory")

static inline void spu_set(uint32_t off, uint16_t v) {
    printf("reg %03X %04X\n", off, v);
    SPU_REG(off) = v;
}

/* Whole words from RAM into sound RAM at addr (a multiple of 8) by DMA. */
static void spu_dma_upload(uint32_t addr, const void* src, uint32_t bytes) {
    SPU_REG(SPUCNT) = (SPU_REG(SPUCNT) & ~0x30) | CNT_DMA_WRITE;
    SPU_REG(XFER_ADDR) = addr / 8;
    SPU_BARRIER();
    MADR4 = (uint32_t)src & 0xFFFFFF;
    BCR4 = ((bytes / 4) << 16) | 1;
    CHCR4 = 0x01000201;
    SPU_BARRIER();
}

static void spu_dma_download(uint32_t addr, void* dst, uint32_t bytes) {
    SPU_REG(SPUCNT) = (SPU_REG(SPUCNT) & ~0x30) | CNT_DMA_READ;
    SPU_REG(XFER_ADDR) = addr / 8;
    SPU_BARRIER();
    MADR4 = (uint32_t)dst & 0xFFFFFF;
    BCR4 = ((bytes / 4) << 16) | 1;
    CHCR4 = 0x01000200;
    SPU_BARRIER();
}

/* Uploads and logs the bytes. */
static void spu_load(uint32_t addr, const uint8_t* src, uint32_t bytes) {
    for (uint32_t at = 0; at < bytes; at += 16) {
        printf("ram %05X ", addr + at);
        for (uint32_t i = at; i < at + 16 && i < bytes; ++i) printf("%02X", src[i]);
        printf("\n");
    }
    spu_dma_upload(addr, src, bytes);
}

/* One ADPCM block of 28 equal nibbles. */
static void spu_block(uint8_t* b, uint8_t shift_filter, uint8_t flags, uint8_t nibble) {
    b[0] = shift_filter;
    b[1] = flags;
    for (int i = 2; i < 16; ++i) b[i] = (uint8_t)(nibble | nibble << 4);
}

static void spu_wait_forever(void) {
    for (volatile int n = 0;; ++n) {
    }
}

#endif
