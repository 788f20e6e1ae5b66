// The sound processor: 24 ADPCM voices playing from a private 512 KiB sound
// RAM, a reverb unit working in that RAM, and the CD audio input (whole raw
// sectors from the CD-ROM drive: CD-DA while it plays, XA-ADPCM while it reads
// interleaved audio). Registers at 0x1F801C00-0x1F801FFF as halfwords, DMA
// channel 4, interrupt 9. One stereo frame is mixed every 768 cycles (44100 Hz)
// into an output ring the frame hook drains.
//
// This is the unit as the bus sees it; the voices (spu_voice.h), the reverb
// (spu_reverb.h) and the CD input (spu_cd.h) are its parts, over the record
// of spu_state.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/spu_cd.h"
#include "runtime/spu_state.h"
#include "runtime/spu_voice.h"

// Clears everything: sound RAM, voices, registers, rings, the CD input.
void spu_reset();
// Mixes every output frame due up to the current cycle.
void spu_update();
// Register access; the offset is addr & 0x3FE.
uint16_t spu_read16(uint32_t addr);
void spu_write16(uint32_t addr, uint16_t value);
// DMA channel 4: one word into or out of sound RAM at the transfer pointer.
void spu_dma_write(uint32_t word);
uint32_t spu_dma_read();
// Moves up to frames stereo frames out of the output ring, oldest first.
size_t rt_audio_read(int16_t* out, size_t frames);

// The little-endian halfword of sound RAM at addr & 0x7FFFE.
uint16_t spu_ram_read16(uint32_t addr);
