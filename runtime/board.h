// The board: every device of the console listed once, in one table, with its
// address range in the I/O area (0x1F801000-0x1F802FFF), its register access,
// its reset, its console step and vertical-blank work, its DMA ports and its
// interrupt line. The memory map hands the I/O area to board_read and
// board_write; the console step runs board_step; the console's reset runs
// board_reset. A new device is its own module plus one row of the table.
#pragma once

#include <cstdint>

#include "runtime/ram.h"

constexpr uint32_t kIoBase = 0x1F801000;
constexpr uint32_t kIoSize = 0x2000;

// phys is the physical address, n the access width in bytes (1, 2 or 4). A
// register no device answers is kept in a shadow, after one message.
uint32_t board_read(uint32_t phys, int n);
void board_write(uint32_t phys, uint32_t value, int n);

// Every device back to its power-on state, in the table's order, with its DMA
// ports and the drive's audio connected again; the shadow cleared.
void board_reset();
// One console step: counter 0 takes the display's dot clock, console time
// moves on, and the devices with a step update, in the table's order.
void board_step();
// The vertical blank's work of the devices that have some, in the table's order.
void board_vblank();

// The board's record; the console holds it. Shadow of the whole I/O area,
// indexed by address minus kIoBase: storage for the memory-control registers
// and for every register no device answers.
struct BoardState {
    uint8_t shadow[kIoSize + kAreaGuard];
};
extern BoardState& g_board;
