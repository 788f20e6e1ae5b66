// The GP0 decoder: every word of the drawing port, from the CPU or from DMA
// channel 2, assembled into packets, transfers and primitives.
#pragma once

#include <cstdint>

// The decoder's two questions about a vertex word read from RAM at ram_addr.
// The first answers non-zero with the sub-pixel position the geometry
// coprocessor computed for the word (1/16 pixel, drawing offset not included);
// the second answers non-zero when the word was stored from the coprocessor.
using PreciseLookupFunc = int (*)(uint32_t ram_addr, uint32_t word, int32_t* x16, int32_t* y16);
using VertexFromGteFunc = int (*)(uint32_t ram_addr, uint32_t word);

// One GP0 word; ram_addr is where DMA fetched it (masked to 0x1FFFFC), or
// 0xFFFFFFFF for a word the CPU wrote.
void gpu_gp0_word(uint32_t word, uint32_t ram_addr);
// The next two pixels of the pending VRAM-to-CPU transfer, low half first; 0 when
// none is pending.
uint32_t gpu_gp0_read();
// Abandons the packet being assembled, an open polyline and both transfers.
void gpu_gp0_reset();
// During a backend's write of a CPU-to-VRAM transfer made under the check-mask
// rule: the transfer's own words (with the set-mask rule), row by row over its
// rectangle, including those the rule kept out of g_vram; null otherwise. A
// backend with a picture finer than g_vram applies the rule itself with them.
const uint16_t* gpu_upload_words();

// Null switches the precise lookup off.
void gpu_set_precise_lookup(PreciseLookupFunc fn);
// Non-null switches the widescreen squeeze of 2-D vertices on; fn tells which
// vertices came from the geometry coprocessor and keep their place.
void gpu_set_widescreen_2d(VertexFromGteFunc fn);
