// Display description and the RGB24 picture of the display area.
#include "gpu/frame.h"

#include <cstring>

#include "gpu/gpu_state.h"

namespace {

constexpr int kVramLineBytes = kVramWidth * 2;

}  // namespace

void gpu_display(GpuDisplay* out) {
    const int32_t mode = g_gpu.display_mode;
    out->x = g_gpu.display_x;
    out->y = g_gpu.display_y;
    out->width = gpu_display_width(mode);
    out->height = (mode & kDisplayTallBits) == kDisplayTallBits ? 480 : 240;
    out->colour24 = (mode & kDisplayColour24) ? 1 : 0;
    out->enabled = g_gpu.display_disabled ? 0 : 1;
}

int gpu_frame_rgb(uint8_t* rgb, int* w, int* h) {
    GpuDisplay d;
    gpu_display(&d);
    *w = d.width;
    *h = d.height;
    if (!d.enabled) {
        std::memset(rgb, 0, static_cast<size_t>(d.width) * d.height * 3);
        return 0;
    }
    if (d.width <= 0 || d.height <= 0) return 0;
    uint8_t* out = rgb;
    for (int r = 0; r < d.height; ++r) {
        const uint16_t* line = g_vram + ((static_cast<uint32_t>(d.y + r) & kVramYMask) * kVramWidth);
        if (!d.colour24) {
            for (int k = 0; k < d.width; ++k) {
                const uint32_t c = line[(static_cast<uint32_t>(d.x + k)) & kVramXMask];
                *out++ = gpu_expand5(c & 31);
                *out++ = gpu_expand5((c >> 5) & 31);
                *out++ = gpu_expand5((c >> 10) & 31);
            }
        } else {
            // 24-bit pictures are a byte string across the line, and one that runs
            // past the right edge continues at the start of the same line.
            int p = (2 * d.x) % kVramLineBytes;
            for (int k = 0; k < d.width * 3; ++k) {
                *out++ = static_cast<uint8_t>(line[p >> 1] >> ((p & 1) * 8));
                p = (p + 1) & (kVramLineBytes - 1);
            }
        }
    }
    return 0;
}
