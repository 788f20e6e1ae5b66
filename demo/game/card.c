/* Memory card and save. Every byte of the card protocol is acknowledged by the
   card a moment after it was sent; the game polls I_STAT meanwhile, which lets
   console time pass. */
#include "card.h"

#include "hw.h"

/* Moves 128-byte frames over the controller port and keeps the game's save on the memory card as
   two alternating copies. card_read and card_write build a command in s_tx, run it through
   exchange and check the answer in s_rx. save_load finds the save's block and the good record with
   the higher generation and notes both in s_card; save_start relies on that to spare the newest
   copy, so loading comes first. save_start queues the frames in s_save, and repeated calls of
   save_step write them. */
#define STAT_RX 0x0002
#define STAT_ACK 0x0080
#define CTRL_SELECT 0x0003
#define DIR_FRAMES 15
#define BLOCK_FRAMES 64
#define RECORD_BYTES 256
#define COPY_A 2
#define COPY_B 4

static uint8_t s_tx[144], s_rx[144];

/* One selection of the card: n bytes out, the answers in s_rx; the count of
   acknowledged bytes. */
static int exchange(int n) {
    const uint16_t ctrl = CTRL_SELECT;
    int acks = 0;
    JOY_CTRL = 0x0040; /* reset the port's flags */
    JOY_MODE = 0x000D;
    JOY_BAUD = 0x0088;
    JOY_CTRL = ctrl;
    for (int i = 0; i < n; ++i) {
        JOY_DATA = s_tx[i];
        for (int k = 0; k < 4 && !(JOY_STAT & STAT_RX); ++k) (void)I_STAT;
        s_rx[i] = JOY_DATA;
        if (i == n - 1) break; /* the last byte is never acknowledged */
        int ack = 0;
        for (int k = 0; k < 8; ++k) {
            if (JOY_STAT & STAT_ACK) {
                ack = 1;
                break;
            }
            (void)I_STAT;
        }
        /* A missing acknowledgement ends the command early, and the lower count makes the caller
           report failure. A full command of n bytes counts n - 1. */
        if (!ack) break;
        acks++;
    }
    JOY_CTRL = 0;
    return acks;
}

/* In the answer, bytes 6-7 are 0x5C 0x5D, 8-9 echo the frame number, 10-137 are the data, 138 is
   the XOR of number and data and 139 is 'G'. out is written only when all of these agree. */
int card_read(uint32_t frame, uint8_t* out) {
    memset(s_tx, 0, sizeof s_tx);
    s_tx[0] = 0x81;
    s_tx[1] = 'R';
    s_tx[4] = (uint8_t)(frame >> 8);
    s_tx[5] = (uint8_t)frame;
    if (exchange(140) != 139) return 0;
    uint8_t sum = s_rx[8] ^ s_rx[9];
    for (int i = 0; i < 128; ++i) sum ^= s_rx[10 + i];
    if (s_rx[6] != 0x5C || s_rx[7] != 0x5D || s_rx[8] != s_tx[4] || s_rx[9] != s_tx[5] || s_rx[138] != sum ||
        s_rx[139] != 'G')
        return 0;
    memcpy(out, s_rx + 10, 128);
    return 1;
}

/* The data goes out in bytes 6-133 and the XOR of frame number and data in 134, so the card's
   verdict is in the last three answers. */
int card_write(uint32_t frame, const uint8_t* data) {
    memset(s_tx, 0, sizeof s_tx);
    s_tx[0] = 0x81;
    s_tx[1] = 'W';
    s_tx[4] = (uint8_t)(frame >> 8);
    s_tx[5] = (uint8_t)frame;
    uint8_t sum = s_tx[4] ^ s_tx[5];
    for (int i = 0; i < 128; ++i) sum ^= s_tx[6 + i] = data[i];
    s_tx[134] = sum;
    return exchange(138) == 137 && s_rx[135] == 0x5C && s_rx[136] == 0x5D && s_rx[137] == 'G';
}

