// Precise vertices: the sub-pixel position the GTE computed for every SXY word the
// game stores into main RAM, looked up again when the GPU decodes that word.
#pragma once

#include <cstdint>

#include "common/psx_memory_map.h"

// SWC2 arrives at rt_swc2 (declared with the plugin contract): it stores the
// data register through mem_write32 and, for SXY0-SXY2 and SXYP stored into main
// RAM, records the word with its precise position.
#include "sdk/include/psx_runtime.h"

// Empties the table; the game runner calls it before the game starts.
void rt_precise_reset();

// The GPU's two questions about a vertex word it read from RAM at ram_address.
// rt_precise_lookup answers 1 with the position in 1/16 pixel (screen offset
// included, drawing offset not) of the word's latest store from the GTE with a
// valid position, wherever it was stored (every polygon that uses a vertex
// word gets one position for it), unless the GTE stored this word at this
// address without one; rt_vertex_from_gte answers 1 when the GTE stored this
// word at this address at all.
int rt_precise_lookup(uint32_t ram_address, uint32_t word, int32_t* x16, int32_t* y16);
int rt_vertex_from_gte(uint32_t ram_address, uint32_t word);

// One slot per word of main RAM: which SXY word the GTE last stored there. A
// table smaller than RAM made words that shared a slot lose their position to
// one another, and a polygon then met its neighbour at another point.
struct PreciseVertexSlot {
    uint32_t word;
    int32_t x;
    int32_t y;
    uint32_t state;  // stored, and whether x and y hold a position
};

// The position of every SXY word by its value, from its latest store: polygons
// that share a vertex word must share its position, also where a packet holds a
// copy of the word made by a plain store, whose address the slots never saw.
// Open addressing over a few neighbours; the oldest entry of them gives way.
struct PreciseWordEntry {
    uint32_t word;
    int32_t x;
    int32_t y;
    uint32_t stamp;  // 0 empty, else the store that wrote it
};
constexpr uint32_t kPreciseWordEntries = 1u << 16;

// The table's record; the console holds it.
struct PreciseState {
    PreciseVertexSlot slots[kRamSize / 4];
    PreciseWordEntry words[kPreciseWordEntries];
    uint32_t stamp;
};
extern PreciseState& g_precise;
