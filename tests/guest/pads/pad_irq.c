/* A pad driver as game libraries write one: the poll runs from the port's
   acknowledge interrupt, whose handler (on the BIOS interrupt chain) takes the
   pad's answer, waits for the pad to let /ACK go again (status bit 7 drops
   about 100 cycles after the acknowledge) and only then sends the next byte.
   If the bit stayed up the handler would wait forever. Run with a script that
   holds cross on pad 1 from frame 0. */
#include "guest.h"

#define I_STAT GUEST_REG32(0x1F801070)
#define I_MASK GUEST_REG32(0x1F801074)
#define JOY_DATA GUEST_REG8(0x1F801040)
#define JOY_STAT GUEST_REG16(0x1F801044)
#define JOY_CTRL GUEST_REG16(0x1F80104A)

#define LINE_VBLANK 0x01u
#define LINE_PAD 0x80u
#define STAT_RX 0x0002
#define STAT_ACK 0x0080
#define CTRL_SELECT 0x0003 /* transmit and select */
#define CTRL_ACK_IRQ 0x0010
#define CTRL_IRQ_ON 0x1000

#define POLL_BYTES 5

static const uint8_t kPoll[POLL_BYTES] = {0x01, 0x42, 0x00, 0x00, 0x00};
static volatile uint8_t s_rx[POLL_BYTES];
static volatile int s_sent; /* bytes sent so far */
static volatile int s_acks;

static uint32_t pad_verify(void) { return I_STAT & LINE_PAD; }

static void pad_interrupt(void) {
    JOY_CTRL = CTRL_SELECT | CTRL_IRQ_ON | CTRL_ACK_IRQ;
    s_rx[s_sent - 1] = JOY_DATA;
    s_acks++;
    while (JOY_STAT & STAT_ACK) {
    }
    if (s_sent < POLL_BYTES) JOY_DATA = kPoll[s_sent++];
}

/* The chain node: next, handler, verifier. In data, so that the recompiler
   sees both functions as code that is called. */
static uint32_t s_node[4] = {0, (uint32_t)pad_interrupt, (uint32_t)pad_verify, 0};

static void wait_vblank(void) {
    I_STAT = ~LINE_VBLANK;
    while (!(I_STAT & LINE_VBLANK)) {
    }
}

static void poll(void) {
    s_acks = 0;
    JOY_CTRL = CTRL_SELECT | CTRL_IRQ_ON;
    s_sent = 1;
    JOY_DATA = kPoll[0];
    /* Each poll of I_STAT is a console step: the exchange goes on meanwhile. */
    for (int i = 0; i < 20000 && s_sent < POLL_BYTES; ++i) (void)I_STAT;
    /* The last byte is never acknowledged: its answer simply arrives. */
    for (int i = 0; i < 20 && !(JOY_STAT & STAT_RX); ++i) (void)I_STAT;
    for (int i = 0; i < 20; ++i) (void)I_STAT;
    s_rx[POLL_BYTES - 1] = JOY_DATA;
    JOY_CTRL = 0;
    printf("pad 1:");
    for (int i = 0; i < POLL_BYTES; ++i) printf(" %02X", s_rx[i]);
    printf(", %d acknowledge interrupts\n", s_acks);
}

int main(void) {
    bios_enqueue_handler(1, s_node);
    I_MASK = I_MASK | LINE_PAD;
    guest_exit_critical();
    wait_vblank(); /* the script's first report */
    poll();
    wait_vblank();
    poll();
    return 0;
}
