// The scaled read-back: the picture of a scaled renderer fetched as one RGB24
// picture, in one request, so that the renderer reads it back in one go.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gpu/gpu.h"

// Copies a rectangle of the renderer's scaled picture out as top-down RGB24
// rows, w * 3 bytes each; 0 or non-zero on failure.
using ScaledReadFunc = int (*)(GpuRenderer* renderer, int x, int y, int w, int h, uint8_t* rgb);

// 5120 x 4096 RGB24: a 640 x 480 display at scale 8 fits with room to spare.
constexpr size_t kScaledPictureBytes = 0x3C00000;

// Reads sw x sh scaled pixels from (sx, sy) through `read` as top-down RGB24
// into `picture` (kScaledPictureBytes). 0 when it arrived; -1 when the
// rectangle is empty, the picture does not fit, or the read failed.
int scaled_read(ScaledReadFunc read, GpuRenderer* renderer, int sx, int sy, int sw, int sh, uint8_t* picture);
