// The Vulkan backend's record as a whole: made, named and freed here, with the
// batch callbacks that need no draw pipeline.
#include "gpu/vk_renderer.h"

#include <algorithm>
#include <new>

#include "gpu/vk_draw.h"
#include "gpu/vk_vram.h"

namespace {

void release(VulkanRenderer* r) {
    vkd_destroy(r);
    vkr_vram_destroy(r);
    vkctx_destroy(&r->context);
    delete r;
}

}  // namespace

GpuRenderer* vk_renderer_create(uint16_t* vram, int scale, int true_colour) {
    if (scale < 1 || scale > 8 || !vram) return nullptr;
    auto* r = new (std::nothrow) VulkanRenderer{};
    if (!r) return nullptr;
    if (vkctx_create(&r->context) != 0) {
        delete r;
        return nullptr;
    }
    if (!vkr_scale_fits(r->context.properties.limits, scale)) {
        vkctx_destroy(&r->context);
        delete r;
        return nullptr;
    }
    r->width = static_cast<uint32_t>(scale) * kVramWidth;
    r->height = static_cast<uint32_t>(scale) * kVramHeight;
    r->vram = vram;
    r->scale = scale;
    r->true_colour = true_colour ? 1 : 0;
    if (vkr_vram_create(r) != 0 || vkd_create(r) != 0) {
        release(r);
        return nullptr;
    }
    GpuRenderer& h = r->header;
    h.ctx = r;
    h.triangle = vkd_triangle;
    h.rect = vkd_rect;
    h.line = vkd_line;
    h.fill = vkr_fill;
    h.copy = vkr_copy;
    h.write = vkr_write;
    h.sync_read = vkr_sync_read;
    return &r->header;
}

const char* vk_renderer_device_name(GpuRenderer* renderer) {
    return static_cast<VulkanRenderer*>(renderer->ctx)->context.properties.deviceName;
}

void vk_renderer_destroy(GpuRenderer* renderer) {
    if (!renderer) return;
    auto* r = static_cast<VulkanRenderer*>(renderer->ctx);
    vkr_flush(r);
    release(r);
}

void op_copy_to_sample(void* ctx, const HwRect* rects, int n) {
    auto* r = static_cast<VulkanRenderer*>(ctx);
    if (n < 1) return;
    n = std::min(n, kHwMaxRefreshRects);
    vkr_end_pass(r);
    vkctx_begin(&r->context);
    VkImageCopy regions[kHwMaxRefreshRects];
    const int s = r->scale;
    for (int i = 0; i < n; ++i) {
        VkImageCopy& c = regions[i];
        c = VkImageCopy{};
        c.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        c.dstSubresource = c.srcSubresource;
        c.srcOffset = {rects[i].x * s, rects[i].y * s, 0};
        c.dstOffset = c.srcOffset;
        c.extent = {static_cast<uint32_t>(rects[i].w * s), static_cast<uint32_t>(rects[i].h * s), 1};
    }
    vkCmdCopyImage(r->context.command_buffer, r->target.image, VK_IMAGE_LAYOUT_GENERAL, r->sample.image,
                   VK_IMAGE_LAYOUT_GENERAL, static_cast<uint32_t>(n), regions);
    vkr_barrier(r);
}

void op_flush(void* ctx) { vkr_flush(static_cast<VulkanRenderer*>(ctx)); }
