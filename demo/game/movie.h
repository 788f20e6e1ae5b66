/* The intro movie: INTRO.STR interleaves XA audio sectors (file 1, channel 1,
   played by the drive straight into the sound processor) with video sectors
   (file 1, channel 0). A video sector is a 32-byte header and 2016 bytes of one
   frame's movie-decoder input:

     +0  u16 0x0160, u16 0x8001    +4  u16 chunk, u16 chunks in the frame
     +8  u32 frame number          +12 u32 bytes of decoder input in the frame
     +16 u16 width, u16 height     +20 u32 frames in the movie

   A frame's input is the decode command word and its data, a whole number of
   32-word blocks. */
#ifndef ORRERY_MOVIE_H
#define ORRERY_MOVIE_H

#include "cd.h"

/* MDEC.TBL: the quantisation table command and its 32 words, then the scale
   table command and its 32 words. */
void movie_set_tables(const uint32_t* tables);
/* Starts the movie's stream. */
void movie_start(const CdFile* file);
/* Between gfx_begin and gfx_end: decodes the newest whole frame when one came
   and draws the picture. 0 once the movie is over (its last frame shown, or the
   stream stopped). */
int movie_frame(void);
void movie_stop(void);
/* The frame on the screen (-1 before the first), the movie's frame count and
   the frames decoded so far. */
int movie_shown(void);
int movie_length(void);
int movie_decoded(void);

#endif
