// Transfers through a register: calls into game code by address, BIOS vectors,
// and capture of code the plugin lacks.
#pragma once

#include <cstdint>

#include "runtime/cpu_context.h"

// Status of the game process after it captured new code: rebuild and restart.
constexpr int kExitCaptured = 75;

// Calls the game code at addr (a BIOS vector, or a recompiled function). Code
// the plugin lacks is captured and ends the process.
void rt_call_indirect(CPUContext* ctx, uint32_t addr);
// A jump through a register out of the current function: the function at addr
// runs when known; otherwise the jump counts as a return.
void rt_jr_external(CPUContext* ctx, uint32_t addr);

// Writes the non-zero RAM pages around addr as a capture file into dir.
// 0 when the file was written, 1 otherwise.
int rt_capture_code(uint32_t addr, const char* dir);

// File name of the capture of the block at base with the given bytes, entered
// at addr: the entry and the block's content hash, so that two different blocks
// entered at one address keep separate files.
// Writes into out (cap bytes); 0 on success, 1 when the path does not fit.
int rt_capture_path(const char* dir, uint32_t addr, uint32_t base, const uint8_t* bytes, uint32_t len,
                    char* out, unsigned long cap);
