// Host-file helpers of the game process: 24-bit BMP pictures (screenshots and
// frame dumps) and folder creation (the frame-dump folder).
#pragma once

#include <cstdint>

// Writes `height` rows of `width` RGB pixels (top row first, no padding) as an
// uncompressed bottom-up BMP. 0 when the whole file was written and closed, -1
// with errno set to the cause otherwise; a file written in part is removed.
int bmp_write(const char* path, const uint8_t* rgb, int width, int height);

// Creates `path` and every missing parent. 0 when `path` names a folder afterwards.
int make_dirs(const char* path);
