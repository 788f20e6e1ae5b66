/* The measurement of what the plugin boundary's memory accessors cost: the
   SDK's runtime header with the six RAM accessors answered inside the plugin,
   straight from the runtime's RAM, whenever the address is in main RAM (other
   addresses still go through the record). Only the benchmark's host, which
   fills kelvarin_bench_ram, can load a plugin built with it. */
#ifndef KELVARIN_BENCH_INLINE_RAM_H
#define KELVARIN_BENCH_INLINE_RAM_H

#define mem_read8 sdk_mem_read8
#define mem_read16 sdk_mem_read16
#define mem_read32 sdk_mem_read32
#define mem_write8 sdk_mem_write8
#define mem_write16 sdk_mem_write16
#define mem_write32 sdk_mem_write32
#include_next <psx_runtime.h>
#undef mem_read8
#undef mem_read16
#undef mem_read32
#undef mem_write8
#undef mem_write16
#undef mem_write32

#pragma GCC visibility push(default)
extern uint8_t* kelvarin_bench_ram;
#pragma GCC visibility pop

/* Bits 23-28 all zero: main RAM, 2 MiB mirrored (as the runtime's memory map). */
#define BENCH_IN_RAM(a) (((a) & 0x1F800000u) == 0)
#define BENCH_AT(a) (kelvarin_bench_ram + ((a) & 0x1FFFFFu))

static inline uint8_t mem_read8(uint32_t a) { return BENCH_IN_RAM(a) ? *BENCH_AT(a) : sdk_mem_read8(a); }
static inline uint16_t mem_read16(uint32_t a) {
    uint16_t v;
    if (!BENCH_IN_RAM(a)) return sdk_mem_read16(a);
    __builtin_memcpy(&v, BENCH_AT(a), 2);
    return v;
}
static inline uint32_t mem_read32(uint32_t a) {
    uint32_t v;
    if (!BENCH_IN_RAM(a)) return sdk_mem_read32(a);
    __builtin_memcpy(&v, BENCH_AT(a), 4);
    return v;
}
static inline void mem_write8(uint32_t a, uint8_t v) {
    if (BENCH_IN_RAM(a)) *BENCH_AT(a) = v;
    else sdk_mem_write8(a, v);
}
static inline void mem_write16(uint32_t a, uint16_t v) {
    if (BENCH_IN_RAM(a)) __builtin_memcpy(BENCH_AT(a), &v, 2);
    else sdk_mem_write16(a, v);
}
static inline void mem_write32(uint32_t a, uint32_t v) {
    if (BENCH_IN_RAM(a)) __builtin_memcpy(BENCH_AT(a), &v, 4);
    else sdk_mem_write32(a, v);
}

#endif
