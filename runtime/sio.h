// The controller and memory-card port (serial port 0, 0x1F801040-0x1F80104F):
// two slots, each with a controller and a memory card, reached by exchanging
// single bytes while a slot is selected. The game runner reports the pads every
// frame; the cards are 128 KiB images held in memory, each backed by its file.
// Also the BIOS pad services, which read the same pad records.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/memcard.h"

#include "sdk/include/psx_runtime.h"

constexpr uint32_t kSioFirst = 0x1F801040;
constexpr uint32_t kSioLast = 0x1F80104F;

// One controller as the frame hook reports it.
struct PadReport {
    int32_t connected;
    uint16_t buttons;  // common/pad_buttons.h, 1 = pressed
    uint8_t axes[4];   // right x, right y, left x, left y; 0x80 is the centre
    uint16_t reserved;
};

// The port's record per slot: the last report, then the modes the pad protocol
// switches (a disconnected report clears them).
struct PadState {
    int32_t connected;
    uint16_t buttons;
    uint8_t axes[4];
    uint16_t reserved;
    int32_t analog_mode;  // answers as an analog pad, ID 0x73
    int32_t config_mode;  // in configuration mode, ID 0xF3
};

// Slot 0 or 1 (others are ignored).
void rt_set_pad(int slot, const PadReport* report);
// Inserts the card file at path into slot 0 or 1, or takes the card out (path
// null). 0 on success; -1 with the slot left empty.
int rt_memcard_attach(int slot, const char* path);

// The port's traffic on standard output ("[pad] ..."); off at start.
void sio_set_trace(bool on);

// The port back to idle, no BIOS pad buffers; pads and cards stay.
void sio_reset();
// Acknowledges that have come due, and the cards' sync once the game stopped
// writing; every console step.
void sio_update();
// offset = address & 0xF; width 1, 2 or 4.
uint32_t sio_read(uint32_t address, int width);
void sio_write(uint32_t address, uint32_t value, int width);
// The BIOS pad buffers, at every vertical blank.
void sio_vblank();
// The BIOS pad services: B0 12-16 and 5B; non-zero when fn is theirs.
int sio_bios_b0(CPUContext* ctx, uint32_t fn);

// Both cards out, their files synced and closed.
void sio_release_cards();
// Syncs both cards' files to disk now; the end of the run does it too.
void sio_sync_cards();
// The same from a signal handler, for a process about to be ended by a signal.
void sio_sync_cards_at_once();

constexpr int32_t kSioDeviceNone = 0;

struct SioPortState {
    uint8_t rx = 0xFF;
    int32_t rx_full = 0;
    int32_t stat_ack = 0;
    int32_t stat_irq = 0;
    int32_t ack_pending = 0;
    uint64_t ack_due = 0;
    uint64_t ack_drop = 0;  // when status bit 7 drops again
    int32_t ack_seen = 0;   // the game read the status since it rose
    uint16_t mode = 0;
    uint16_t ctrl = 0;
    uint16_t baud = 0;
    int32_t device = kSioDeviceNone;
    int32_t step = 0;
    uint8_t cmd = 0;
    uint8_t reply[8] = {};
    int32_t reply_n = 0;
    uint16_t sector = 0;
    uint8_t prev = 0;  // a write's byte to echo next; after its checksum, whether that matched
    uint8_t sum = 0;
    uint8_t end = 0;  // a write's end byte, once decided
    uint8_t buf[kCardFrameBytes] = {};
    // The BIOS pad services.
    uint32_t bios_buf[2] = {};
    uint32_t bios_active = 0;
    uint32_t old_dest = 0;
    // The trace shows a register read only when it differs from the last one.
    int32_t traced_offset = -1;
    uint32_t traced_value = 0;
};

struct SioCard {
    std::unique_ptr<uint8_t[]> image;  // null: no card
    uint8_t flag = 0;
    CardFile file;
    uint64_t sync_due = 0;
};

// The port's record; the console holds it.
struct SioState {
    SioPortState port;  // the part reset clears
    PadState pads[2] = {};
    SioCard cards[2];
    bool trace = false;  // the port's traffic on standard output
};
extern SioState& g_sio;
