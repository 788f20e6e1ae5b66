// Capture of code the plugin lacks: the RAM block around the called address,
// written as a capture file for the next build to recompile.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes the non-zero RAM pages around addr as a capture file into dir.
// 0 when the file was written, 1 otherwise (1, not the runtime's -1, as the
// capture's callers have always had it). When there was a block to capture
// but it could not be written, why (may be null) receives where and why
// ("cannot write DIR/ovl_....bin: No space left on device"); it is left empty
// when there was nothing to capture (not RAM, a page of zeros).
int rt_capture_code(uint32_t addr, const char* dir, char* why = nullptr, size_t why_size = 0);

// File name of the capture of the block at base with the given bytes, entered
// at addr: the entry and the block's content hash, so that two different blocks
// entered at one address keep separate files.
// Writes into out (cap bytes); 0 on success, -1 when the path does not fit.
int capture_path(const char* dir, uint32_t addr, uint32_t base, const uint8_t* bytes, uint32_t len, char* out,
                 unsigned long cap);
