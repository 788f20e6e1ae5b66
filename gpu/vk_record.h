// The Vulkan backend's record: the GpuRenderer header, the device context, the
// console's video memory on the device at s times its resolution, the passes
// and staging buffers of the transfers, and the primitive batch. The transfer
// and draw units work on it; vk_renderer.h is what the rest of the program sees.
#pragma once

#include <cstdint>

#include "gpu/gpu_state.h"
#include "gpu/hw_batch.h"
#include "gpu/vk_context.h"
#include "gpu/vk_objects.h"

// A full-screen pass reading one image.
struct BlitPass {
    VkDescriptorSetLayout set_layout;
    VkDescriptorSet set;
    VkPipelineLayout pipeline_layout;
    VkPipeline pipeline;
};

struct VulkanRenderer {
    GpuRenderer header;  // ctx is the record itself
    VulkanContext context;
    uint16_t* vram;       // g_vram, 1024x512 words
    int32_t scale;        // 1 to 8
    int32_t true_colour;  // the caller asked for true colour
    uint32_t width;       // scale * 1024
    uint32_t height;      // scale * 512
    VkFormat format;      // of the scaled images
    uint32_t bytes_per_pixel;
    VulkanImage target;     // the scaled VRAM that is drawn into
    VkImageView target_words;  // target's texels as plain integers, for the read-back
    VulkanImage sample;     // the scaled copy the draw shader reads
    VulkanImage downscale;  // native-size picture for read-back
    VkRenderPass render_pass;
    VkFramebuffer target_framebuffer;
    VkFramebuffer downscale_framebuffer;
    VkFramebuffer open_framebuffer;  // of the pass being recorded; null when none is open
    VkDescriptorPool descriptor_pool;
    BlitPass downscale_pass;
    // The draw pipeline (made with the draw shaders): one layout, one pipeline
    // per draw kind of the batch, and two sets: the kinds that read their
    // destination get target as it (draw_set), the others another image
    // (plain_set), never read: a CPU driver that sees the image it draws into
    // bound for reading waits for the device at every draw.
    VkDescriptorSetLayout draw_set_layout;
    VkDescriptorSet draw_set;
    VkDescriptorSet plain_set;
    VkDescriptorSet bound_set;  // of the open pass, null before a draw binds one
    VkPipelineLayout draw_pipeline_layout;
    VkPipeline draw_pipelines[kHwDrawKinds];
    VulkanBuffer vertex_buffer;
    HwBatch batch;
    // 1 once the set, the push constants and the vertex buffer are bound in the
    // open pass, with the pipeline of bound_kind; cleared whenever a render pass
    // begins or another pipeline is bound.
    int32_t pipeline_bound;
    uint32_t bound_kind;
    VulkanBuffer upload_staging;
    uint64_t upload_used;  // bytes of upload_staging used since the last submit
    VulkanBuffer readback_staging;
    // The scaled read-back: target's texels converted by a compute pass into
    // picture_buffer, which grows to the largest picture asked for.
    VkDescriptorSetLayout readback_set_layout;
    VkDescriptorSet readback_set;
    VkPipelineLayout readback_pipeline_layout;
    VkPipeline readback_pipeline;
    VulkanBuffer picture_buffer;
};
