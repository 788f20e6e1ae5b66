// Video memory on the Vulkan device: the images, render pass, blit and
// read-back passes and staging buffers, and fills, copies, writes and
// read-backs of VRAM rectangles.
#include "gpu/vk_vram.h"

#include <algorithm>
#include <cstring>

#include "gpu/gp0.h"
#include "gpu/vk_objects.h"
#include "gpu/vk_shaders.h"

namespace {

// Red sits in bits 10 to 14 and blue in bits 0 to 4, the reverse of a VRAM word, so read-backs
// swap the two in word_from_a1r5g5b5.
constexpr VkFormat kFormat16 = VK_FORMAT_A1R5G5B5_UNORM_PACK16;
// Ten bits a channel with red lowest, and two bits of alpha on top. Only the upper alpha bit is
// read back as the mask bit.
constexpr VkFormat kFormat32 = VK_FORMAT_A2B10G10R10_UNORM_PACK32;
// Tested as a whole with (features & kImageFeatures) == kImageFeatures: a format that lacks one of
// the four does not qualify.
constexpr VkFormatFeatureFlags kImageFeatures = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT |
                                                VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT |
                                                VK_FORMAT_FEATURE_TRANSFER_SRC_BIT | VK_FORMAT_FEATURE_TRANSFER_DST_BIT;

// Capacity of the one descriptor pool. The downscale and read-back passes each take a set from it,
// so a new pass that allocates here may need these numbers raised.
constexpr uint32_t kDescriptorSets = 8;
constexpr uint32_t kSampledDescriptors = 16;
// Used for three descriptor types in the pool: storage buffers, storage images and input
// attachments.
constexpr uint32_t kStorageDescriptors = 4;

VkDevice dev(const VulkanRenderer* r) { return r->context.device; }
VkCommandBuffer cmd(const VulkanRenderer* r) { return r->context.command_buffer; }

// A piece's words in the upload staging buffer, rounded up to whole words of
// the buffer.
uint64_t staging_bytes(const HwRect& p) { return (static_cast<uint64_t>(p.w) * p.h * 2 + 3) & ~uint64_t{3}; }

// Builds a full-screen pass that reads one image, in the order its parts depend on each other:
// set, pipeline layout, pipeline. On -1 the parts already made stay in *pass for free_blit_pass.
int make_blit_pass(VulkanRenderer* r, const VulkanShaderCode& fragment, VkImageView view, BlitPass* pass) {
    const VulkanContext* ctx = &r->context;
    const VkDescriptorSetLayoutBinding binding =
        vkobj_binding(0, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VK_SHADER_STAGE_FRAGMENT_BIT);
    if (vkobj_make_set(ctx, r->descriptor_pool, &binding, 1, &pass->set_layout, &pass->set)) return -1;
    vkobj_write_image(ctx, pass->set, 0, view);
    // The four bytes of push constants are the render scale, which bind_blit pushes before the
    // draw.
    if (vkobj_make_pipeline_layout(ctx, pass->set_layout, {VK_SHADER_STAGE_FRAGMENT_BIT, 0, 4},
                                   &pass->pipeline_layout)) {
        return -1;
    }
    // Left empty on purpose of the draw: three vertices are drawn with no vertex buffer bound, so
    // the vertex shader has to make the corners itself.
    VkPipelineVertexInputStateCreateInfo vin{};
    vin.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    return vkobj_make_pipeline(ctx, r->render_pass, kShaderFullscreenVs, fragment, &vin, pass->pipeline_layout, nullptr,
                               &pass->pipeline);
}

void free_blit_pass(VulkanRenderer* r, BlitPass* pass) {
    vkobj_free_pipeline(&r->context, &pass->pipeline);
    vkobj_free_pipeline_layout(&r->context, &pass->pipeline_layout);
    vkobj_free_set_layout(&r->context, &pass->set_layout);
    pass->set = VK_NULL_HANDLE;  // goes with the pool
}

// The push constants of the read-back shader.
struct ReadbackPush {
    // The layout has to match the shader's push constant block member for member. Six 4-byte
    // members make 24 bytes, well within the 128 that Vulkan guarantees.
    uint32_t pixels;
    // Invocations in one row of work groups, which turns a two-dimensional dispatch back into one
    // running index.
    uint32_t stride;
    uint32_t mode;
    int32_t x, y;  // the rectangle's corner in target
    uint32_t width;
};
// The mode values are separate bits, combined with | in vkr_read_scaled. Ten-bit and true colour
// can both be set.
constexpr uint32_t kReadbackRgba = 1;
constexpr uint32_t kReadbackTenBit = 2;
constexpr uint32_t kReadbackTrueColour = 4;
constexpr uint32_t kReadbackGroup = 64;  // invocations a work group, four pixels each

// Binding 0 target, binding 1 the converted picture.
int make_readback_pass(VulkanRenderer* r) {
    const VulkanContext* ctx = &r->context;
    const VkDescriptorSetLayoutBinding bindings[2] = {
        vkobj_binding(0, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, VK_SHADER_STAGE_COMPUTE_BIT),
        vkobj_binding(1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_SHADER_STAGE_COMPUTE_BIT),
    };
    // Binding 1 stays unwritten here. readback_buffer_for fills it in once a picture size is
    // known, before the first dispatch.
    if (vkobj_make_set(ctx, r->descriptor_pool, bindings, 2, &r->readback_set_layout, &r->readback_set)) return -1;
    vkobj_write_storage_image(ctx, r->readback_set, 0, r->target_words);
    if (vkobj_make_pipeline_layout(ctx, r->readback_set_layout, {VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(ReadbackPush)},
                                   &r->readback_pipeline_layout)) {
        return -1;
    }
    // Needs bytes_per_pixel, so the format must have been chosen before. The shader variant has to
    // agree with the integer view in target_words: 16-bit texels for 2 bytes, 32-bit for 4.
    return vkobj_make_compute_pipeline(ctx, r->bytes_per_pixel == 2 ? kShaderReadbackCs16 : kShaderReadbackCs,
                                       r->readback_pipeline_layout, &r->readback_pipeline);
}

// Frees the picture buffer as well, so a pointer handed out by vkr_read_scaled ends here.
void free_readback_pass(VulkanRenderer* r) {
    vkobj_free_pipeline(&r->context, &r->readback_pipeline);
    vkobj_free_pipeline_layout(&r->context, &r->readback_pipeline_layout);
    vkobj_free_set_layout(&r->context, &r->readback_set_layout);
    r->readback_set = VK_NULL_HANDLE;  // goes with the pool
    vkobj_free_buffer(&r->context, &r->picture_buffer);
}

// The read-back buffer for a converted picture of `bytes`, its descriptor
// written; 0 or -1 (then there is none). Only called between submits.
int readback_buffer_for(VulkanRenderer* r, uint64_t bytes) {
    const VulkanContext* ctx = &r->context;
    // The buffer grows but does not shrink: a smaller picture reuses the larger buffer, whose
    // descriptor is still right.
    if (r->picture_buffer.buffer && r->picture_buffer.size >= bytes) return 0;
    // Freeing at once is possible because the dispatch that writes this buffer is followed by
    // vkr_flush, which waits, before the next call gets here.
    vkobj_free_buffer(ctx, &r->picture_buffer);
    if (vkobj_make_buffer(ctx, bytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, VulkanMemory::host_read,
                          &r->picture_buffer)) {
        vkobj_free_buffer(ctx, &r->picture_buffer);
        return -1;
    }
    // The set names the buffer object, not its role, so a new buffer has to be written into it
    // before the next dispatch.
    vkobj_write_buffer(ctx, r->readback_set, 1, r->picture_buffer.buffer);
    return 0;
}

// The read-back buffers are read by the host after the wait. A fence wait
// alone does not make the device's writes visible to host reads: this barrier
// does.
void host_read_barrier(VulkanRenderer* r, VkPipelineStageFlags stage, VkAccessFlags access) {
    vkobj_memory_barrier(cmd(r), stage, access, VK_PIPELINE_STAGE_HOST_BIT, VK_ACCESS_HOST_READ_BIT);
}

// Called inside an open render pass, before the scissor and the draw. It replaces the bound
// graphics pipeline, and clearing pipeline_bound makes the draw pipeline get bound again later.
void bind_blit(VulkanRenderer* r, const BlitPass& pass) {
    vkCmdBindPipeline(cmd(r), VK_PIPELINE_BIND_POINT_GRAPHICS, pass.pipeline);
    vkCmdBindDescriptorSets(cmd(r), VK_PIPELINE_BIND_POINT_GRAPHICS, pass.pipeline_layout, 0, 1, &pass.set, 0, nullptr);
    const uint32_t scale = static_cast<uint32_t>(r->scale);
    vkCmdPushConstants(cmd(r), pass.pipeline_layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, 4, &scale);
    r->pipeline_bound = 0;  // the draw pipeline is no longer the one bound
}

// A 10-bit channel to the 5 bits of a VRAM word: rounded to 8 bits first, as
// the draw shader's values were stored.
struct TenToFive {
    // Indexed by the raw 10-bit channel value, so callers mask with 0x3FF first.
    uint8_t five[1024];
};

// The table is built at the first call, and C++ makes that initialisation happen once even with
// several threads. It lives until the program ends.
const uint8_t* ten_to_five() {
    static const TenToFive* t = [] {
        auto* n = new TenToFive;
        // Adding 511 rounds to the nearest 8-bit value before the low three bits go. For c = 32 it
        // gives (8160 + 511) / 1023 = 8 and 8 >> 3 = 1, where plain truncation would give 7 and
        // then 0. The top value 1023 gives 255 and then 31.
        for (uint32_t c = 0; c < 1024; ++c) n->five[c] = static_cast<uint8_t>(((c * 255 + 511) / 1023) >> 3);
        return n;
    }();
    return t->five;
}

// 0x83E0 keeps the mask bit and green, which have the same place in both layouts, while red and
// blue change ends. Pure red 0x7C00 becomes 0x001F.
uint16_t word_from_a1r5g5b5(uint16_t p) {
    return static_cast<uint16_t>((p & 0x83E0) | ((p >> 10) & 0x1F) | ((p & 0x1F) << 10));
}

// Shift 31 takes the upper of the two alpha bits, so alpha 2 and 3 set the mask bit and 0 and 1
// leave it clear. For 0xC00003FF the result is 0x801F: full red with the mask bit.
uint16_t word_from_a2b10g10r10(const uint8_t* five, uint32_t p) {
    const uint32_t r5 = five[p & 0x3FF], g5 = five[(p >> 10) & 0x3FF], b5 = five[(p >> 20) & 0x3FF];
    return static_cast<uint16_t>(r5 | (g5 << 5) | (b5 << 10) | ((p >> 31) << 15));
}

}  // namespace

