// The Vulkan backend's device layer opened on its own for tests: context, VRAM
// images and transfers, and the batch with the real copy and flush callbacks,
// but no draw pipeline. Primitives are queued but draw nothing on the device; a
// draw only opens the target pass, as a real one does. (The whole renderer is
// vk_renderer_create's.)
#pragma once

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
    std::vector<HwVertex> vertices;
    uint64_t draws = 0;

    VramRenderer() = default;
    VramRenderer(const VramRenderer&) = delete;
    VramRenderer& operator=(const VramRenderer&) = delete;
    ~VramRenderer() { close(); }

    static void on_draw(void* ctx, uint32_t, uint32_t, const HwRect*, uint32_t) {
        auto* r = static_cast<VulkanRenderer*>(ctx);
        vkr_begin_pass(r, r->target_framebuffer);
    }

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
        vertices.assign(capacity, HwVertex{});
        hw_batch_init(&r->batch, vertices.data(), capacity, r, on_draw, op_copy_to_sample, op_flush);
        if (before_vram) before_vram();
        if (vkr_vram_create(r) != 0) {
            vkr_vram_destroy(r);
            vkctx_destroy(&r->context);
            delete r;
            r = nullptr;
            return Open::failed;
        }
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
        vkr_vram_destroy(r);
        vkctx_destroy(&r->context);
        delete r;
        r = nullptr;
    }

    GpuRenderer* header() { return &r->header; }
};

}  // namespace vk_harness
