// The draw pipeline: its set, layouts, pipelines and vertex buffer, the batch
// that fills the buffer, and the batch's three callbacks.
#include "gpu/vk_draw.h"

#include <algorithm>
#include <cstddef>

#include "gpu/vk_objects.h"
#include "gpu/vk_shaders.h"
#include "gpu/vk_vram.h"

namespace {

// Null until the context has a device, which vkd_destroy uses as its test for having anything to
// free.
VkDevice dev(const VulkanRenderer* r) { return r->context.device; }

// The push constants of both draw shaders.
struct DrawPush {
    // Target pixels per VRAM pixel along each axis, the same factor vkd_draw applies to the
    // scissor.
    uint32_t scale;
    uint32_t true_colour;
};
static_assert(sizeof(DrawPush) == 8, "the draw shaders' Push block is 8 bytes");

// Used both for the layout's push range and for vkCmdPushConstants. Vulkan wants the stages of a
// push to agree with the range it touches, so the two must not drift apart.
constexpr VkShaderStageFlags kDrawStages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;

// Binding 0 the sample copy, binding 1 the upload staging buffer, binding 2
// the destination, read where it is drawn: the drawn image itself, or in the
// set of the kinds that do not read it the native-size image.
int make_draw_set(VulkanRenderer* r) {
    const VkDescriptorSetLayoutBinding bindings[3] = {
        vkobj_binding(0, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, VK_SHADER_STAGE_FRAGMENT_BIT),
        vkobj_binding(1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_SHADER_STAGE_FRAGMENT_BIT),
        vkobj_binding(2, VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT, VK_SHADER_STAGE_FRAGMENT_BIT),
    };
    // Both sets come from one layout, so either can be bound with the shared pipeline layout. The
    // second allocation is not tried if the first call fails.
    if (vkobj_make_set(&r->context, r->descriptor_pool, bindings, 3, &r->draw_set_layout, &r->draw_set) ||
        vkobj_allocate_set(&r->context, r->descriptor_pool, r->draw_set_layout, &r->plain_set)) {
        return -1;
    }
    // The views and the staging buffer are written into the sets here, so they must exist before
    // vkd_create runs. Replacing one of them later means writing the sets again.
    for (VkDescriptorSet set : {r->draw_set, r->plain_set}) {
        vkobj_write_storage_image(&r->context, set, 0, r->sample.view);
        vkobj_write_buffer(&r->context, set, 1, r->upload_staging.buffer);
        vkobj_write_input_attachment(&r->context, set, 2, set == r->draw_set ? r->target.view : r->downscale.view);
    }
    return 0;
}

// Stops at the first failure and leaves the pipelines already made in the record, where
// vkd_destroy frees them.
int make_pipelines(VulkanRenderer* r) {
    const VkPushConstantRange push{kDrawStages, 0, sizeof(DrawPush)};
    if (vkobj_make_pipeline_layout(&r->context, r->draw_set_layout, push, &r->draw_pipeline_layout)) return -1;
    const VkVertexInputBindingDescription binding{0, sizeof(HwVertex), VK_VERTEX_INPUT_RATE_VERTEX};
    // Each entry is location, binding, format, offset. Colour and info arrive in the shader as
    // unsigned integers, not normalised, so a colour byte of 255 is read as 255 and not as 1.0.
    const VkVertexInputAttributeDescription attributes[4] = {
        {0, 0, VK_FORMAT_R32G32_SFLOAT, static_cast<uint32_t>(offsetof(HwVertex, pos))},
        {1, 0, VK_FORMAT_R8G8B8A8_UINT, static_cast<uint32_t>(offsetof(HwVertex, colour))},
        {2, 0, VK_FORMAT_R32G32_SFLOAT, static_cast<uint32_t>(offsetof(HwVertex, uv))},
        {3, 0, VK_FORMAT_R32G32B32_UINT, static_cast<uint32_t>(offsetof(HwVertex, info))},
    };
    VkPipelineVertexInputStateCreateInfo vin{};
    vin.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    vin.vertexBindingDescriptionCount = 1;
    vin.pVertexBindingDescriptions = &binding;
    vin.vertexAttributeDescriptionCount = 4;
    vin.pVertexAttributeDescriptions = attributes;
    // The fragment shader's constants: whether the sample copy holds 10-bit
    // channels, the kind's texture depth, and whether it reads the destination.
    for (uint32_t kind = 0; kind < kHwDrawKinds; ++kind) {
        const uint32_t texture = kind & kHwKindTextureMask;
        // A fill that reads its destination gets no pipeline, so this combination must not reach
        // vkd_draw.
        if (texture == kHwKindFill && (kind & kHwKindReadsDestination)) continue;
        // Two bytes per pixel take the shaders ending in 16, other sizes the plain ones. A
        // kHwKindCopy draw on a 2-byte image, for example, uses kShaderCopyPs16.
        const bool narrow = r->bytes_per_pixel == 2;
        const VulkanShaderCode& fragment =
            texture == kHwKindWords || texture == kHwKindFill ? (narrow ? kShaderWordsPs16 : kShaderWordsPs)
            : texture == kHwKindCopy                          ? (narrow ? kShaderCopyPs16 : kShaderCopyPs)
                                                              : (narrow ? kShaderDrawPs16 : kShaderDrawPs);
        const uint32_t values[3] = {r->bytes_per_pixel == 4 ? 1u : 0u, texture,
                                    (kind & kHwKindReadsDestination) ? 1u : 0u};
        // Each entry is constant id, byte offset, size, and follows the order of values. For a
        // 4-byte image and a kind that reads the destination, the constants 0, 1 and 2 become 1,
        // texture and 1.
        const VkSpecializationMapEntry entries[3] = {{0, 0, 4}, {1, 4, 4}, {2, 8, 4}};
        VkSpecializationInfo constants{};
        constants.mapEntryCount = 3;
        constants.pMapEntries = entries;
        constants.dataSize = sizeof values;
        constants.pData = values;
        if (vkobj_make_pipeline(&r->context, r->render_pass, kShaderDrawVs, fragment, &vin, r->draw_pipeline_layout,
                                &constants, &r->draw_pipelines[kind])) {
            return -1;
        }
    }
    return 0;
}

}  // namespace

