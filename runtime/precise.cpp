// Precise vertices: a direct-mapped table from the RAM address of every SXY word
// the game stores from the GTE to the sub-pixel position computed beside it.
#include "runtime/precise.h"

#include <cstring>

#include "runtime/gte.h"
#include "runtime/gte_regs.h"
#include "runtime/ram.h"

namespace {

struct PreciseSlot {
    uint32_t tag;  // physical address | 1; 0 when empty
    uint32_t word;
    int32_t x;
    int32_t y;
    int32_t valid;
};

constexpr uint32_t kSlotCount = 8192;
constexpr uint32_t kPhysicalMask = 0x1FFFFFFC;

PreciseSlot s_slots[kSlotCount];

PreciseSlot& slot_of(uint32_t p) { return s_slots[(p >> 2) & (kSlotCount - 1)]; }

// The slot that describes this word at this address, or null. A slot outlives
// ordinary stores over its word; comparing the word rejects such stale ones.
const PreciseSlot* matching(uint32_t ram_address, uint32_t word) {
    uint32_t p = ram_address & kRamWordMask;
    const PreciseSlot& s = slot_of(p);
    return (s.tag == (p | 1) && s.word == word) ? &s : nullptr;
}

}  // namespace

void rt_swc2(CPUContext* ctx, uint32_t reg, uint32_t address) {
    reg &= 31;
    uint32_t value = gte_read_data(&ctx->gte, reg);
    mem_write32(address, value);
    if (reg < kGteSxy0 || reg > kGteSxyp) return;

    int k = reg == kGteSxyp ? 2 : static_cast<int>(reg - kGteSxy0);
    int32_t x = 0, y = 0;
    int valid = gte_precise_sxy(&ctx->gte, k, &x, &y);
    uint32_t p = address & kPhysicalMask;
    if (p > kRamMask) return;  // scratchpad, I/O and beyond are never drawn from
    slot_of(p) = PreciseSlot{p | 1, value, x, y, valid};
}

void rt_precise_reset() { std::memset(s_slots, 0, sizeof s_slots); }

int rt_precise_lookup(uint32_t ram_address, uint32_t word, int32_t* x16, int32_t* y16) {
    const PreciseSlot* s = matching(ram_address, word);
    if (!s || !s->valid) return 0;
    *x16 = s->x;
    *y16 = s->y;
    return 1;
}

int rt_vertex_from_gte(uint32_t ram_address, uint32_t word) { return matching(ram_address, word) ? 1 : 0; }
