// The Vulkan object helpers the backend's units share: device memory, images
// and buffers with their memory, descriptor sets, pipeline layouts, shader
// modules, pipelines, the render pass and framebuffers, and the barriers and
// regions recorded between steps. They know a context's device and nothing of
// video memory. A helper that makes something returns 0 or -1 and leaves what
// it could not make null, so the matching free is safe on the result either
// way; a free nulls what it destroyed.
#pragma once

#include <cstdint>

#include "gpu/vk_context.h"
#include "gpu/vk_shaders.h"

struct VulkanImage {
    VkImage image;
    VkDeviceMemory memory;
    VkImageView view;
};

struct VulkanBuffer {
    VkBuffer buffer;
    VkDeviceMemory memory;
    void* mapped;   // the whole allocation, mapped for the buffer's life
    uint64_t size;  // bytes asked for
    int coherent;   // 0: the host must invalidate before it reads
};

// A 2D image of one level, one layer and one sample in optimal tiling, with
// memory of the first device-local type it allows (else of the first type it
// allows at all) and a view of its colour aspect. view_format, when not
// VK_FORMAT_UNDEFINED, is the view's format (of the same size class): the
// image is then made with a mutable format, and with extended usage when it is
// a storage image (a view's format may allow what the image's does not).
int vkobj_make_image(const VulkanContext* ctx, uint32_t width, uint32_t height, VkFormat format,
                     VkImageUsageFlags usage, VkFormat view_format, VulkanImage* out);
// A view of image (made with usage) in format: its own or, for a mutable
// image, one of its size class; storage only where the format allows it. The
// caller destroys it.
int vkobj_make_view(const VulkanContext* ctx, VkImage image, VkImageUsageFlags usage, VkFormat format,
                    VkImageView* out);
void vkobj_free_image(const VulkanContext* ctx, VulkanImage* img);

// Where a buffer's memory lies, by who reads it.
enum class VulkanMemory {
    host_write,  // host-visible and coherent, mapped: the host writes, the device reads
    host_read,   // as vkobj_readback_memory_type chooses, mapped: the device writes, the host reads
    device,      // device-local where there is such, not mapped
};
// The memory type of a buffer the host reads: host-visible, preferring
// host-cached (CPU reads of uncached memory are slow), coherent before not;
// -1 when none.
int vkobj_readback_memory_type(const VulkanContext* ctx, uint32_t type_bits);
// A buffer of size bytes with its memory bound (offset 0), and mapped whole
// unless the memory is the device's.
int vkobj_make_buffer(const VulkanContext* ctx, uint64_t size, VkBufferUsageFlags usage, VulkanMemory memory,
                      VulkanBuffer* out);
void vkobj_free_buffer(const VulkanContext* ctx, VulkanBuffer* b);
// After the wait for the device's writes: a buffer in memory that is not
// coherent is invalidated, so that the host reads what the device wrote.
void vkobj_invalidate(const VulkanContext* ctx, const VulkanBuffer& b);

int vkobj_make_descriptor_pool(const VulkanContext* ctx, uint32_t max_sets, const VkDescriptorPoolSize* sizes,
                               uint32_t n, VkDescriptorPool* out);
// Binding `binding`: one descriptor of type for the stages.
VkDescriptorSetLayoutBinding vkobj_binding(uint32_t binding, VkDescriptorType type, VkShaderStageFlags stages);
// A set layout of n bindings and one set of it from pool (the set goes with
// the pool: only the layout is freed).
int vkobj_make_set(const VulkanContext* ctx, VkDescriptorPool pool, const VkDescriptorSetLayoutBinding* bindings,
                   uint32_t n, VkDescriptorSetLayout* set_layout, VkDescriptorSet* set);
// One more set of a layout from pool.
int vkobj_allocate_set(const VulkanContext* ctx, VkDescriptorPool pool, VkDescriptorSetLayout set_layout,
                       VkDescriptorSet* set);
// Binding `binding` of set: a sampled or storage image in layout GENERAL, or
// a whole storage buffer.
void vkobj_write_image(const VulkanContext* ctx, VkDescriptorSet set, uint32_t binding, VkImageView view);
void vkobj_write_storage_image(const VulkanContext* ctx, VkDescriptorSet set, uint32_t binding, VkImageView view);
void vkobj_write_input_attachment(const VulkanContext* ctx, VkDescriptorSet set, uint32_t binding, VkImageView view);
void vkobj_write_buffer(const VulkanContext* ctx, VkDescriptorSet set, uint32_t binding, VkBuffer buffer);
void vkobj_free_set_layout(const VulkanContext* ctx, VkDescriptorSetLayout* set_layout);

// A pipeline layout of one set layout and one push-constant range.
int vkobj_make_pipeline_layout(const VulkanContext* ctx, VkDescriptorSetLayout set_layout,
                               const VkPushConstantRange& push, VkPipelineLayout* out);
void vkobj_free_pipeline_layout(const VulkanContext* ctx, VkPipelineLayout* layout);

// A shader module; a failure is said on standard error, with its result code.
int vkobj_make_shader(const VulkanContext* ctx, const VulkanShaderCode& code, VkShaderModule* out);
// A graphics pipeline of subpass 0 of render_pass with the two modules
// ("vs_main", "ps_main"), which are made for it and destroyed again: a triangle
// list, dynamic viewport and scissor, no culling, one sample, no depth, one
// colour attachment without blending. fragment_constants may be null.
int vkobj_make_pipeline(const VulkanContext* ctx, VkRenderPass render_pass, const VulkanShaderCode& vertex,
                        const VulkanShaderCode& fragment, const VkPipelineVertexInputStateCreateInfo* vertex_input,
                        VkPipelineLayout layout, const VkSpecializationInfo* fragment_constants, VkPipeline* out);
// A compute pipeline of the module ("cs_main"), made for it and destroyed again.
int vkobj_make_compute_pipeline(const VulkanContext* ctx, const VulkanShaderCode& code, VkPipelineLayout layout,
                                VkPipeline* out);
void vkobj_free_pipeline(const VulkanContext* ctx, VkPipeline* pipeline);

// A render pass of one colour attachment of format, loaded and stored, in
// layout GENERAL before, during and after: nothing is ever cleared by a load.
// The attachment is also the subpass's input attachment 0, with the subpass's
// dependency on itself that vkobj_pixel_barrier records (images of its
// framebuffers need input attachment use).
int vkobj_make_render_pass(const VulkanContext* ctx, VkFormat format, VkRenderPass* out);
int vkobj_make_framebuffer(const VulkanContext* ctx, VkRenderPass render_pass, VkImageView view, uint32_t width,
                           uint32_t height, VkFramebuffer* out);

// Recorded commands. Inside the render pass above: what the pass drew so far
// visible to reads of its input attachment at the same pixels, and what it
// read there read before later writes.
void vkobj_pixel_barrier(VkCommandBuffer cmd);
// One memory barrier between two stages.
void vkobj_memory_barrier(VkCommandBuffer cmd, VkPipelineStageFlags src_stage, VkAccessFlags src_access,
                          VkPipelineStageFlags dst_stage, VkAccessFlags dst_access);
// New images (layout UNDEFINED, at most eight) into layout GENERAL, where they
// stay, before any command that uses them.
void vkobj_images_to_general(VkCommandBuffer cmd, const VkImage* images, uint32_t n);
// Colour aspect, level 0, layer 0, one layer: the only subresource there is.
VkImageSubresourceLayers vkobj_colour_layers();
