// The Vulkan backend opened step by step for tests: context, VRAM images and
// transfers, then the draw pipeline (uploads and fills are drawn by it), with a
// hook between the first two steps and a batch that may hold fewer vertices
// than the renderer's.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/hw_batch.h"
#include "gpu/vk_context.h"
#include "gpu/vk_draw.h"
#include "gpu/vk_renderer.h"
#include "gpu/vk_vram.h"

namespace vk_harness {

enum class Open { ok, no_device, failed };

struct VramRenderer {
    VulkanRenderer* r = nullptr;

    VramRenderer() = default;
    VramRenderer(const VramRenderer&) = delete;
    VramRenderer& operator=(const VramRenderer&) = delete;
    ~VramRenderer() { close(); }

    // no_device when no context can be made, failed when the VRAM layer fails;
    // before_vram runs between the two.
    Open open(int scale, int true_colour, uint32_t capacity = 65535, const std::function<void()>& before_vram = {}) {
        close();
        r = new VulkanRenderer{};
        if (vkctx_create(&r->context) != 0) {
            delete r;
            r = nullptr;
            return Open::no_device;
        }
        r->vram = g_vram;
        r->scale = scale;
        r->true_colour = true_colour;
        r->width = static_cast<uint32_t>(scale) * kVramWidth;
        r->height = static_cast<uint32_t>(scale) * kVramHeight;
        if (before_vram) before_vram();
        if (vkr_vram_create(r) != 0 || vkd_create(r) != 0) {
            vkd_destroy(r);
            vkr_vram_destroy(r);
            vkctx_destroy(&r->context);
            delete r;
            r = nullptr;
            return Open::failed;
        }
        r->batch.capacity = std::min(r->batch.capacity, capacity);
        r->header.ctx = r;
        r->header.fill = vkr_fill;
        r->header.copy = vkr_copy;
        r->header.write = vkr_write;
        r->header.sync_read = vkr_sync_read;
        r->header.triangle = [](void* c, const GpuDrawState* s, const GpuVertex* v) {
            hw_triangle(&static_cast<VulkanRenderer*>(c)->batch, s, v);
        };
        r->header.rect = [](void* c, const GpuDrawState* s, int x, int y, int w, int h, const GpuVertex* v) {
            hw_rect(&static_cast<VulkanRenderer*>(c)->batch, s, x, y, w, h, v);
        };
        r->header.line = [](void* c, const GpuDrawState* s, const GpuVertex* v) {
            hw_line(&static_cast<VulkanRenderer*>(c)->batch, s, v);
        };
        return Open::ok;
    }

    void close() {
        if (!r) return;
        vkr_flush(r);
        vkd_destroy(r);
        vkr_vram_destroy(r);
        vkctx_destroy(&r->context);
        delete r;
        r = nullptr;
    }

    GpuRenderer* header() { return &r->header; }
};

}  // namespace vk_harness
