/*
 * Defines the guest memory arrays and keeps the CPU store pointer in step with the cache-isolate
 * bit; clearing memory leaves that pointer alone.
 */
#include "runtime/ram.h"

#include <cstring>

#include "common/mips_regs.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "console memory is stored in host order");

uint8_t g_ram[kRamSize + kAreaGuard];
uint8_t g_scratch[kScratchSize + kAreaGuard];
uint8_t* g_ram_store = g_ram;

void ram_reset() {
    std::memset(g_ram, 0, sizeof g_ram);
    std::memset(g_scratch, 0, sizeof g_scratch);
}

void ram_follow_status(uint32_t sr) { g_ram_store = (sr & kSrIsc) ? nullptr : g_ram; }