bool vkr_scale_fits(const VkPhysicalDeviceLimits& limits, int scale) {
    if (scale < 1 || scale > 8) return false;
    const uint32_t w = static_cast<uint32_t>(scale) * kVramWidth;
    const uint32_t h = static_cast<uint32_t>(scale) * kVramHeight;
    // The image limit is compared with the width alone, as VRAM is wider than it is high. At scale
    // 8 that asks for 8192, which covers the height of 4096 too.
    return limits.maxImageDimension2D >= w && limits.maxFramebufferWidth >= w && limits.maxFramebufferHeight >= h &&
           limits.maxViewportDimensions[0] >= w && limits.maxViewportDimensions[1] >= h;
}

VkFormat vkr_choose_format(VkFormatFeatureFlags a1r5g5b5_optimal, VkFormatFeatureFlags r16ui_optimal, int true_colour,
                           uint32_t* bytes_per_pixel) {
    // The 16-bit format needs both answers: what the images do with A1R5G5B5, and storage access
    // through the R16_UINT view. The 32-bit choice is made without a test here, so vkr_vram_create
    // has to check that format itself.
    if (!true_colour && (a1r5g5b5_optimal & kImageFeatures) == kImageFeatures &&
        (r16ui_optimal & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT)) {
        *bytes_per_pixel = 2;
        return kFormat16;
    }
    *bytes_per_pixel = 4;
    return kFormat32;
}