int vkd_create(VulkanRenderer* r) {
    // The order is fixed: the pipeline layout needs the set layout, the pipelines need the
    // pipeline layout, and the batch needs the mapped pointer of the vertex buffer.
    if (make_draw_set(r)) return -1;
    if (make_pipelines(r)) return -1;
    // host_write memory is coherent, so vertices the batch stores there need no explicit flush
    // before a submit.
    if (vkobj_make_buffer(&r->context, uint64_t{kVkdVertexCapacity} * sizeof(HwVertex),
                          VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, VulkanMemory::host_write, &r->vertex_buffer)) {
        return -1;
    }
    hw_batch_init(&r->batch, static_cast<HwVertex*>(r->vertex_buffer.mapped), kVkdVertexCapacity, r, vkd_draw,
                  vkd_copy_to_sample, vkd_flush, vkd_pixel_barrier);
    return 0;
}

void vkd_destroy(VulkanRenderer* r) {
    // Without a device there is nothing to free, and the Vulkan functions below may not even be
    // loaded.
    if (!dev(r)) return;
    vkDeviceWaitIdle(dev(r));
    for (VkPipeline& p : r->draw_pipelines) vkobj_free_pipeline(&r->context, &p);
    vkobj_free_pipeline_layout(&r->context, &r->draw_pipeline_layout);
    vkobj_free_set_layout(&r->context, &r->draw_set_layout);
    r->draw_set = r->plain_set = VK_NULL_HANDLE;  // go with the pool
    vkobj_free_buffer(&r->context, &r->vertex_buffer);
    // The batch pointed into the mapping that has just been freed; a null array with no capacity
    // leaves it no stale address.
    r->batch.vertices = nullptr;
    r->batch.capacity = 0;
}

// The primitive goes to the batch, not directly to the command buffer. The batch calls back into
// vkd_draw and the other callbacks to record the actual work.
void vkd_triangle(void* ctx, const GpuDrawState* state, const GpuVertex* v) {
    hw_triangle(&static_cast<VulkanRenderer*>(ctx)->batch, state, v);
}

void vkd_rect(void* ctx, const GpuDrawState* state, int x, int y, int w, int h, const GpuVertex* v) {
    hw_rect(&static_cast<VulkanRenderer*>(ctx)->batch, state, x, y, w, h, v);
}

