// The Vulkan backend's batch callbacks that need no draw pipeline.
#include "gpu/vk_renderer.h"

#include <algorithm>

#include "gpu/vk_vram.h"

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
