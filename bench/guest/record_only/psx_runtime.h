/* The measurement of what the plugin boundary's memory accessors cost: the
   SDK's runtime header with the six accessors sent through the runtime's
   record for every address, as they were before the SDK answered main RAM and
   the scratchpad itself. A plugin built with it runs anywhere the SDK's does. */
#ifndef KELVARIN_BENCH_RECORD_ONLY_H
#define KELVARIN_BENCH_RECORD_ONLY_H

#define mem_read8 record_mem_read8
#define mem_read16 record_mem_read16
#define mem_read32 record_mem_read32
#define mem_write8 record_mem_write8
#define mem_write16 record_mem_write16
#define mem_write32 record_mem_write32
#include_next <psx_runtime.h>
#undef mem_read8
#undef mem_read16
#undef mem_read32
#undef mem_write8
#undef mem_write16
#undef mem_write32

/* The renaming above reached the record's fields as well. */
static inline uint8_t mem_read8(uint32_t a) { return kelvarin_api.record_mem_read8(a); }
static inline uint16_t mem_read16(uint32_t a) { return kelvarin_api.record_mem_read16(a); }
static inline uint32_t mem_read32(uint32_t a) { return kelvarin_api.record_mem_read32(a); }
static inline void mem_write8(uint32_t a, uint8_t v) { kelvarin_api.record_mem_write8(a, v); }
static inline void mem_write16(uint32_t a, uint16_t v) { kelvarin_api.record_mem_write16(a, v); }
static inline void mem_write32(uint32_t a, uint32_t v) { kelvarin_api.record_mem_write32(a, v); }

#endif