// Each integer format has the texel size of the image format it stands over, which Vulkan requires
// of a view that reinterprets an image.
VkFormat vkr_sample_view_format(const VulkanRenderer* r) {
    return r->bytes_per_pixel == 2 ? VK_FORMAT_R16_UINT : VK_FORMAT_R32_UINT;
}

// Offsets and sizes are both multiplied by the scale: at scale 4, a 16 x 8 rectangle at (10, 2)
// becomes 64 x 32 at (40, 8). The rectangles must already be split at the edges of VRAM, since
// nothing here wraps.
VkImageCopy vkr_scaled_copy(const VulkanRenderer* r, int sx, int sy, int dx, int dy, int w, int h) {
    const int s = r->scale;
    VkImageCopy c{};
    c.srcSubresource = vkobj_colour_layers();
    c.srcOffset = {sx * s, sy * s, 0};
    c.dstSubresource = vkobj_colour_layers();
    c.dstOffset = {dx * s, dy * s, 0};
    c.extent = {static_cast<uint32_t>(w * s), static_cast<uint32_t>(h * s), 1};
    return c;
}

// Each stage uses what the one before made: the format decides the images, the images the
// framebuffers, and the pool and render pass the two passes. A failure returns at once and leaves
// the earlier objects in the record for vkr_vram_destroy.
int vkr_vram_create(VulkanRenderer* r) {
    const VulkanContext* ctx = &r->context;
    if (!vkr_scale_fits(ctx->properties.limits, r->scale)) return -1;
    VkFormatProperties fp16{}, fpr16{};
    vkGetPhysicalDeviceFormatProperties(ctx->physical_device, kFormat16, &fp16);
    vkGetPhysicalDeviceFormatProperties(ctx->physical_device, VK_FORMAT_R16_UINT, &fpr16);
    r->format =
        vkr_choose_format(fp16.optimalTilingFeatures, fpr16.optimalTilingFeatures, r->true_colour, &r->bytes_per_pixel);
    // There is no third format to fall back to, so a device without the needed features here
    // cannot run the renderer.
    if (r->format == kFormat32) {
        VkFormatProperties fp32{};
        vkGetPhysicalDeviceFormatProperties(ctx->physical_device, kFormat32, &fp32);
        if ((fp32.optimalTilingFeatures & kImageFeatures) != kImageFeatures) return -1;
    }

    // The scaled images are read as storage images through views of plain
    // integers (the sample copy's only view; target's second one).
    const VkFormat words = vkr_sample_view_format(r);
    VkFormatProperties fpw{};
    vkGetPhysicalDeviceFormatProperties(ctx->physical_device, words, &fpw);
    if (!(fpw.optimalTilingFeatures & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT)) return -1;

    // Width and height come from the caller and should equal the scaled VRAM size: the viewport
    // and the bounds test in vkr_read_scaled rest on them.
    const uint32_t sw = r->width, sh = r->height;
    constexpr VkImageUsageFlags kTransfer = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    // Target is drawn to, sampled by the downscale pass and read as storage by the read-back
    // shader, so it carries all these usages from its creation. Vulkan cannot add a usage to an
    // image later.
    constexpr VkImageUsageFlags kTargetUsage = kTransfer | VK_IMAGE_USAGE_SAMPLED_BIT |
                                               VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_STORAGE_BIT |
                                               VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT;
    if (vkobj_make_image(ctx, sw, sh, r->format, kTargetUsage, r->format, &r->target) ||
        vkobj_make_view(ctx, r->target.image, kTargetUsage, words, &r->target_words) ||
        vkobj_make_image(ctx, sw, sh, r->format, kTransfer | VK_IMAGE_USAGE_STORAGE_BIT, words, &r->sample) ||
        vkobj_make_image(ctx, kVramWidth, kVramHeight, r->format,
                         VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                             VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT,
                         VK_FORMAT_UNDEFINED,
                         &r->downscale)) {
        return -1;
    }
    // One render pass serves both framebuffers, so target and downscale share one format, and a
    // pipeline made for this pass can draw into either.
    if (vkobj_make_render_pass(ctx, r->format, &r->render_pass) ||
        vkobj_make_framebuffer(ctx, r->render_pass, r->target.view, sw, sh, &r->target_framebuffer) ||
        vkobj_make_framebuffer(ctx, r->render_pass, r->downscale.view, kVramWidth, kVramHeight,
                               &r->downscale_framebuffer)) {
        return -1;
    }

    const VkDescriptorPoolSize ps[4] = {{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, kSampledDescriptors},
                                        {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, kStorageDescriptors},
                                        {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, kStorageDescriptors},
                                        {VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT, kStorageDescriptors}};
    if (vkobj_make_descriptor_pool(ctx, kDescriptorSets, ps, 4, &r->descriptor_pool)) return -1;
    // Needs the pool, the render pass and target's view, all made above.
    if (make_blit_pass(r, kShaderDownscalePs, r->target.view, &r->downscale_pass)) return -1;
    if (make_readback_pass(r)) return -1;
    // The draw pipeline reads uploads straight from the staging buffer.
    if (vkobj_make_buffer(ctx, kVkrUploadStagingBytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, VulkanMemory::host_write,
                          &r->upload_staging) ||
        vkobj_make_buffer(ctx, kVkrReadbackStagingBytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, VulkanMemory::host_read,
                          &r->readback_staging)) {
        return -1;
    }

    vkctx_begin(&r->context);
    const VkImage images[3] = {r->target.image, r->sample.image, r->downscale.image};
    // The images stay in the general layout from here on. The copies and clears below name that
    // layout, so no step has to track a transition.
    vkobj_images_to_general(cmd(r), images, 3);
    const VkClearColorValue black{};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    // Target and sample start as black with the mask bit clear. Downscale needs no clear, since
    // vkr_sync_read copies out just the pieces it has drawn immediately before.
    vkCmdClearColorImage(cmd(r), r->target.image, VK_IMAGE_LAYOUT_GENERAL, &black, 1, &range);
    vkCmdClearColorImage(cmd(r), r->sample.image, VK_IMAGE_LAYOUT_GENERAL, &black, 1, &range);
    vkr_barrier(r);
    // Hands the batch to hw_emit before it submits, so the batch already has to be in an
    // initialised state here.
    return vkr_flush(r);
}

