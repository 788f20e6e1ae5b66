// The Vulkan renderer: made over g_vram at a scale, named, destroyed. Unlike
// the rest of the backend, which answers 0 or -1, its maker answers the
// renderer or null, and the question about the device 1, 0 or -1.
#pragma once

#include <cstddef>

#include "gpu/vk_record.h"

// The Vulkan renderer at scale 1-8 over vram (g_vram): the GpuRenderer header
// with all seven operations, or null when the scale is out of range, vram is
// null, memory runs out, no usable device exists, the device cannot hold
// images of scale * 1024 x scale * 512, or any creation step fails. Prints
// nothing.
GpuRenderer* vk_renderer_create(uint16_t* vram, int scale, int true_colour);
// The device the renderer would choose, asked without making a renderer: 1
// when it is a CPU implementation (then no better device exists), 0 when it is
// not, -1 when there is none; its name into name (size bytes) either way but
// the last. The device asked is kept until the process ends.
int vk_renderer_device_is_cpu(char* name, size_t size);
// The chosen device's name, valid while the renderer lives.
const char* vk_renderer_device_name(GpuRenderer* renderer);
// Flushes, then frees everything; nothing for null.
void vk_renderer_destroy(GpuRenderer* renderer);

// A rectangle of the drawn picture in scaled pixels as RGB24 rows, converted
// on the device in the frame's submit and read where the device left it:
// valid until the next read-back or the renderer's end. Null for an empty or
// out-of-range rectangle, one whose buffer cannot be had, or a failed submit.
const uint8_t* vk_renderer_picture_rgb(GpuRenderer* renderer, int x, int y, int w, int h);
// The same as RGBA8 rows (alpha 255 for a set mask bit) or as RGB24 rows,
// copied to out; 0, or -1 where the above is null.
int vk_renderer_read_scaled(GpuRenderer* renderer, int x, int y, int w, int h, uint8_t* out);
int vk_renderer_read_scaled_rgb(GpuRenderer* renderer, int x, int y, int w, int h, uint8_t* out);
