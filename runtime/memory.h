// The console's memory map: main RAM (2 MiB, mirrored), the scratchpad, the I/O
// area and the BIOS ROM area, as the recompiled code's loads and stores see them
// (mem_read8 ... mem_write32, declared with the plugin contract).
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/ram.h"
#include "sdk/include/psx_runtime.h"

// Zeroes RAM and scratchpad, then resets every device through io_reset.
void mem_reset();

// The memory map follows the status register: while it isolates the cache,
// CPU stores to RAM land nowhere, on this path and on the plugin's. Called
// wherever the status register of the installed context changes.
void mem_follow_status(uint32_t sr);
// Where CPU stores to RAM land: g_ram, or null while the cache is isolated.
// The plugin reads it through its record; DMA does not look at it.
uint8_t* const* mem_ram_write();

// Copies a PS-X EXE into memory and sets pc, gp, sp and fp of ctx.
// 0 loaded, 1 not a PS-X EXE, 2 text truncated.
int mem_load_exe(const uint8_t* file, size_t len, CPUContext* ctx);