void vkr_vram_destroy(VulkanRenderer* r) {
    const VulkanContext* ctx = &r->context;
    // Without a device nothing can have been made, and the calls below would have no valid handle
    // to work with.
    if (!ctx->device) return;
    // Vulkan forbids destroying objects that submitted work still uses, so the wait comes before
    // the first free.
    vkDeviceWaitIdle(dev(r));
    free_blit_pass(r, &r->downscale_pass);
    free_readback_pass(r);
    // Destroying the pool frees the sets of both passes with it.
    if (r->descriptor_pool) vkDestroyDescriptorPool(dev(r), r->descriptor_pool, nullptr);
    r->descriptor_pool = VK_NULL_HANDLE;
    if (r->target_framebuffer) vkDestroyFramebuffer(dev(r), r->target_framebuffer, nullptr);
    if (r->downscale_framebuffer) vkDestroyFramebuffer(dev(r), r->downscale_framebuffer, nullptr);
    // open_framebuffer is cleared too, or a later vkr_end_pass would try to end a pass whose
    // framebuffer is gone.
    r->target_framebuffer = r->downscale_framebuffer = r->open_framebuffer = VK_NULL_HANDLE;
    if (r->render_pass) vkDestroyRenderPass(dev(r), r->render_pass, nullptr);
    r->render_pass = VK_NULL_HANDLE;
    // The second view of target goes before the image it looks into.
    if (r->target_words) vkDestroyImageView(dev(r), r->target_words, nullptr);
    r->target_words = VK_NULL_HANDLE;
    vkobj_free_image(ctx, &r->target);
    vkobj_free_image(ctx, &r->sample);
    vkobj_free_image(ctx, &r->downscale);
    vkobj_free_buffer(ctx, &r->upload_staging);
    vkobj_free_buffer(ctx, &r->readback_staging);
}

