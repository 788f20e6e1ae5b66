/* The game's CD library. The drive answers every command with a first
   response (INT3) and some with a second (INT2); data sectors come as INT1 and
   errors as INT5. All of them are taken by cd_interrupt on the BIOS interrupt
   chain, so the game waits by polling I_STAT (each read lets console time
   pass and interrupts be delivered) until the handler has counted an answer. */
#include "cd.h"

#include "hw.h"

#define CMD_GETSTAT 0x01
#define CMD_SETLOC 0x02
#define CMD_PLAY 0x03
#define CMD_READN 0x06
#define CMD_PAUSE 0x09
#define CMD_INIT 0x0A
#define CMD_DEMUTE 0x0C
#define CMD_SETFILTER 0x0D
#define CMD_SETMODE 0x0E
#define CMD_GETLOCP 0x11
#define CMD_READS 0x1B

/* I_STAT polls (console steps of 2000 cycles) before giving up on an answer:
   about a third of a second. */
#define PATIENCE 100000

typedef struct {
    volatile uint32_t acks, completes, errors, data_ends, sectors;
    volatile uint8_t answer[16]; /* the last first response */
    volatile int answer_n;
    /* A read into RAM: where the next sector goes and how many are wanted. */
    volatile uint8_t* dst;
    volatile uint32_t left;
    const CdSink* volatile sink;
} CdState;

static CdState s_cd;
static uint32_t s_header[8];

static uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
static uint8_t bcd(uint32_t v) { return (uint8_t)((v / 10) << 4 | (v % 10)); }
static uint32_t unbcd(uint8_t b) { return (b >> 4) * 10u + (b & 15u); }

static void dma_from_drive(void* dst, uint32_t words) {
    DMA_MADR(DMA_CDROM) = PHYS(dst);
    DMA_BCR(DMA_CDROM) = 0x00010000u | words;
    BARRIER();
    DMA_CHCR(DMA_CDROM) = CHCR_CDROM_READ;
    BARRIER();
}

static void take_sector(void) {
    CD_INDEX = 0;
    CD_REG3 = 0x80; /* the sector into the data FIFO */
    const CdSink* sink = s_cd.sink;
    if (sink) {
        /* The header first: it says where the rest of the sector goes. */
        dma_from_drive(s_header, 8);
        uint8_t* dst = sink->take(s_header);
        if (dst) {
            dma_from_drive(dst, (2048 - 32) / 4);
            sink->done(s_header);
        }
    } else if (s_cd.left) {
        dma_from_drive((void*)s_cd.dst, 512);
        s_cd.dst += 2048;
        s_cd.left--;
    }
    CD_REG3 = 0x00; /* whatever was not taken goes */
    s_cd.sectors++;
}

static uint32_t cd_verify(void) { return I_STAT & IRQ_CDROM; }

static void cd_interrupt(void) {
    CD_INDEX = 1;
    const int type = CD_REG3 & 7;
    uint8_t r[16];
    int n = 0;
    while ((CD_INDEX & CD_STATUS_RESPONSE) && n < 16) r[n++] = CD_REG1;
    switch (type) {
    case 1: take_sector(); break;
    case 2: s_cd.completes++; break;
    case 3:
        for (int i = 0; i < n; ++i) s_cd.answer[i] = r[i];
        s_cd.answer_n = n;
        s_cd.acks++;
        break;
    case 4: s_cd.data_ends++; break;
    case 5: s_cd.errors++; break;
    }
    CD_INDEX = 1;
    CD_REG3 = 0x1F;
}

/* The chain node: next, handler, verifier. Kept in data so that the
   recompiler sees both functions as code that is called. */
static uint32_t s_node[4] = {0, (uint32_t)cd_interrupt, (uint32_t)cd_verify, 0};

static void send(uint8_t cmd, const uint8_t* params, int n) {
    CD_INDEX = 0;
    for (int i = 0; i < n; ++i) CD_REG2 = params[i];
    CD_REG1 = cmd;
}

static int wait_for(volatile uint32_t* counter, uint32_t before) {
    for (int i = 0; i < PATIENCE; ++i) {
        if (*counter != before) return 1;
        (void)I_STAT;
    }
    return 0;
}

/* A command and its first response; with `complete` also its second. */
static int command(uint8_t cmd, const uint8_t* params, int n, int complete) {
    const uint32_t acks = s_cd.acks, errors = s_cd.errors, completes = s_cd.completes;
    send(cmd, params, n);
    for (int i = 0; i < PATIENCE; ++i) {
        if (s_cd.errors != errors) return 0;
        if (s_cd.acks != acks) break;
        (void)I_STAT;
    }
    if (s_cd.acks == acks) return 0;
    return complete ? wait_for(&s_cd.completes, completes) : 1;
}

static void setloc(uint32_t lba) {
    const uint32_t a = lba + 150;
    const uint8_t p[3] = {bcd(a / 4500), bcd(a / 75 % 60), bcd(a % 75)};
    command(CMD_SETLOC, p, 3, 0);
}

