// The CD-ROM drive as the game sees it: four byte ports at 0x1F801800-03 with
// register banks, commands answered by timed responses on interrupt line 2,
// sectors read at single or double speed into a data FIFO that the game drains
// by byte reads or DMA channel 3, XA audio and CD-DA handed to the audio sink
// it is connected to. The disc behind it is read through the flat disc
// interface.
#pragma once

#include <cstdint>

#include "disc/disc_c.h"
#include "runtime/cd_audio.h"

constexpr uint32_t kCdromFirst = 0x1F801800;
constexpr uint32_t kCdromPorts = 4;

// Puts the disc (null: none) in and resets the drive; the motor runs exactly
// when there is a disc. The drive does not own the disc.
void cdrom_insert(PsxDisc* disc);
// Where CD audio and XA sectors go from now on (null: nowhere); copied, and
// kept by a reset as the disc is.
void cdrom_connect_audio(const CdAudioSink* sink);
// Each command on standard error as it arrives ("[cd] cmd ..."); off at start.
void cdrom_set_trace(bool on);
// The drive idle, the disc and the connections kept.
void cdrom_reset();
// One console step's work: the next due response, or the next sector.
void cdrom_update();
// port is 0-3 (address - kCdromFirst); the byte value.
int cdrom_read(int port);
void cdrom_write(uint32_t port, uint32_t value);
// The next four bytes of the data FIFO, the first in bits 0-7, for DMA.
uint32_t cdrom_data_word();
