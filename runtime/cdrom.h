// The CD-ROM drive as the game sees it: four byte ports at 0x1F801800-03 with
// register banks, commands answered by timed responses on interrupt line 2,
// sectors read at single or double speed into a data FIFO that the game drains
// by byte reads or DMA channel 3, XA audio and CD-DA handed to the audio sink
// it is connected to. The disc behind it is read through the flat disc
// interface.
#pragma once

#include <cstdint>

#include "common/cd_sector.h"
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

constexpr int kCdromFifoSize = 16;
constexpr int kCdromQueueSize = 8;
constexpr int kCdromResponseBytes = 15;
constexpr int kCdromHeaderBytes = 8;  // header and the first subheader copy
constexpr uint8_t kCdromIrqBits = 0x1F;

struct CdromResponse {
    uint64_t due;
    uint8_t int_type;
    uint8_t bytes[kCdromResponseBytes];
    int32_t length;
};

// What a reset clears.
struct CdromDrive {
    uint32_t index = 0;
    uint8_t ienable = kCdromIrqBits;
    uint8_t iflag = 0;
    uint8_t mode = 0;
    uint8_t param[kCdromFifoSize] = {};
    int32_t param_n = 0;
    uint8_t resp[kCdromFifoSize] = {};
    int32_t resp_n = 0;
    int32_t resp_pos = 0;
    uint8_t data[kRawSectorSize] = {};
    int32_t data_n = 0;
    int32_t data_pos = 0;
    uint8_t sector[kRawSectorSize] = {};
    int32_t sector_valid = 0;
    uint8_t header[kCdromHeaderBytes] = {};
    int32_t header_valid = 0;
    uint32_t pos = 0;
    uint32_t setloc = 0;
    int32_t setloc_pending = 0;
    int32_t motor = 0;
    int32_t reading = 0;
    int32_t playing = 0;
    int32_t busy = 0;
    uint8_t filter_file = 0;
    uint8_t filter_chan = 0;
    int32_t muted = 0;
    int32_t xa_muted = 0;
    uint8_t vol_pending[4] = {0x80, 0x00, 0x00, 0x80};
    uint64_t next_sector = 0;
    uint32_t play_count = 0;
    // End of the track of the sector played last: auto-pause stops there.
    uint32_t play_end = 0;
    CdromResponse q[kCdromQueueSize] = {};
    int32_t qn = 0;
};

// The drive's record; the console holds it. The medium and the connections
// are not the drive's state: a reset keeps them.
struct CdromState {
    PsxDisc* disc = nullptr;
    CdAudioSink audio = {};
    bool trace = false;
    CdromDrive drive;
};
extern CdromState& g_cdrom;
