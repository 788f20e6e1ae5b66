// The Vulkan backend's record as a whole: made, named, read back and freed here.
#include "gpu/vk_renderer.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "gpu/vk_draw.h"
#include "gpu/vk_vram.h"

namespace {

// Builds a renderer record in stages and hands out its embedded header, whose function pointers
// lead to the transfer and draw units. The header's ctx points back at the record, and the calls
// below that take a renderer recover it from there. Teardown runs draw, video memory, context,
// then the record itself, since the first two still need the device.
void release(VulkanRenderer* r) {
    vkd_destroy(r);
    vkr_vram_destroy(r);
    vkctx_destroy(&r->context);
    delete r;
}

}  // namespace

GpuRenderer* vk_renderer_create(uint16_t* vram, int scale, int true_colour) {
    if (scale < 1 || scale > 8 || !vram) return nullptr;
    // The braces zero every field. release depends on that: when vkr_vram_create fails, vkd_create
    // never runs, yet vkd_destroy is still called on the record.
    auto* r = new (std::nothrow) VulkanRenderer{};
    if (!r) return nullptr;
    if (vkctx_create(&r->context) != 0) {
        delete r;
        return nullptr;
    }
    // Checked only now because the limits come from the chosen device; scale 4, for instance,
    // needs 4096 x 2048 images.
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

int vk_renderer_device_is_cpu(char* name, size_t size) {
    // Made once and kept, like the renderer's own device in a game process:
    // destroying the last instance unloads the driver, whose records of it
    // would then be lost rather than released at the process's end.
    static VulkanContext s_probe{};
    static int s_made = 0;
    // 0 means not tried yet; a failure is kept as -1, so later calls do not try again.
    if (s_made == 0) s_made = vkctx_create(&s_probe) == 0 ? 1 : -1;
    if (s_made < 0) return -1;
    // A long name is cut to size - 1 characters plus the terminator; with size 0, name is not
    // touched.
    if (size > 0) std::snprintf(name, size, "%s", s_probe.properties.deviceName);
    return s_probe.properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU ? 1 : 0;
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

const uint8_t* vk_renderer_picture_rgb(GpuRenderer* renderer, int x, int y, int w, int h) {
    return vkr_read_scaled(static_cast<VulkanRenderer*>(renderer->ctx), x, y, w, h, false);
}

namespace {

int read_into(GpuRenderer* renderer, int x, int y, int w, int h, uint8_t* out, bool rgba) {
    const uint8_t* p = vkr_read_scaled(static_cast<VulkanRenderer*>(renderer->ctx), x, y, w, h, rgba);
    if (!p) return -1;
    // Widened before multiplying, so the product is not formed in int; 320 x 240 takes 307200
    // bytes as RGBA and 230400 as RGB, which out must hold.
    std::memcpy(out, p, static_cast<size_t>(w) * static_cast<size_t>(h) * (rgba ? 4 : 3));
    return 0;
}

}  // namespace

int vk_renderer_read_scaled(GpuRenderer* renderer, int x, int y, int w, int h, uint8_t* out) {
    return read_into(renderer, x, y, w, h, out, true);
}

int vk_renderer_read_scaled_rgb(GpuRenderer* renderer, int x, int y, int w, int h, uint8_t* out) {
    return read_into(renderer, x, y, w, h, out, false);
}
