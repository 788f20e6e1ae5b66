// The console's address space as every part that folds addresses sees it: main
// RAM (2 MiB) in the segments 0x00000000, 0x80000000 and 0xA0000000, each with
// its mirrors up to 8 MiB.
#pragma once

#include <cstdint>

constexpr uint32_t kRamSize = 0x200000;
constexpr uint32_t kRamMask = kRamSize - 1;
// Bits 23-28 of an address are all zero in every segment and mirror of RAM.
constexpr uint32_t kRamSegmentMask = 0x1F800000;
constexpr uint32_t kPhysMask = 0x1FFFFFFF;
constexpr uint32_t kKseg0 = 0x80000000;

inline bool is_ram_address(uint32_t addr) { return (addr & kRamSegmentMask) == 0; }

// A RAM address in its 0x80000000 form, where recompiled functions and captured
// blocks live; any other address unchanged.
inline uint32_t fold_ram_address(uint32_t addr) { return is_ram_address(addr) ? kKseg0 | (addr & kRamMask) : addr; }
