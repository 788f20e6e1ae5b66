// Precise vertices: the sub-pixel position the GTE computed for every SXY word
// the game stores from it into main RAM, looked up again when the GPU decodes a
// vertex word.
#include "runtime/precise.h"

#include <cstring>

#include "runtime/gte.h"
#include "runtime/gte_regs.h"
#include "runtime/ram.h"

namespace {

constexpr uint32_t kPhysicalMask = 0x1FFFFFFC;

constexpr uint32_t kStored = 1;
constexpr uint32_t kValid = 2;
constexpr uint32_t kWordEntries = kPreciseWordEntries;
constexpr uint32_t kWordProbes = 4;

using PreciseSlot = PreciseVertexSlot;
using WordEntry = PreciseWordEntry;

uint32_t word_home(uint32_t word) { return (word * 0x9E3779B1u) >> 16; }

const WordEntry* find_word(uint32_t word) {
    const uint32_t home = word_home(word);
    for (uint32_t i = 0; i < kWordProbes; ++i) {
        const WordEntry& e = g_precise.words[(home + i) & (kWordEntries - 1)];
        if (e.stamp != 0 && e.word == word) return &e;
    }
    return nullptr;
}

void note_word(uint32_t word, int32_t x, int32_t y) {
    const uint32_t home = word_home(word);
    WordEntry* oldest = nullptr;
    for (uint32_t i = 0; i < kWordProbes; ++i) {
        WordEntry& e = g_precise.words[(home + i) & (kWordEntries - 1)];
        if (e.stamp != 0 && e.word == word) {
            oldest = &e;
            break;
        }
        if (!oldest || e.stamp < oldest->stamp) oldest = &e;
    }
    // The stamp restarts from 1 after 2^32 stores; entries then look older
    // than they are, which only changes which one gives way.
    if (++g_precise.stamp == 0) g_precise.stamp = 1;
    *oldest = WordEntry{word, x, y, g_precise.stamp};
}

const PreciseSlot& slot_of(uint32_t ram_address) { return g_precise.slots[(ram_address & kRamWordMask) >> 2]; }

// Whether the GTE stored this very word at this address (a slot outlives
// ordinary stores over its word; comparing the word rejects such stale ones).
bool stored_here(const PreciseSlot& s, uint32_t word) { return (s.state & kStored) && s.word == word; }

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
    g_precise.slots[p >> 2] = PreciseSlot{value, x, y, valid ? kStored | kValid : kStored};
    if (valid) note_word(value, x, y);
}

void rt_precise_reset() { std::memset(&g_precise, 0, sizeof g_precise); }

int rt_precise_lookup(uint32_t ram_address, uint32_t word, int32_t* x16, int32_t* y16) {
    const PreciseSlot& s = slot_of(ram_address);
    const bool here = stored_here(s, word);
    // A word the GTE could not place (clamped, overflowed) keeps its whole pixels.
    if (here && !(s.state & kValid)) return 0;
    if (const WordEntry* e = find_word(word)) {
        *x16 = e->x;
        *y16 = e->y;
        return 1;
    }
    if (!here) return 0;
    *x16 = s.x;
    *y16 = s.y;
    return 1;
}

int rt_vertex_from_gte(uint32_t ram_address, uint32_t word) { return stored_here(slot_of(ram_address), word) ? 1 : 0; }
