// Capture of code the plugin lacks: the RAM block around the called address,
// written as a capture file for the next build to recompile.
#pragma once

#include <cstdint>

// Writes the non-zero RAM pages around addr as a capture file into dir.
// 0 when the file was written, 1 otherwise.
int rt_capture_code(uint32_t addr, const char* dir);

// File name of the capture of the block at base with the given bytes, entered
// at addr: the entry and the block's content hash, so that two different blocks
// entered at one address keep separate files.
// Writes into out (cap bytes); 0 on success, 1 when the path does not fit.
int rt_capture_path(const char* dir, uint32_t addr, uint32_t base, const uint8_t* bytes, uint32_t len,
                    char* out, unsigned long cap);
