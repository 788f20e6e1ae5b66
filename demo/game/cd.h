/* The game's CD library: commands through the drive's ports, their answers
   taken by an interrupt handler on the BIOS interrupt chain, sectors read into
   RAM by DMA, files found in the disc's ISO 9660 root folder, and the streams
   that play while the game runs (the movie, XA music, CD audio). */
#ifndef ORRERY_CD_H
#define ORRERY_CD_H

#include "guest.h"

typedef struct {
    uint32_t lba;
    uint32_t size;
} CdFile;

/* Drive modes (Setmode). */
#define CD_MODE_DOUBLE 0x80
#define CD_MODE_XA 0x40
#define CD_MODE_FILTER 0x08
#define CD_MODE_AUTOPAUSE 0x02

int cd_init(void);
/* The root folder's file of this name ("NAME.EXT"); 1 when found. */
int cd_find(const char* name, CdFile* out);
/* Whole sectors from lba into dst at double speed; 1 when all arrived. */
int cd_read(uint32_t lba, void* dst, uint32_t sectors);
/* A file into dst when it fits max bytes; 1 with its size. */
int cd_load(const char* name, void* dst, uint32_t max, uint32_t* size);

/* Where a stream's data sectors go, called from the CD interrupt: take says
   where a sector's 2016 bytes after its 32-byte header go (0: drop them), done
   that they arrived. */
typedef struct {
    uint8_t* (*take)(const uint32_t* header);
    void (*done)(const uint32_t* header);
} CdSink;

/* Streams: data sectors to sink (null: XA audio only, data dropped). */
void cd_stream(uint32_t lba, uint8_t mode, uint8_t file, uint8_t channel, const CdSink* sink);
/* A stream that plays on from lba: the drive seeks without stopping, in the
   mode and with the filter it has. */
void cd_restream(uint32_t lba);
void cd_set_filter(uint8_t file, uint8_t channel);
void cd_play_track(int track);
void cd_pause(void);
/* The sector the drive is at, from GetlocP; 0 when it did not answer. */
uint32_t cd_position(void);
/* Counts the drive's data-end reports (a CD audio track played out). */
int cd_data_ends(void);

#endif
