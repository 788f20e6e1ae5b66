// The scaled read-back: the picture of a scaled renderer fetched in horizontal
// bands that fit one fixed staging buffer, packed into one RGB24 picture.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gpu/gpu.h"

// Copies a rectangle of the renderer's scaled picture out as RGBA8 rows; 0 or
// non-zero on failure.
using ScaledReadFunc = int (*)(GpuRenderer* renderer, int x, int y, int w, int h, uint8_t* rgba);

// 5120 x 4096 RGB24: a 640 x 480 display at scale 8 fits with room to spare.
constexpr size_t kScaledPictureBytes = 0x3C00000;
// One band of RGBA rows, and the renderer's own read-back limit.
constexpr size_t kScaledBandBytes = 0x200000;
// Room a band leaves per row beyond its pixels, as the renderer's staging wants.
constexpr size_t kScaledRowSlack = 256;

// Reads sw x sh scaled pixels from (sx, sy) through `read` in bands of whole rows
// into `band` (kScaledBandBytes) and packs them as top-down RGB24 into `picture`
// (kScaledPictureBytes). 0 when every band arrived; -1 when the rectangle is
// empty, a row does not fit one band, the picture does not fit, or a read failed.
int frame_read_scaled(ScaledReadFunc read, GpuRenderer* renderer, int sx, int sy, int sw, int sh, uint8_t* band,
                      uint8_t* picture);
