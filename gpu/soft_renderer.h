// The software rasteriser: the CPU drawing backend, which draws triangles,
// rectangles and lines straight into video memory at the console's resolution.
#pragma once

#include <cstdint>

#include "gpu/gpu_state.h"

// Offsets added to 8-bit colour channels before they drop to 5 bits, by pixel
// position: row y & 3, column x & 3.
constexpr int8_t kDither[4][4] = {
#include "gpu/dither_table.inc"
};

// The backend record: the operation header, then the video memory it draws into.
// Fill, copy, write and sync_read stay null: the GPU core applies those to video
// memory itself and there is no second copy to keep in step.
struct SoftRenderer {
    GpuRenderer header;
    uint16_t* vram;  // 1024x512 words, row-major
};

// A new record with ctx pointing at itself; null when out of memory. It lives
// until the process ends.
GpuRenderer* soft_renderer_create(uint16_t* vram);

// v: three vertices in 1/16 pixel.
void soft_triangle(void* ctx, const GpuDrawState* state, const GpuVertex* v);
// x, y the top-left pixel, w x h whole pixels; v gives the colour and the texture
// coordinate of the top-left pixel.
void soft_rect(void* ctx, const GpuDrawState* state, int x, int y, int w, int h, const GpuVertex* v);
// v: the two end points in 1/16 pixel.
void soft_line(void* ctx, const GpuDrawState* state, const GpuVertex* v);
