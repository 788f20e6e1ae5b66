/*
 * Fetches a rectangle band by band and strips each RGBA pixel to RGB24; the caller owns both
 * buffers, and the picture is complete only when the answer is 0.
 */
#include "runner/scaled_read.h"

int frame_read_scaled(ScaledReadFunc read, GpuRenderer* renderer, int sx, int sy, int sw, int sh, uint8_t* band,
                      uint8_t* picture) {
    if (sw < 1 || sh < 1) return -1;
    const size_t pass = static_cast<size_t>(sw) * 4 + kScaledRowSlack;
    if (pass > kScaledBandBytes) return -1;
    if (static_cast<size_t>(sw) * static_cast<size_t>(sh) * 3 > kScaledPictureBytes) return -1;
    // With sw = 2560 a row takes 10240 + 256 = 10496 bytes, so 199 rows fit a band and 1920 rows
    // take ten reads, the last of 129.
    const int rows_per_pass = static_cast<int>(kScaledBandBytes / pass);
    for (int row = 0; row < sh; row += rows_per_pass) {
        const int rows = rows_per_pass < sh - row ? rows_per_pass : sh - row;
        if (read(renderer, sx, sy + row, sw, rows, band) != 0) return -1;
        const uint8_t* src = band;
        uint8_t* dst = picture + static_cast<size_t>(row) * sw * 3;
        for (size_t n = static_cast<size_t>(rows) * sw; n > 0; --n) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            src += 4;
            dst += 3;
        }
    }
    return 0;
}
