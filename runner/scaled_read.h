// The scaled read-back: the picture of a scaled renderer fetched as one RGB24
// picture, in one request, so that the renderer reads it back in one go and
// the host reads it where the renderer put it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gpu/gpu.h"

// A rectangle of the renderer's scaled picture as top-down RGB24 rows, w * 3
// bytes each, where the renderer keeps it (valid until its next read-back), or
// null on failure.
using ScaledReadFunc = const uint8_t* (*)(GpuRenderer* renderer, int x, int y, int w, int h);

// The largest picture asked for, 5120 x 4096 RGB24: a 640 x 480 display at
// scale 8 fits with room to spare.
constexpr size_t kScaledPictureBytes = 0x3C00000;

// Reads sw x sh scaled pixels from (sx, sy) through `read` in one request: the
// picture, or null when the rectangle is empty or larger than
// kScaledPictureBytes, or the read failed.
const uint8_t* scaled_read(ScaledReadFunc read, GpuRenderer* renderer, int sx, int sy, int sw, int sh);
