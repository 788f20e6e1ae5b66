/* A game's start: it finds its data file on the disc, reads it with the drive
   at double speed by DMA, and prints its size and checksum. */
#include "cd_guest.h"

static uint8_t s_data[64 * 2048] __attribute__((aligned(4)));

int main(void) {
    uint32_t lba = 0, size = 0;
    if (!cd_find("GAME.DAT;1", &lba, &size) || size > sizeof s_data) {
        printf("GAME.DAT not found\n");
        return 1;
    }
    const uint32_t sectors = (size + 2047) / 2048;
    CdReply r;
    cd_start_read(lba, 0x80);
    for (uint32_t k = 0; k < sectors; ++k) {
        if (!cd_next_sector(s_data + 2048 * k, 2048, 1, &r)) {
            cd_print("GAME.DAT read failed", &r);
            return 1;
        }
    }
    cd_pause();
    printf("GAME.DAT: %d bytes, checksum %08X\n", size, cd_fnv(s_data, (int)size));
    return 0;
}
