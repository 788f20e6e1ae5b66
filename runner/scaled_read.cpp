/*
 * Rejects bad rectangles before the renderer sees them.
 */
#include "runner/scaled_read.h"

const uint8_t* scaled_read(ScaledReadFunc read, GpuRenderer* renderer, int sx, int sy, int sw, int sh) {
    if (sw < 1 || sh < 1) return nullptr;
    // Widened first, so the product cannot overflow int.
    if (static_cast<size_t>(sw) * static_cast<size_t>(sh) * 3 > kScaledPictureBytes) return nullptr;
    return read(renderer, sx, sy, sw, sh);
}
