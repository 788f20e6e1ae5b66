/* A game's own controller driver on the port registers: polls of both pads
   with their acknowledges, the configuration sequence that switches the second
   pad to analog (ID 0x73) and back, the BIOS pad buffers, and a memory-card
   save on slot 1 read back through the card protocol. Run with a script that
   holds cross on pad 1 and circle and start on pad 2 from frame 0, card 1 in
   and no card 2. */
#include "guest.h"

#define JOY_DATA GUEST_REG8(0x1F801040)
#define JOY_STAT GUEST_REG16(0x1F801044)
#define JOY_CTRL GUEST_REG16(0x1F80104A)

#define STAT_RX 0x0002
#define STAT_ACK 0x0080
#define CTRL_SELECT 0x0003 /* transmit and select */
#define CTRL_ACK_IRQ 0x0010
#define CTRL_IRQ_ON 0x1000
#define CTRL_SLOT2 0x2000

static uint32_t s_vblank;
static uint8_t s_rx[160];
static uint8_t s_ack[160];
static uint8_t s_pad1[34], s_pad2[34];

static void next_frame(void) { bios_wait_event(s_vblank); }

/* One byte: its answer, and whether the device acknowledged it. */
static uint8_t xfer(uint16_t ctrl, uint8_t tx, uint8_t* ack) {
    JOY_DATA = tx;
    for (int i = 0; i < 1000 && !(JOY_STAT & STAT_RX); ++i) {
    }
    const uint8_t rx = JOY_DATA;
    *ack = 0;
    for (int i = 0; i < 20000; ++i) {
        if (JOY_STAT & STAT_ACK) {
            *ack = 1;
            JOY_CTRL = ctrl | CTRL_ACK_IRQ;
            break;
        }
    }
    return rx;
}

/* One selection of a slot (0 or 1): n bytes out, answers in s_rx and s_ack. */
static void select_and_send(int slot, const uint8_t* tx, int n) {
    const uint16_t ctrl = CTRL_SELECT | CTRL_IRQ_ON | (slot ? CTRL_SLOT2 : 0);
    JOY_CTRL = ctrl;
    for (int i = 0; i < n; ++i) s_rx[i] = xfer(ctrl, tx[i], &s_ack[i]);
    JOY_CTRL = 0;
}

static void print_answers(const char* what, int from, int n) {
    printf("%s:", what);
    for (int i = from; i < from + n; ++i) printf(" %02X", s_rx[i]);
    printf(" acks");
    for (int i = from; i < from + n; ++i) printf(" %d", s_ack[i]);
    printf("\n");
}

static void poll(int slot, int n, const char* what) {
    static const uint8_t cmd[9] = {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0};
    select_and_send(slot, cmd, n);
    print_answers(what, 0, n);
}

static void command(int slot, uint8_t c, uint8_t arg) {
    const uint8_t tx[9] = {0x01, c, 0x00, arg, 0, 0, 0, 0, 0};
    select_and_send(slot, tx, 9);
}

static void pads(void) {
    poll(0, 5, "pad 1");
    poll(1, 5, "pad 2");
    command(1, 0x43, 0x01); /* configuration mode */
    poll(1, 9, "pad 2 configuring");
    command(1, 0x44, 0x01); /* analog */
    command(1, 0x45, 0x00);
    print_answers("pad 2 kind", 1, 8);
    command(1, 0x43, 0x00);
    poll(1, 9, "pad 2 analog");
    /* Modes last while frames pass and reports come in. */
    next_frame();
    next_frame();
    next_frame();
    poll(1, 3, "pad 2 three frames on");
    command(1, 0x43, 0x01);
    command(1, 0x44, 0x00);
    command(1, 0x43, 0x00);
    poll(1, 5, "pad 2 digital again");
}

static void bios_buffers(void) {
    for (int i = 0; i < 8; ++i) s_pad1[i] = s_pad2[i] = 0xEE;
    bios_init_pad(s_pad1, sizeof s_pad1, s_pad2, sizeof s_pad2);
    bios_start_pad();
    next_frame();
    next_frame();
    bios_stop_pad();
    printf("bios buffers:");
    for (int i = 0; i < 8; ++i) printf(" %02X", s_pad1[i]);
    printf(" |");
    for (int i = 0; i < 8; ++i) printf(" %02X", s_pad2[i]);
    printf("\n");
}

#define SAVE_FRAME 0x0040

static uint8_t s_tx[160];

static void card(void) {
    static const uint8_t identify[11] = {0x81, 'S', 0, 0, 0, 0, 0, 0, 0, 0, 0};
    select_and_send(0, identify, 11);
    print_answers("card 1 identify", 0, 11);

    int n = 0;
    s_tx[n++] = 0x81;
    s_tx[n++] = 'W';
    s_tx[n++] = 0;
    s_tx[n++] = 0;
    s_tx[n++] = SAVE_FRAME >> 8;
    s_tx[n++] = SAVE_FRAME & 0xFF;
    uint8_t sum = (SAVE_FRAME >> 8) ^ (SAVE_FRAME & 0xFF);
    for (int i = 0; i < 128; ++i) {
        s_tx[n++] = (uint8_t)(i * 3 + 1);
        sum ^= (uint8_t)(i * 3 + 1);
    }
    s_tx[n++] = sum;
    s_tx[n++] = 0;
    s_tx[n++] = 0;
    s_tx[n++] = 0;
    select_and_send(0, s_tx, n);
    print_answers("card 1 write end", 134, 4);

    memset(s_tx, 0, sizeof s_tx);
    s_tx[0] = 0x81;
    s_tx[1] = 'R';
    s_tx[4] = SAVE_FRAME >> 8;
    s_tx[5] = SAVE_FRAME & 0xFF;
    select_and_send(0, s_tx, 140);
    int same = 1;
    for (int i = 0; i < 128; ++i) same &= s_rx[10 + i] == (uint8_t)(i * 3 + 1);
    printf("card 1 read back %d, flag %02X, checksum %d, end %02X\n", same, s_rx[1], s_rx[138] == sum, s_rx[139]);

    select_and_send(1, identify, 2);
    print_answers("card 2", 0, 2);
}

int main(void) {
    s_vblank = bios_open_event(EVENT_VBLANK, 0, EVENT_READY, 0);
    bios_enable_event(s_vblank);
    poll(0, 2, "before the first frame"); /* nothing reported yet: no pad */
    next_frame();
    pads();
    bios_buffers();
    card();
    return 0;
}
