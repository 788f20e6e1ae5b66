// The Vulkan backend's draw pipeline: one pipeline per draw kind of the batch
// (the same shaders, specialised), fed from the batch's vertex array in mapped
// memory, drawing into the scaled VRAM image while reading textures and CLUTs
// from the sample copy, and destinations where they are drawn.
#pragma once

#include <cstdint>

#include "gpu/vk_record.h"

// Vertices the vertex buffer holds: 2,097,120 bytes of HwVertex.
constexpr uint32_t kVkdVertexCapacity = 65535;

// Set, pipeline layout, pipeline, vertex buffer and the batch on it; 0 or -1
// (then call vkd_destroy).
int vkd_create(VulkanRenderer* r);
// Waits for the device and frees what exists; safe on a partly built record.
void vkd_destroy(VulkanRenderer* r);

// The GpuRenderer primitive operations: queued on the record's batch.
void vkd_triangle(void* ctx, const GpuDrawState* state, const GpuVertex* v);
void vkd_rect(void* ctx, const GpuDrawState* state, int x, int y, int w, int h, const GpuVertex* v);
void vkd_line(void* ctx, const GpuDrawState* state, const GpuVertex* v);

// The batch's draw callback: count vertices of one draw kind from first,
// scissored to key (VRAM pixels), in the target pass.
void vkd_draw(void* ctx, uint32_t first, uint32_t count, const HwRect* key, uint32_t kind);

// The batch's copy callback: rectangles of target copied to sample, same place.
void vkd_copy_to_sample(void* r, const HwRect* rects, int n);
// The batch's flush callback: vkr_flush.
void vkd_flush(void* r);
// The batch's level barrier: what the target pass drew so far, visible to the
// destination reads that follow.
void vkd_pixel_barrier(void* r);
