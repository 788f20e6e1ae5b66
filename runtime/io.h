// The I/O bus: routes register accesses in 0x1F801000-0x1F802FFF to the device
// modules and keeps a shadow for the registers no device answers.
#pragma once

#include <cstdint>

constexpr uint32_t kIoBase = 0x1F801000;
constexpr uint32_t kIoSize = 0x2000;

// Zeroes the shadow and resets every device.
void io_reset();
// phys is the physical address, n the access width in bytes (1, 2 or 4).
uint32_t io_read(uint32_t phys, int n);
void io_write(uint32_t phys, uint32_t value, int n);
