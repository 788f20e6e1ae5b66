// The console's memory map: main RAM (2 MiB, mirrored), the scratchpad, the I/O
// area and the BIOS ROM area, as the recompiled code's loads and stores see them
// (mem_read8 ... mem_write32, declared with the plugin contract).
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/ram.h"
#include "sdk/include/psx_runtime.h"

// The console switched on: RAM, scratchpad, console time, the BIOS's records
// and every device of the board back to their start, the devices' lines and
// ports connected. The disc, the cards, the pads' reports, the precise-vertex
// table, the context, the frame hook, the speed factor, the GPU's backend and
// the settings stay. Defined with the console record (console.cpp).
void mem_reset();

// Copies a PS-X EXE into memory and sets pc, gp, sp and fp of ctx.
// 0 loaded, 1 not a PS-X EXE, 2 text truncated: a code for the caller's message,
// not the runtime's -1.
int mem_load_exe(const uint8_t* file, size_t len, CPUContext* ctx);
