/* The memory card in slot 1 through the controller port's card protocol, and
   the game's save on it.

   The save is a file of one block in the card's directory, named
   SAVE_FILE_NAME. Its frames: 0 the title frame ("SC", one icon frame, one
   block, the title), 1 the icon, 2-3 copy A and 4-5 copy B of the save record.
   A save writes the record into the copy that does not hold the newest good
   one, so a save cut short leaves the other copy as it was. The record (256
   bytes, little-endian):

     0 "KOSV"      4 u32 generation   8 u32 plays    12 u8 music, u8 channel
    16 s16 yaw, s16 pitch, s16 distance, u16 0       24 u32 frames played
    28 224 bytes, byte i = (generation x 31 + i) & 0xFF
   252 u32 FNV-1a of bytes 0-251 */
#ifndef ORRERY_CARD_H
#define ORRERY_CARD_H

#include "guest.h"

#define SAVE_FILE_NAME "BAKLVN-00101ORRERY"

typedef struct {
    uint32_t generation;
    uint32_t plays;
    uint8_t music; /* 0 XA, 1 CD audio */
    uint8_t channel;
    int16_t yaw, pitch, distance;
    uint32_t frames;
} SaveData;

/* Frames of 128 bytes; 1 when the card answered in full. */
int card_read(uint32_t frame, uint8_t* out);
int card_write(uint32_t frame, const uint8_t* data);

/* 1 with the newest good save, 0 when the card has none, -1 without a card. */
int save_load(SaveData* out);
/* Starts writing a save; it goes on in save_step, one frame of the card every
   SAVE_GAP video frames as the card is slow to write. */
#define SAVE_GAP 20
void save_start(const SaveData* d);
/* Once per video frame: 0 idle, 1 still writing, 2 just finished, -1 just failed. */
int save_step(void);
/* Percent of the writes made. */
int save_progress(void);

#endif
