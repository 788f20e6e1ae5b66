/* The CD-ROM drive as a game drives it: banked byte ports, commands with
   parameter bytes, responses waited for on interrupt line 2 by polling I_STAT
   (every poll is one console step), sectors read into the data FIFO and taken
   by byte reads or DMA channel 3, files found through the ISO 9660 root. */
#ifndef CD_GUEST_H
#define CD_GUEST_H

#include "cd_ports.h"

#define I_STAT GUEST_REG32(0x1F801070)
#define CD_MADR GUEST_REG32(0x1F8010B0)
#define CD_BCR GUEST_REG32(0x1F8010B4)
#define CD_CHCR GUEST_REG32(0x1F8010B8)
#define T1_COUNT GUEST_REG32(0x1F801110)
#define T1_MODE GUEST_REG32(0x1F801114)

/* Steps to wait for an answer before giving up (one poll, one step). */
#define CD_PATIENCE 4000

typedef struct {
    int type; /* 0: none came */
    int n;
    uint8_t b[16];
} CdReply;

static uint32_t cd_le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

static void cd_command(uint8_t cmd, const uint8_t* params, int n) {
    CD_INDEX = 0;
    for (int i = 0; i < n; ++i) CD_REG2 = params[i];
    CD_REG1 = cmd;
}

/* The response on display, read out; not acknowledged. */
static void cd_take(CdReply* r) {
    CD_INDEX = 1;
    r->type = CD_REG3 & 0x1F;
    r->n = 0;
    while ((CD_INDEX & 0x20) && r->n < 16) r->b[r->n++] = CD_REG1;
}

static void cd_ack(void) {
    CD_INDEX = 1;
    CD_REG3 = 0x1F;
    I_STAT = ~CD_LINE;
}

/* Waits up to the given steps for the next answer and acknowledges it. */
static int cd_wait_for(CdReply* r, int steps) {
    r->type = 0;
    r->n = 0;
    for (int i = 0; i < steps; ++i) {
        if (I_STAT & CD_LINE) {
            cd_take(r);
            cd_ack();
            return 1;
        }
    }
    return 0;
}

static int cd_wait(CdReply* r) { return cd_wait_for(r, CD_PATIENCE); }

static void cd_print(const char* what, const CdReply* r) {
    printf("%s: INT%d", what, r->type);
    for (int i = 0; i < r->n; ++i) printf(" %02X", r->b[i]);
    printf("\n");
}

/* A command and its answers until none comes for the quiet steps. */
static int cd_run_quiet(const char* what, uint8_t cmd, const uint8_t* params, int n, int quiet) {
    CdReply r;
    int answers = 0;
    cd_command(cmd, params, n);
    while (cd_wait_for(&r, quiet)) {
        if (what) cd_print(what, &r);
        ++answers;
    }
    return answers;
}

static int cd_run(const char* what, uint8_t cmd, const uint8_t* params, int n) {
    return cd_run_quiet(what, cmd, params, n, 200);
}

static void cd_setmode(uint8_t mode) { cd_run(0, 0x0E, &mode, 1); }

static void cd_setloc(uint32_t lba) {
    uint8_t p[3];
    cd_msf(lba, p);
    cd_run(0, 0x02, p, 3);
}

static void cd_pause(void) { cd_run(0, 0x09, 0, 0); }

/* Starts reading at lba in the given mode and takes the acknowledge of ReadN. */
static void cd_start_read(uint32_t lba, uint8_t mode) {
    CdReply r;
    cd_setmode(mode);
    cd_setloc(lba);
    cd_command(0x06, 0, 0);
    cd_wait(&r);
}

/* The sector the drive holds into buf (n bytes, a multiple of 4 for DMA), by
   DMA channel 3 or by byte reads. */
static void cd_take_data(uint8_t* buf, int n, int dma) {
    CD_INDEX = 0;
    CD_REG3 = 0x80;
    if (dma) {
        CD_MADR = (uint32_t)buf & 0xFFFFFF;
        CD_BCR = 0x00010000u | (uint32_t)(n / 4);
        __asm__ volatile("" ::: "memory");
        CD_CHCR = 0x11000000;
        __asm__ volatile("" ::: "memory");
    } else {
        for (int i = 0; i < n; ++i) buf[i] = CD_REG2;
    }
}

/* The next sector's data into buf (n bytes, a multiple of 4 for DMA): 1, or 0
   with the answer that came instead (or none) in r. */
static int cd_next_sector(uint8_t* buf, int n, int dma, CdReply* r) {
    if (!cd_wait(r) || r->type != 1) return 0;
    cd_take_data(buf, n, dma);
    return 1;
}

static uint32_t cd_fnv(const uint8_t* p, int n) {
    uint32_t h = 2166136261u;
    for (int i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

static uint8_t cd_sector_buf[2352] __attribute__((aligned(4)));

/* One sector's 2048 user bytes. */
static int cd_read_one(uint32_t lba, uint8_t* buf) {
    CdReply r;
    cd_start_read(lba, 0x80);
    const int ok = cd_next_sector(buf, 2048, 1, &r);
    cd_pause();
    return ok;
}

/* First sector and size of a file in the root folder ("NAME.EXT;1"). */
static int cd_find(const char* name, uint32_t* lba, uint32_t* size) {
    if (!cd_read_one(16, cd_sector_buf)) return 0;
    const uint32_t root = cd_le32(cd_sector_buf + 156 + 2);
    const uint32_t root_size = cd_le32(cd_sector_buf + 156 + 10);
    const int len = (int)strlen(name);
    for (uint32_t s = 0; s < (root_size + 2047) / 2048 && s < 8; ++s) {
        if (!cd_read_one(root + s, cd_sector_buf)) return 0;
        for (int off = 0; off < 2048 - 33 && cd_sector_buf[off];) {
            const uint8_t* rec = cd_sector_buf + off;
            if (rec[32] == len && memcmp(rec + 33, name, (size_t)len) == 0) {
                *lba = cd_le32(rec + 2);
                *size = cd_le32(rec + 10);
                return 1;
            }
            off += rec[0];
        }
    }
    return 0;
}

#endif