// The all-commands stage does not include the host, so reads by the CPU need host_read_barrier in
// addition to this one.
void vkr_barrier(VulkanRenderer* r) {
    vkobj_memory_barrier(cmd(r), VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_ACCESS_MEMORY_WRITE_BIT,
                         VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT);
}

void vkr_begin_pass(VulkanRenderer* r, VkFramebuffer fb) {
    // Successive draws to one framebuffer share a pass. The caller must not count on a fresh
    // pipeline or viewport in that case, since nothing is recorded.
    if (r->open_framebuffer == fb) return;
    vkr_end_pass(r);
    vkctx_begin(&r->context);
    // Any framebuffer other than target's is taken to have the plain VRAM size.
    const bool scaled = fb == r->target_framebuffer;
    const uint32_t w = scaled ? r->width : kVramWidth;
    const uint32_t h = scaled ? r->height : kVramHeight;
    VkRenderPassBeginInfo bi{};
    bi.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    bi.renderPass = r->render_pass;
    bi.framebuffer = fb;
    bi.renderArea = {{0, 0}, {w, h}};
    vkCmdBeginRenderPass(cmd(r), &bi, VK_SUBPASS_CONTENTS_INLINE);
    // The draw pipeline has to be bound again, with its sets, after a pass begins. The scissor is
    // left to whoever draws.
    r->pipeline_bound = 0;
    const VkViewport vp{0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h), 0.0f, 1.0f};
    vkCmdSetViewport(cmd(r), 0, 1, &vp);
    r->open_framebuffer = fb;
}

// Copies and dispatches are not allowed inside a render pass, so they call this first. The barrier
// lets them see the pass's writes. With no pass open nothing is recorded, the barrier included.
void vkr_end_pass(VulkanRenderer* r) {
    if (!r->open_framebuffer) return;
    vkCmdEndRenderPass(cmd(r));
    r->open_framebuffer = VK_NULL_HANDLE;
    vkr_barrier(r);
}