static void setmode(uint8_t mode) { command(CMD_SETMODE, &mode, 1, 0); }

int cd_init(void) {
    s_cd.sink = 0;
    s_cd.left = 0;
    bios_enqueue_handler(0, s_node);
    I_MASK = I_MASK | IRQ_CDROM;
    CD_INDEX = 1;
    CD_REG3 = 0x1F; /* nothing left over from before */
    CD_REG2 = 0x1F; /* every interrupt type on */
    if (!command(CMD_INIT, 0, 0, 1)) return 0;
    command(CMD_DEMUTE, 0, 0, 0);
    /* CD audio at unity into both sides. */
    CD_INDEX = 2;
    CD_REG2 = 0x80;
    CD_REG3 = 0x00;
    CD_INDEX = 3;
    CD_REG1 = 0x80;
    CD_REG2 = 0x00;
    CD_REG3 = 0x20;
    return command(CMD_GETSTAT, 0, 0, 0);
}

int cd_read(uint32_t lba, void* dst, uint32_t sectors) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        s_cd.sink = 0;
        s_cd.dst = dst;
        s_cd.left = sectors;
        setmode(CD_MODE_DOUBLE);
        setloc(lba);
        const uint32_t errors = s_cd.errors;
        if (command(CMD_READN, 0, 0, 0)) {
            for (int i = 0; i < PATIENCE * 4 && s_cd.left && s_cd.errors == errors; ++i) (void)I_STAT;
        }
        const int ok = s_cd.left == 0 && s_cd.errors == errors;
        s_cd.left = 0;
        command(CMD_PAUSE, 0, 0, 1);
        if (ok) return 1;
    }
    return 0;
}

static uint8_t s_sector[2048] __attribute__((aligned(4)));
/* The root folder's place and its first sector, read once. */
static uint32_t s_root, s_root_size;
static uint8_t s_root_sector[2048] __attribute__((aligned(4)));

int cd_find(const char* name, CdFile* out) {
    if (!s_root) {
        if (!cd_read(16, s_sector, 1) || memcmp(s_sector + 1, "CD001", 5) != 0) return 0;
        const uint32_t root = le32(s_sector + 156 + 2), size = le32(s_sector + 156 + 10);
        if (!cd_read(root, s_root_sector, 1)) return 0;
        s_root = root;
        s_root_size = size;
    }
    const int len = (int)strlen(name);
    for (uint32_t s = 0; s < (s_root_size + 2047) / 2048 && s < 16; ++s) {
        const uint8_t* sector = s_root_sector;
        if (s > 0) {
            if (!cd_read(s_root + s, s_sector, 1)) return 0;
            sector = s_sector;
        }
        for (int off = 0; off < 2048 - 33 && sector[off];) {
            const uint8_t* rec = sector + off;
            /* "NAME.EXT;1": the name and the version. */
            if (rec[32] == len + 2 && memcmp(rec + 33, name, (size_t)len) == 0 && rec[33 + len] == ';') {
                out->lba = le32(rec + 2);
                out->size = le32(rec + 10);
                return 1;
            }
            off += rec[0];
        }
    }
    return 0;
}

int cd_load(const char* name, void* dst, uint32_t max, uint32_t* size) {
    CdFile f;
    if (!cd_find(name, &f) || f.size > max) return 0;
    if (!cd_read(f.lba, dst, (f.size + 2047) / 2048)) return 0;
    *size = f.size;
    return 1;
}

void cd_stream(uint32_t lba, uint8_t mode, uint8_t file, uint8_t channel, const CdSink* sink) {
    command(CMD_PAUSE, 0, 0, 1);
    s_cd.left = 0;
    s_cd.sink = sink;
    setmode(mode);
    cd_set_filter(file, channel);
    setloc(lba);
    command(CMD_READS, 0, 0, 0);
}

void cd_restream(uint32_t lba) {
    setloc(lba);
    command(CMD_READS, 0, 0, 0);
}

void cd_set_filter(uint8_t file, uint8_t channel) {
    const uint8_t p[2] = {file, channel};
    command(CMD_SETFILTER, p, 2, 0);
}

void cd_play_track(int track) {
    command(CMD_PAUSE, 0, 0, 1);
    s_cd.sink = 0;
    setmode(CD_MODE_AUTOPAUSE);
    const uint8_t t = bcd((uint32_t)track);
    command(CMD_PLAY, &t, 1, 0);
}

void cd_pause(void) {
    command(CMD_PAUSE, 0, 0, 1);
    s_cd.sink = 0;
}

uint32_t cd_position(void) {
    if (!command(CMD_GETLOCP, 0, 0, 0) || s_cd.answer_n < 8) return 0;
    const uint32_t m = unbcd(s_cd.answer[5]), sec = unbcd(s_cd.answer[6]), f = unbcd(s_cd.answer[7]);
    const uint32_t a = (m * 60 + sec) * 75 + f;
    return a < 150 ? 0 : a - 150;
}

int cd_data_ends(void) { return (int)s_cd.data_ends; }
