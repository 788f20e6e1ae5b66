#include "runner/scaled_read.h"

int scaled_read(ScaledReadFunc read, GpuRenderer* renderer, int sx, int sy, int sw, int sh, uint8_t* picture) {
    if (sw < 1 || sh < 1) return -1;
    if (static_cast<size_t>(sw) * static_cast<size_t>(sh) * 3 > kScaledPictureBytes) return -1;
    return read(renderer, sx, sy, sw, sh, picture) != 0 ? -1 : 0;
}
