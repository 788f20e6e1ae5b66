/* Sound: the sound processor with CD audio (XA and CD-DA from the drive) in
   the mix, and the sound effects of SOUNDS.BIN in its RAM. SOUNDS.BIN is
   "KOSB", the count, then per sound its offset, byte size and pitch register
   value (u32 each); the sounds are ADPCM blocks at 16-byte aligned offsets. */
#ifndef ORRERY_SND_H
#define ORRERY_SND_H

#include "guest.h"

#define SFX_CHIME 0
#define SFX_BLIP 1
#define SFX_COUNT 2

void snd_init(void);
/* SOUNDS.BIN into sound RAM; the count of sounds. */
int snd_load(const uint8_t* bank, uint32_t size);
void snd_play(int sound);

#endif
