/* ReadN of a data file at single and double speed, by byte reads and by DMA,
   of the user data and of whole sectors: the hash of every sector's bytes, the
   time to the acknowledge and to the first sector in horizontal blanks of root
   counter 1, and a read past the disc's end. */
#include "cd_guest.h"

static uint8_t s_buf[2352] __attribute__((aligned(4)));

static void read_run(const char* what, uint32_t lba, uint32_t count, uint8_t mode, int dma) {
    CdReply r;
    const int n = (mode & 0x20) ? 2340 : 2048;
    cd_setmode(mode);
    cd_setloc(lba);
    /* The counter starts with the command, no console step between them. */
    CD_INDEX = 0;
    T1_MODE = 0x100;
    CD_REG1 = 0x06;
    cd_wait(&r);
    const uint32_t ack = T1_COUNT;
    uint32_t first = 0;
    for (uint32_t k = 0; k < count; ++k) {
        if (!cd_wait(&r) || r.type != 1) {
            cd_print("instead of a sector", &r);
            break;
        }
        if (k == 0) first = T1_COUNT;
        cd_take_data(s_buf, n, dma);
        printf("%s %X %08X\n", what, lba + k, cd_fnv(s_buf, n));
    }
    printf("timing %s: acknowledge after %d, first sector after %d hblanks\n", what, ack, first);
    cd_pause();
}

int main(void) {
    uint32_t lba = 0, size = 0;
    if (!cd_find("DATA.BIN;1", &lba, &size)) {
        printf("no DATA.BIN\n");
        return 1;
    }
    const uint32_t count = (size + 2047) / 2048;
    printf("DATA.BIN at %X, %d sectors\n", lba, count);
    read_run("single bytes", lba, count, 0x00, 0);
    read_run("double dma", lba, count, 0x80, 1);
    read_run("whole single bytes", lba, count, 0x20, 0);
    read_run("whole double dma", lba, count, 0xA0, 1);

    /* The volume's size from its descriptor: the disc ends there. */
    if (!cd_read_one(16, s_buf)) return 1;
    const uint32_t end = cd_le32(s_buf + 80);
    CdReply r;
    cd_start_read(end - 1, 0x80);
    cd_wait(&r);
    cd_print("last sector", &r);
    cd_wait(&r);
    cd_print("past the end", &r);
    printf("more after it: %d\n", cd_wait(&r));
    return 0;
}
