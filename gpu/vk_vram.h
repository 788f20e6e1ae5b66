// Video memory on the Vulkan device: the scaled images, the render pass and its
// discipline, and the four VRAM operations of GpuRenderer (fill, copy, write,
// sync_read) plus the scaled read-back for presentation. g_vram stays the
// reference for what the CPU does; drawn pixels reach it only through sync_read.
// What can fail answers 0 or -1; vkr_scale_fits answers its question true or
// false.
#pragma once

#include <cstdint>

#include "gpu/vk_record.h"

constexpr uint64_t kVkrUploadStagingBytes = 4u << 20;
constexpr uint64_t kVkrReadbackStagingBytes = 2u << 20;

// Whether the device's limits allow images, framebuffers and viewports of
// scale * 1024 x scale * 512.
bool vkr_scale_fits(const VkPhysicalDeviceLimits& limits, int scale);

// The format of the scaled images and its texel size: A1R5G5B5 when the device
// supports what the images need of it in optimal tiling (sampling, colour
// attachment, transfer source and destination), storage images of R16_UINT
// (the view they are read through) and true colour is off, else A2B10G10R10.
VkFormat vkr_choose_format(VkFormatFeatureFlags a1r5g5b5_optimal, VkFormatFeatureFlags r16ui_optimal, int true_colour,
                           uint32_t* bytes_per_pixel);

// Builds everything of the VRAM layer once width, height, scale, true_colour,
// vram and the context are set; 0 or -1 (then call vkr_vram_destroy).
int vkr_vram_create(VulkanRenderer* r);
// Waits for the device and frees what exists; safe on a partly built record.
void vkr_vram_destroy(VulkanRenderer* r);

// The format of the sample copy's view: its texels as plain integers (R16_UINT
// over A1R5G5B5, R32_UINT over A2B10G10R10), so that the draw shader reads the
// bits as stored instead of converting them to floats and back.
VkFormat vkr_sample_view_format(const VulkanRenderer* r);
// The region of an image copy between two rectangles of w x h VRAM pixels in
// the scaled images.
VkImageCopy vkr_scaled_copy(const VulkanRenderer* r, int sx, int sy, int dx, int dy, int w, int h);

// The one barrier between recorded steps: all commands, all memory.
void vkr_barrier(VulkanRenderer* r);
void vkr_begin_pass(VulkanRenderer* r, VkFramebuffer fb);
void vkr_end_pass(VulkanRenderer* r);
// Draws what the batch holds, ends the pass, submits and waits, resets the
// staging use and the batch; the submit's result (0 or -1).
int vkr_flush(VulkanRenderer* r);
// Scissor 0 in target pixels.
void vkr_scissor(VulkanRenderer* r, int x, int y, int w, int h);

// The GpuRenderer operations, in VRAM pixels; ctx is the record.
void vkr_fill(void* ctx, int x, int y, int w, int h, uint16_t colour);
void vkr_copy(void* ctx, int sx, int sy, int dx, int dy, int w, int h);
void vkr_write(void* ctx, int x, int y, int w, int h);
void vkr_sync_read(void* ctx, int x, int y, int w, int h);

// A rectangle of target in scaled pixels as RGBA8 rows (alpha 255 for a set
// mask bit) or as RGB24 rows, converted on the device in the frame's submit
// into the renderer's picture buffer, which the host reads where it is (valid
// until the next read-back, resize or destroy); null for an empty or
// out-of-range rectangle, one whose buffer cannot be had, or a failed submit.
// (The program reads it through vk_renderer.h.)
const uint8_t* vkr_read_scaled(VulkanRenderer* r, int x, int y, int w, int h, bool rgba);
