/* The sound interrupt: raised when a looping voice reaches the interrupt
   address, once, and again only after SPUCNT's enable bit is cleared and set. */
#include "spu_guest.h"

#define LOOP 0x50000

static uint8_t s_loop[48];

/* Waits for n vertical blanks (interrupt line 0), acknowledging them. */
static void wait_frames(int n) {
    while (n > 0) {
        if (I_STAT & 1) {
            I_STAT = ~1u;
            --n;
        }
    }
}

static int wait_irq(int frames) {
    while (frames > 0) {
        const uint32_t s = I_STAT;
        if (s & IRQ_SPU) return 1;
        if (s & 1) {
            I_STAT = ~1u;
            --frames;
        }
    }
    return 0;
}

int main(void) {
    spu_block(s_loop, 0x00, 0x04, 0x2);
    spu_block(s_loop + 16, 0x00, 0x00, 0x6);
    spu_block(s_loop + 32, 0x00, 0x03, 0xA);
    spu_load(LOOP, s_loop, sizeof s_loop);
    spu_set(V_VOL_L(5), 0x3FFF);
    spu_set(V_VOL_R(5), 0x3FFF);
    spu_set(V_PITCH(5), 0x1000);
    spu_set(V_START(5), LOOP / 8);
    spu_set(V_ADSR1(5), 0x00FF);
    spu_set(V_ADSR2(5), 0x1FC0);
    spu_set(MAIN_L, 0x3FFF);
    spu_set(MAIN_R, 0x3FFF);
    spu_set(IRQ_ADDR, (LOOP + 16) / 8); /* the loop's second block */
    spu_set(SPUCNT, CNT_OUT | CNT_DRY | CNT_IRQ);
    I_STAT = 0;
    printf("SPUSTAT %04X before\n", SPU_REG(SPUSTAT) & 0x7FF);
    spu_set(KEY_ON, 1u << 5);

    printf("first: %s, SPUSTAT %04X\n", wait_irq(30) ? "raised" : "none", SPU_REG(SPUSTAT) & 0x7FF);
    I_STAT = ~IRQ_SPU;
    /* The loop passes the address every 84 sample frames, hundreds of times in 40 frames. */
    printf("while the flag stays: %s\n", wait_irq(40) ? "raised again" : "none");
    SPU_REG(SPUCNT) = CNT_OUT | CNT_DRY;
    printf("enable cleared: SPUSTAT %04X\n", SPU_REG(SPUSTAT) & 0x7FF);
    wait_frames(2);
    printf("while disabled: %s\n", (I_STAT & IRQ_SPU) ? "raised" : "none");
    SPU_REG(SPUCNT) = CNT_OUT | CNT_DRY | CNT_IRQ;
    printf("enabled again: %s, SPUSTAT %04X\n", wait_irq(30) ? "raised" : "none", SPU_REG(SPUSTAT) & 0x7FF);
    printf("done\n");
    spu_wait_forever();
    return 0;
}