static uint32_t fnv(const uint8_t* p, int n) {
    uint32_t h = 2166136261u;
    for (int i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

static uint32_t rd32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
static void wr32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}
static void wr16(uint8_t* p, int v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
static int16_t rd16(const uint8_t* p) { return (int16_t)(p[0] | p[1] << 8); }

static void seal(uint8_t* f) {
    uint8_t x = 0;
    for (int i = 0; i < 127; ++i) x ^= f[i];
    f[127] = x;
}

static uint8_t s_frame[128];
static uint8_t s_record[RECORD_BYTES];

/* Where the save lives: its block (1-15), whether the directory names it yet,
   and the generation and copy of the newest good record. */
static struct {
    int block;
    int named;
    int newest_copy; /* COPY_A, COPY_B or 0 */
    uint32_t newest_generation;
} s_card;

/* Gives -1 when a directory frame cannot be read or the "MC" header is absent, the save's block if
   the directory names it, else the first free block, or 0 when there is none. Overwrites s_frame. */
static int find_block(void) {
    int free_block = 0;
    s_card.block = 0;
    s_card.named = 0;
    if (!card_read(0, s_frame) || s_frame[0] != 'M' || s_frame[1] != 'C') return -1;
    for (int b = 1; b <= DIR_FRAMES; ++b) {
        if (!card_read((uint32_t)b, s_frame)) return -1;
        /* The comparison includes the terminating zero, so a longer name with the same beginning
           does not match. */
        if (s_frame[0] == 0x51 && memcmp(s_frame + 10, SAVE_FILE_NAME, sizeof SAVE_FILE_NAME) == 0) {
            s_card.block = b;
            s_card.named = 1;
            return b;
        }
        if (s_frame[0] == 0xA0 && !free_block) free_block = b;
    }
    s_card.block = free_block;
    return free_block;
}

/* A copy's record into s_record; its generation when it is good, else 0. */
static uint32_t read_copy(int copy) {
    /* Copy B of block 3, for example, is frames 3 x 64 + 4 = 196 and 197. */
    const uint32_t f = (uint32_t)(s_card.block * BLOCK_FRAMES + copy);
    if (!card_read(f, s_record) || !card_read(f + 1, s_record + 128)) return 0;
    if (memcmp(s_record, "KOSV", 4) != 0 || rd32(s_record + 252) != fnv(s_record, 252)) return 0;
    return rd32(s_record + 4);
}

int save_load(SaveData* out) {
    s_card.newest_copy = 0;
    s_card.newest_generation = 0;
    if (find_block() < 0) return -1;
    if (!s_card.named) return 0;
    const uint32_t a = read_copy(COPY_A);
    const uint32_t b = read_copy(COPY_B);
    if (!a && !b) return 0;
    const int copy = b > a ? COPY_B : COPY_A;
    /* Reading copy B has overwritten s_record, so copy A is read again before its fields are
       taken. */
    if (copy == COPY_A) read_copy(COPY_A);
    s_card.newest_copy = copy;
    s_card.newest_generation = copy == COPY_A ? a : b;
    out->generation = rd32(s_record + 4);
    out->plays = rd32(s_record + 8);
    out->music = s_record[12];
    out->channel = s_record[13];
    out->yaw = rd16(s_record + 16);
    out->pitch = rd16(s_record + 18);
    out->distance = rd16(s_record + 20);
    out->frames = rd32(s_record + 24);
    return 1;
}

/* The writes of one save, made one by one. */
#define MAX_WRITES 6
/* A first save queues five frames (title, icon, directory entry, two record halves), a later one
   only two. queue copies the data because s_frame is reused between calls. */
static struct {
    int count, done, gap, failed;
    uint32_t frames[MAX_WRITES];
    uint8_t data[MAX_WRITES][128];
} s_save;

static void queue(uint32_t frame, const uint8_t* data) {
    s_save.frames[s_save.count] = frame;
    memcpy(s_save.data[s_save.count], data, 128);
    s_save.count++;
}

static const char k_title[] = "KELVARIN ORRERY";

void save_start(const SaveData* d) {
    s_save.count = s_save.done = s_save.failed = 0;
    s_save.gap = 0;
    if (s_card.block == 0 && find_block() <= 0) {
        s_save.failed = 1;
        return;
    }
    const uint32_t base = (uint32_t)s_card.block * BLOCK_FRAMES;
    if (!s_card.named) {
        /* Title frame: "SC", icon of one frame, one block, the title; CLUT. */
        memset(s_frame, 0, 128);
        s_frame[0] = 'S';
        s_frame[1] = 'C';
        s_frame[2] = 0x11;
        s_frame[3] = 1;
        memcpy(s_frame + 4, k_title, sizeof k_title);
        static const uint16_t clut[16] = {0x0000, 0x7FFF, 0x03FF, 0x7C1F, 0x001F, 0x5294, 0x2108, 0x7E00};
        for (int i = 0; i < 16; ++i) wr16(s_frame + 0x60 + 2 * i, clut[i]);
        queue(base, s_frame);
        /* Icon: a sun in rings, 16 x 16 at 4 bits. */
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; x += 2) {
                uint8_t px[2];
                for (int k = 0; k < 2; ++k) {
                    /* Distances are doubled to keep the centre, 7.5, a whole number. Pixel (7, 7)
                       gives d = 2 and colour 2, pixel (0, 7) gives d = 226 and colour 3. The left
                       pixel goes into the low nibble. */
                    const int dx = 2 * (x + k) - 15, dy = 2 * y - 15, d = dx * dx + dy * dy;
                    px[k] = d < 40 ? 2 : (d > 140 && d < 180) ? 1 : (d > 200 && d < 230) ? 3 : 0;
                }
                s_frame[y * 8 + x / 2] = (uint8_t)(px[0] | px[1] << 4);
            }
        }
        queue(base + 1, s_frame);
        /* The directory entry last: the file exists once it is whole. */
        memset(s_frame, 0, 128);
        s_frame[0] = 0x51;
        wr32(s_frame + 4, 0x2000);
        s_frame[8] = s_frame[9] = 0xFF;
        memcpy(s_frame + 10, SAVE_FILE_NAME, sizeof SAVE_FILE_NAME);
        seal(s_frame);
        queue((uint32_t)s_card.block, s_frame);
    }
    memset(s_record, 0, RECORD_BYTES);
    memcpy(s_record, "KOSV", 4);
    wr32(s_record + 4, d->generation);
    wr32(s_record + 8, d->plays);
    s_record[12] = d->music;
    s_record[13] = d->channel;
    wr16(s_record + 16, d->yaw);
    wr16(s_record + 18, d->pitch);
    wr16(s_record + 20, d->distance);
    wr32(s_record + 24, d->frames);
    for (int i = 28; i < 252; ++i) s_record[i] = (uint8_t)(d->generation * 31 + (uint32_t)i);
    /* The hash spans both frames, so if a save is cut between them, the new first half no longer
       fits the old second half and read_copy rejects the copy. */
    wr32(s_record + 252, fnv(s_record, 252));
    const int copy = s_card.newest_copy == COPY_A ? COPY_B : COPY_A;
    queue(base + (uint32_t)copy, s_record);
    queue(base + (uint32_t)copy + 1, s_record + 128);
    s_card.named = 1;
    s_card.newest_copy = copy;
    s_card.newest_generation = d->generation;
}

/* The first write happens on the first call, and each write is followed by SAVE_GAP calls that
   only count down. A save of two frames thus writes on calls 1 and 22, the latter returning 2. A
   failure drops the remaining writes and is reported once. */
int save_step(void) {
    if (s_save.failed) {
        s_save.failed = 0;
        s_save.count = s_save.done = 0;
        return -1;
    }
    if (s_save.done >= s_save.count) return 0;
    if (s_save.gap > 0) {
        s_save.gap--;
        return 1;
    }
    if (!card_write(s_save.frames[s_save.done], s_save.data[s_save.done])) {
        s_save.count = s_save.done = 0;
        return -1;
    }
    s_save.done++;
    s_save.gap = SAVE_GAP;
    if (s_save.done < s_save.count) return 1;
    s_save.count = s_save.done = 0;
    return 2;
}

/* Two of five writes give 40. The count is cleared at the end, so a finished save reads 0, not
   100. */
int save_progress(void) { return s_save.count ? s_save.done * 100 / s_save.count : 0; }
