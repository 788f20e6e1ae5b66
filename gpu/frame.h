// The display area of video memory, as the registers describe it and as an RGB24
// picture for the frame hook.
#pragma once

#include <cstdint>

struct GpuDisplay {
    int32_t x;  // display start in video memory
    int32_t y;
    int32_t width;
    int32_t height;
    int32_t colour24;  // 1 in 24-bit display mode
    int32_t enabled;
};

void gpu_display(GpuDisplay* out);

// A 5-bit colour channel of video memory as 8 bits, as every picture of it
// shows it: the top bits repeated below.
constexpr uint8_t gpu_expand5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }

// Writes the display area as rows of RGB24 (top-down, no padding) and stores its
// size in *w and *h; rgb must hold width x height x 3 bytes (at most 640x480x3).
// A disabled display gives black. Always returns 0.
int gpu_frame_rgb(uint8_t* rgb, int* w, int* h);
