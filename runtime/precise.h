// Precise vertices: the sub-pixel position the GTE computed for every SXY word the
// game stores into main RAM, looked up again when the GPU decodes that word.
#pragma once

#include <cstdint>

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