int vkr_flush(VulkanRenderer* r) {
    // Comes before the end of the pass, because the queued primitives are drawn inside it.
    hw_emit(&r->batch);
    vkr_end_pass(r);
    const int res = vkctx_submit(&r->context);
    // The offset and the batch go back to the start after the submit has waited, when the device
    // no longer reads them. Both are reset on a failed submit too, so that work is dropped and not
    // repeated.
    r->upload_used = 0;
    hw_batch_reset(&r->batch);
    return res;
}

void vkr_scissor(VulkanRenderer* r, int x, int y, int w, int h) {
    const VkRect2D sc{{x, y}, {static_cast<uint32_t>(w), static_cast<uint32_t>(h)}};
    vkCmdSetScissor(cmd(r), 0, 1, &sc);
}

// A rectangle that crosses the right or bottom edge of VRAM wraps, which gives up to four pieces,
// one quad request for each.
void vkr_fill(void* ctx, int x, int y, int w, int h, uint16_t colour) {
    auto* r = static_cast<VulkanRenderer*>(ctx);
    HwRect pieces[4];
    const int n = hw_split(x, y, w, h, pieces);
    // Queued with the primitives: a fill ends no pass and waits for nothing.
    for (int i = 0; i < n; ++i) {
        hw_words(&r->batch, pieces[i].x, pieces[i].y, pieces[i].w, pieces[i].h, true, colour, 0, 0);
    }
}

void vkr_copy(void* ctx, int sx, int sy, int dx, int dy, int w, int h) {
    auto* r = static_cast<VulkanRenderer*>(ctx);
    HwCopyPiece pieces[9];
    const int n = hw_copy_pieces(sx, sy, dx, dy, w, h, pieces);
    // An empty copy leaves before the batch is emitted and the pass ended.
    if (n == 0) return;
    // Under a mask rule the copy is drawn, pixel by pixel at the render scale,
    // instead of moved whole.
    if (g_gpu.set_mask || g_gpu.check_mask) {
        // The masked copy is queued like a primitive, so this path leaves the pass open and
        // submits nothing.
        for (int i = 0; i < n; ++i) {
            const HwCopyPiece& p = pieces[i];
            hw_masked_copy(&r->batch, p.sx, p.sy, p.dx, p.dy, p.w, p.h, g_gpu.set_mask != 0, g_gpu.check_mask != 0);
        }
        return;
    }
    VkImageCopy to_sample[9], to_target[9];
    for (int i = 0; i < n; ++i) {
        const HwCopyPiece& p = pieces[i];
        // The first copy keeps each piece at its source position and the second moves it from
        // there to the destination, so both lists describe the same source rectangles.
        to_sample[i] = vkr_scaled_copy(r, p.sx, p.sy, p.sx, p.sy, p.w, p.h);
        to_target[i] = vkr_scaled_copy(r, p.sx, p.sy, p.dx, p.dy, p.w, p.h);
    }
    // Queued primitives come earlier in the program's order and may have drawn the source, so they
    // have to reach target before the copy reads it.
    hw_emit(&r->batch);
    vkr_end_pass(r);
    vkctx_begin(&r->context);
    // Through the sample copy, so that an overlapping destination behaves as if
    // the whole source were read before anything is written.
    vkCmdCopyImage(cmd(r), r->target.image, VK_IMAGE_LAYOUT_GENERAL, r->sample.image, VK_IMAGE_LAYOUT_GENERAL,
                   static_cast<uint32_t>(n), to_sample);
    // The second copy reads what the first wrote, and Vulkan gives no such order without a
    // barrier.
    vkr_barrier(r);
    vkCmdCopyImage(cmd(r), r->sample.image, VK_IMAGE_LAYOUT_GENERAL, r->target.image, VK_IMAGE_LAYOUT_GENERAL,
                   static_cast<uint32_t>(n), to_target);
    vkr_barrier(r);
    // Only target has the new pixels. The sample copy keeps its old ones at the destination, so
    // the batch has to know that this rectangle changed.
    hw_mark_dirty(&r->batch, dx, dy, w, h);
}

