// The BIOS services: the console has no BIOS image, so calls to the vectors
// 0xA0, 0xB0 and 0xC0 are answered natively, on game memory through the memory
// map. Arguments come from a0-a3 (and the stack), results go to v0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sdk/include/psx_runtime.h"

// vector is the physical call address 0xA0, 0xB0 or 0xC0; the function number is
// the low byte of t1. Every call starts with a safe point.
void rt_bios_call(CPUContext* ctx, uint32_t vector);

// The A0 services; bios_libc_a0 answers 1 when fn is one of its own, else 0.
void bios_a0(CPUContext* ctx, uint32_t fn);
int bios_libc_a0(CPUContext* ctx, uint32_t fn);

// The heap in game memory (A0:33 onwards): data address of a new block, 0 on
// failure; a free of an address outside the heap is ignored.
uint32_t heap_alloc(uint32_t n);
void heap_free(uint32_t p);

// Seed 1, no heap; called by the console's reset.
void bios_libc_reset();

// The formatted print of A0:3F: the format at a0, arguments a1-a3 and then the
// stack. Stores at most cap - 1 characters and a terminator into out; answers
// the length of the whole text.
size_t rt_bios_format(CPUContext* ctx, char* out, size_t cap);

// Console output of the BIOS services (standard output).
constexpr size_t kBiosPrintBuffer = 1024;

// The C-library services' record; the console holds it.
struct LibcState {
    uint32_t rand = 1;
    uint32_t heap_start;  // the first block's header; 0 = no heap
    uint32_t heap_end;
};
extern LibcState& g_libc;