void vkd_line(void* ctx, const GpuDrawState* state, const GpuVertex* v) {
    hw_line(&static_cast<VulkanRenderer*>(ctx)->batch, state, v);
}

void vkd_draw(void* ctx, uint32_t first, uint32_t count, const HwRect* key, uint32_t kind) {
    auto* r = static_cast<VulkanRenderer*>(ctx);
    // The pass comes first, since the binds, the scissor and the draw below are recorded for use
    // inside it.
    vkr_begin_pass(r, r->target_framebuffer);
    const VkCommandBuffer cmd = r->context.command_buffer;
    // Keeps the index inside draw_pipelines. Masking with the count minus one works only while
    // kHwDrawKinds is a power of two.
    kind &= kHwDrawKinds - 1;
    if (r->pipeline_bound && r->bound_kind != kind) {
        // The layout is shared: the push constants stay bound.
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, r->draw_pipelines[kind]);
        r->bound_kind = kind;
    }
    const VkDescriptorSet set = (kind & kHwKindReadsDestination) ? r->draw_set : r->plain_set;
    // With nothing bound yet, the whole state is recorded at once: pipeline, push constants and
    // vertex buffer. Nulling bound_set makes the comparison below bind the descriptor set as well.
    // Later draws record only what changed.
    if (!r->pipeline_bound) {
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, r->draw_pipelines[kind]);
        r->bound_kind = kind;
        r->bound_set = VK_NULL_HANDLE;
        const DrawPush push{static_cast<uint32_t>(r->scale), r->true_colour ? 1u : 0u};
        vkCmdPushConstants(cmd, r->draw_pipeline_layout, kDrawStages, 0, sizeof push, &push);
        const VkDeviceSize offset = 0;
        vkCmdBindVertexBuffers(cmd, 0, 1, &r->vertex_buffer.buffer, &offset);
        r->pipeline_bound = 1;
    }
    if (r->bound_set != set) {
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, r->draw_pipeline_layout, 0, 1, &set, 0, nullptr);
        r->bound_set = set;
    }
    const int s = r->scale;
    // The key is in VRAM pixels and the scissor in target pixels. At scale 2, a key at 64,32 of
    // 256 x 240 becomes 128,64 of 512 x 480.
    vkr_scissor(r, key->x * s, key->y * s, key->w * s, key->h * s);
    // The vertex buffer is bound at offset 0, so first is an index into the batch's whole array.
    vkCmdDraw(cmd, count, 1, first, 0);
}

void vkd_copy_to_sample(void* ctx, const HwRect* rects, int n) {
    auto* r = static_cast<VulkanRenderer*>(ctx);
    // vkCmdCopyImage needs at least one region, and returning here also leaves the open pass
    // alone.
    if (n < 1) return;
    n = std::min(n, kHwMaxRefreshRects);
    // Image copies are not allowed inside a render pass. vkctx_begin follows because there may
    // have been no pass open, and so perhaps no recording either.
    vkr_end_pass(r);
    vkctx_begin(&r->context);
    VkImageCopy regions[kHwMaxRefreshRects];
    for (int i = 0; i < n; ++i) {
        const HwRect& p = rects[i];
        regions[i] = vkr_scaled_copy(r, p.x, p.y, p.x, p.y, p.w, p.h);
    }
    vkCmdCopyImage(r->context.command_buffer, r->target.image, VK_IMAGE_LAYOUT_GENERAL, r->sample.image,
                   VK_IMAGE_LAYOUT_GENERAL, static_cast<uint32_t>(n), regions);
    // Must follow the copy, so that later draws sample the new pixels and not the old ones.
    vkr_barrier(r);
}

void vkd_flush(void* ctx) { vkr_flush(static_cast<VulkanRenderer*>(ctx)); }

// Recorded only while the target pass is open, because the barrier relies on the dependency that
// vkobj_make_render_pass gives the pass to itself.
void vkd_pixel_barrier(void* ctx) {
    auto* r = static_cast<VulkanRenderer*>(ctx);
    // Ending a pass already makes everything drawn visible.
    if (r->open_framebuffer == r->target_framebuffer) vkobj_pixel_barrier(r->context.command_buffer);
}
