// The BIOS services: the console has no BIOS image, so calls to the vectors
// 0xA0, 0xB0 and 0xC0 are answered natively.
#pragma once

#include <cstdint>

#include "runtime/cpu_context.h"

// vector is the physical call address 0xA0, 0xB0 or 0xC0; the function number is
// the low byte of t1.
void rt_bios_call(CPUContext* ctx, uint32_t vector);