void vkr_write(void* ctx, int x, int y, int w, int h) {
    auto* r = static_cast<VulkanRenderer*>(ctx);
    HwRect pieces[4];
    const int n = hw_split(x, y, w, h, pieces);
    if (n == 0) return;
    // Summed over all pieces before any is queued: a flush between two pieces would reset
    // upload_used and the batch halfway through the write. All of VRAM is 1 MiB of words against 4
    // MiB of staging, so a write fits after one flush.
    uint64_t needed = 0;
    for (int i = 0; i < n; ++i) needed += staging_bytes(pieces[i]);
    // The staging space and the queued quads are used until the next submit:
    // both must hold this write, or that submit comes first.
    if (r->upload_used + needed > r->upload_staging.size ||
        r->batch.count + static_cast<uint32_t>(6 * n) > r->batch.capacity) {
        vkr_flush(r);
    }
    auto* staging = static_cast<uint8_t*>(r->upload_staging.mapped);
    // Under the check rule the transfer's own words go to the device, which
    // keeps the pixels the rule protects as drawn at the render scale: g_vram
    // has the rule applied on whole pixels only.
    const uint16_t* own = g_gpu.check_mask ? gpu_upload_words() : nullptr;
    for (int i = 0; i < n; ++i) {
        const HwRect& p = pieces[i];
        for (int j = 0; j < p.h; ++j) {
            const uint16_t* row = r->vram + static_cast<size_t>(p.y + j) * kVramWidth + p.x;
            if (own) {
                // The distance from the transfer's corner, wrapped as the rectangle is. For a
                // write at x = 1020 the piece at p.x = 0 gets -1020 & 1023 = 4, the fifth word of
                // each transfer row.
                const int ox = (p.x - x) & static_cast<int>(kVramXMask);
                const int oy = (p.y + j - y) & static_cast<int>(kVramYMask);
                // The transfer's rows are w words long with no gap, unlike the rows of VRAM.
                row = own + static_cast<size_t>(oy) * w + ox;
            }
            // Rows are packed at the width of the piece, which is the row length given to hw_words
            // below.
            std::memcpy(staging + r->upload_used + static_cast<uint64_t>(j) * p.w * 2, row,
                        static_cast<size_t>(p.w) * 2);
        }
        // Drawn inside the pass with the primitives, reading the staging buffer.
        hw_words(&r->batch, p.x, p.y, p.w, p.h, false, 0, static_cast<uint32_t>(r->upload_used / 2),
                 static_cast<uint32_t>(p.w), own != nullptr);
        // Advances by whole 4-byte words: a 3 x 3 piece holds 18 bytes and takes 20. The offset
        // therefore stays even, and upload_used / 2 is an exact index in 16-bit words.
        r->upload_used += staging_bytes(p);
    }
}

// Brings drawn pixels back in three steps: target shrunk to one sample per VRAM pixel, that image
// copied to a host buffer, and the buffer converted into r->vram after the wait.
void vkr_sync_read(void* ctx, int x, int y, int w, int h) {
    auto* r = static_cast<VulkanRenderer*>(ctx);
    HwRect pieces[4];
    const int n = hw_split(x, y, w, h, pieces);
    if (n == 0) return;
    hw_emit(&r->batch);
    // Opening the downscale framebuffer ends target's pass, whose barrier makes the finished
    // pixels readable by the shader.
    vkr_begin_pass(r, r->downscale_framebuffer);
    bind_blit(r, r->downscale_pass);
    for (int i = 0; i < n; ++i) {
        // The triangle covers the whole framebuffer, so the scissor alone keeps the draw to this
        // piece. Its units are plain VRAM pixels here.
        vkr_scissor(r, pieces[i].x, pieces[i].y, pieces[i].w, pieces[i].h);
        vkCmdDraw(cmd(r), 3, 1, 0, 0);
    }
    vkr_end_pass(r);
    VkBufferImageCopy regions[4]{};
    for (int i = 0; i < n; ++i) {
        const HwRect& p = pieces[i];
        // The staging buffer is laid out like VRAM, so a pixel has the same index in both. With
        // 2-byte texels the piece at (16, 2) starts at (2 * 1024 + 16) * 2 = 4128. At 4 bytes a
        // texel the full picture takes exactly the 2 MiB of the buffer.
        regions[i].bufferOffset = (static_cast<uint64_t>(p.y) * kVramWidth + p.x) * r->bytes_per_pixel;
        regions[i].bufferRowLength = kVramWidth;
        regions[i].imageSubresource = vkobj_colour_layers();
        regions[i].imageOffset = {p.x, p.y, 0};
        regions[i].imageExtent = {static_cast<uint32_t>(p.w), static_cast<uint32_t>(p.h), 1};
    }
    vkCmdCopyImageToBuffer(cmd(r), r->downscale.image, VK_IMAGE_LAYOUT_GENERAL, r->readback_staging.buffer,
                           static_cast<uint32_t>(n), regions);
    vkr_barrier(r);
    host_read_barrier(r, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT);
    // On a failed submit the function returns before the loops, and r->vram keeps its old words.
    if (vkr_flush(r) != 0) return;
    // Host memory that is not coherent may still show old cache contents, so the mapped range is
    // invalidated after the wait and before the first read.
    vkobj_invalidate(&r->context, r->readback_staging);
    const auto* base = static_cast<const uint8_t*>(r->readback_staging.mapped);
    for (int i = 0; i < n; ++i) {
        const HwRect& p = pieces[i];
        for (int j = 0; j < p.h; ++j) {
            // Counts pixels, not bytes: the typed pointers below apply the texel size.
            const size_t at = static_cast<size_t>(p.y + j) * kVramWidth + p.x;
            uint16_t* out = r->vram + at;
            if (r->bytes_per_pixel == 2) {
                const auto* src = reinterpret_cast<const uint16_t*>(base) + at;
                for (int k = 0; k < p.w; ++k) out[k] = word_from_a1r5g5b5(src[k]);
            } else {
                const auto* src = reinterpret_cast<const uint32_t*>(base) + at;
                const uint8_t* five = ten_to_five();
                for (int k = 0; k < p.w; ++k) out[k] = word_from_a2b10g10r10(five, src[k]);
            }
        }
    }
}

