/* The console's registers as the game reaches them, and the few BIOS services
   it uses beyond the guest support's (tests/guest/support). */
#ifndef ORRERY_HW_H
#define ORRERY_HW_H

#include "guest.h"

/* Interrupt controller. */
#define I_STAT GUEST_REG32(0x1F801070)
#define I_MASK GUEST_REG32(0x1F801074)
#define IRQ_VBLANK 0x001u
#define IRQ_CDROM 0x004u

/* DMA: channel n's address, block and control registers; the priority control. */
#define DMA_MADR(n) GUEST_REG32(0x1F801080 + 16 * (n))
#define DMA_BCR(n) GUEST_REG32(0x1F801084 + 16 * (n))
#define DMA_CHCR(n) GUEST_REG32(0x1F801088 + 16 * (n))
#define DMA_DPCR GUEST_REG32(0x1F8010F0)
#define DMA_MDEC_IN 0
#define DMA_MDEC_OUT 1
#define DMA_GPU 2
#define DMA_CDROM 3
#define DMA_SPU 4
#define DMA_OTC 6
#define CHCR_TO_DEVICE_BLOCKS 0x01000201u
#define CHCR_FROM_DEVICE_BLOCKS 0x01000200u
#define CHCR_LINKED_LIST 0x01000401u
#define CHCR_CDROM_READ 0x11000000u
#define CHCR_OTC 0x11000002u

/* GPU. */
#define GP0 GUEST_REG32(0x1F801810)
#define GP1 GUEST_REG32(0x1F801814)
#define GPUSTAT GUEST_REG32(0x1F801814)

/* CD-ROM drive: four byte ports in four banks. */
#define CD_INDEX GUEST_REG8(0x1F801800)
#define CD_REG1 GUEST_REG8(0x1F801801)
#define CD_REG2 GUEST_REG8(0x1F801802)
#define CD_REG3 GUEST_REG8(0x1F801803)
#define CD_STATUS_RESPONSE 0x20

/* Movie decoder. */
#define MDEC_CMD GUEST_REG32(0x1F801820)
#define MDEC_CTRL GUEST_REG32(0x1F801824)

/* Controller and memory-card port. */
#define JOY_DATA GUEST_REG8(0x1F801040)
#define JOY_STAT GUEST_REG16(0x1F801044)
#define JOY_MODE GUEST_REG16(0x1F801048)
#define JOY_CTRL GUEST_REG16(0x1F80104A)
#define JOY_BAUD GUEST_REG16(0x1F80104E)

/* Sound processor: voice v's registers, then the global ones. */
#define SPU_VOICE(v, r) GUEST_REG16(0x1F801C00 + 16 * (v) + (r))
#define SPU_VOL_L 0x0
#define SPU_VOL_R 0x2
#define SPU_PITCH 0x4
#define SPU_START 0x6
#define SPU_ADSR1 0x8
#define SPU_ADSR2 0xA
#define SPU_REPEAT 0xE
#define SPU_MAIN_L GUEST_REG16(0x1F801D80)
#define SPU_MAIN_R GUEST_REG16(0x1F801D82)
#define SPU_REVERB_L GUEST_REG16(0x1F801D84)
#define SPU_REVERB_R GUEST_REG16(0x1F801D86)
#define SPU_KEY_ON GUEST_REG16(0x1F801D88)
#define SPU_KEY_ON_HI GUEST_REG16(0x1F801D8A)
#define SPU_KEY_OFF GUEST_REG16(0x1F801D8C)
#define SPU_KEY_OFF_HI GUEST_REG16(0x1F801D8E)
#define SPU_NOISE GUEST_REG16(0x1F801D94)
#define SPU_NOISE_HI GUEST_REG16(0x1F801D96)
#define SPU_ECHO GUEST_REG16(0x1F801D98)
#define SPU_ECHO_HI GUEST_REG16(0x1F801D9A)
#define SPU_XFER_ADDR GUEST_REG16(0x1F801DA6)
#define SPU_CTRL GUEST_REG16(0x1F801DAA)
#define SPU_XFER_CTRL GUEST_REG16(0x1F801DAC)
#define SPU_STAT GUEST_REG16(0x1F801DAE)
#define SPU_CD_L GUEST_REG16(0x1F801DB0)
#define SPU_CD_R GUEST_REG16(0x1F801DB2)

/* DMA moves RAM behind the compiler's back. */
#define BARRIER() __asm__ volatile("" ::: "memory")
/* A RAM address as DMA and the GPU take it. */
#define PHYS(p) ((uint32_t)(p)&0xFFFFFF)

#endif
