// The console's memory map: main RAM (2 MiB, mirrored), the scratchpad, the I/O
// area and the BIOS ROM area, as the recompiled code's loads and stores see them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/cpu_context.h"

constexpr uint32_t kRamSize = 0x200000;
constexpr uint32_t kRamMask = kRamSize - 1;
constexpr uint32_t kScratchSize = 0x400;
// A misaligned halfword or word in the last three bytes of an area spills into
// these spare bytes instead of past the host array.
constexpr uint32_t kAreaGuard = 4;

extern uint8_t g_ram[kRamSize + kAreaGuard];
extern uint8_t g_scratch[kScratchSize + kAreaGuard];

// Plugin-table entry points: every load and store of the game, little-endian,
// with no alignment check.
uint8_t mem_read8(uint32_t addr);
uint16_t mem_read16(uint32_t addr);
uint32_t mem_read32(uint32_t addr);
void mem_write8(uint32_t addr, uint8_t value);
void mem_write16(uint32_t addr, uint16_t value);
void mem_write32(uint32_t addr, uint32_t value);

// Start of main RAM, for DMA and code capture (offsets below kRamSize).
uint8_t* mem_ram();

// Zeroes RAM and scratchpad, then resets every device through io_reset.
void mem_reset();

// Copies a PS-X EXE into memory and sets pc, gp, sp and fp of ctx.
// 0 loaded, 1 not a PS-X EXE, 2 text truncated.
int mem_load_exe(const uint8_t* file, size_t len, CPUContext* ctx);