// The rectangle converted on the device into the picture buffer, recorded
// after whatever the frame drew, in the frame's one submit; read where it is.
const uint8_t* vkr_read_scaled(VulkanRenderer* r, int x, int y, int w, int h, bool rgba) {
    if (w < 1 || h < 1 || x < 0 || y < 0) return nullptr;
    // The sums are made in 64 bits, so that a large x plus w cannot overflow int and slip past the
    // bounds.
    if (int64_t{x} + w > int64_t{r->width} || int64_t{y} + h > int64_t{r->height}) return nullptr;
    const uint64_t pixels = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    // The shader writes groups of four pixels: 12 bytes as RGB, 16 as RGBA. Five pixels need two
    // groups, so the RGB buffer has 24 bytes although the picture uses 15.
    const uint64_t quads = (pixels + 3) / 4;
    // Done before the dispatch is recorded, since it may replace the buffer and rewrite the set
    // that the dispatch uses.
    if (readback_buffer_for(r, quads * (rgba ? 16 : 12)) != 0) return nullptr;
    hw_emit(&r->batch);
    vkr_end_pass(r);
    vkctx_begin(&r->context);
    // Converted by a compute pass that reads target itself: copying the
    // texels out first cost a CPU driver more than its fetches do.
    const uint64_t groups = (quads + kReadbackGroup - 1) / kReadbackGroup;
    // Spreads the groups over two dimensions, as Vulkan guarantees only 65535 along one. A 320 x
    // 240 picture has 19200 quads and 300 groups, so 300 x 1. An 8192 x 4096 one has 131072
    // groups, so 4096 x 32.
    const uint32_t gx = static_cast<uint32_t>(std::min<uint64_t>(groups, 4096));
    const uint32_t gy = static_cast<uint32_t>((groups + gx - 1) / gx);
    uint32_t mode = rgba ? kReadbackRgba : 0;
    if (r->bytes_per_pixel == 4) mode |= kReadbackTenBit;
    if (r->true_colour) mode |= kReadbackTrueColour;
    // The rounded-up grid can hold more invocations than there are quads, so the exact pixel count
    // goes along with it.
    const ReadbackPush push{static_cast<uint32_t>(pixels), gx * kReadbackGroup, mode, x, y, static_cast<uint32_t>(w)};
    vkCmdBindPipeline(cmd(r), VK_PIPELINE_BIND_POINT_COMPUTE, r->readback_pipeline);
    vkCmdBindDescriptorSets(cmd(r), VK_PIPELINE_BIND_POINT_COMPUTE, r->readback_pipeline_layout, 0, 1, &r->readback_set,
                            0, nullptr);
    vkCmdPushConstants(cmd(r), r->readback_pipeline_layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof push, &push);
    vkCmdDispatch(cmd(r), gx, gy, 1);
    host_read_barrier(r, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT);
    // Also submits the frame's earlier drawing and resets the batch, so a caller needs no flush of
    // its own.
    if (vkr_flush(r) != 0) return nullptr;
    vkobj_invalidate(&r->context, r->picture_buffer);
    return static_cast<const uint8_t*>(r->picture_buffer.mapped);
}
