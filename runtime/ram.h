// Guest RAM and the scratchpad as host arrays, apart from the address decode:
// devices that move words (DMA and the devices behind it) reach RAM here
// without the memory map. Nothing here logs or calls out.
#pragma once

#include <cstdint>

#include "common/le.h"
#include "common/psx_memory_map.h"

constexpr uint32_t kScratchBase = 0x1F800000;
constexpr uint32_t kScratchSize = 0x400;
// A misaligned halfword or word in the last three bytes of an area spills into
// these spare bytes instead of past the host array.
constexpr uint32_t kAreaGuard = 4;
// A word offset in RAM: any address from a device register folds into it.
constexpr uint32_t kRamWordMask = kRamMask & ~3u;

extern uint8_t g_ram[kRamSize + kAreaGuard];
extern uint8_t g_scratch[kScratchSize + kAreaGuard];

// The aligned RAM word at addr (any segment or mirror; the low bits of the
// address and everything above 2 MiB are dropped).
inline uint32_t ram_read32(uint32_t addr) { return le_read32(g_ram + (addr & kRamWordMask)); }
inline void ram_write32(uint32_t addr, uint32_t value) { le_write32(g_ram + (addr & kRamWordMask), value); }

// Zeroes RAM and the scratchpad.
void ram_reset();

// Where CPU stores to RAM land: g_ram, or null while the status register
// isolates the cache, on the memory map's path and on the plugin's (which reads
// it through its record); DMA does not look at it. It follows the status
// register of the installed context, a CPU state that a console reset leaves
// alone: ram_follow_status is called wherever that register changes.
extern uint8_t* g_ram_store;
void ram_follow_status(uint32_t sr);
