// Host files of the game process: whole files read (the boot executable and
// SYSTEM.CNF of an extracted folder), 24-bit BMP pictures written (screenshots
// and frame dumps) and folder creation (the frame-dump folder). Each answers 0
// or -1, or a buffer or null.
#pragma once

#include <cstddef>
#include <cstdint>

#include "disc/disc.h"

// Largest file host_file_read takes: the largest file read whole from a disc,
// far above any SYSTEM.CNF or boot executable, far below what would strain the
// allocator.
constexpr size_t kHostFileReadLimit = kMaxDiscFile;

// A whole regular file of 1 to kHostFileReadLimit bytes in a new buffer with a
// NUL after its bytes (release it with free), its size in *len (len may be
// null); null on failure. Files of a disc come from psx_disc_read_file.
char* host_file_read(const char* path, size_t* len);

// Writes `height` rows of `width` RGB pixels (top row first, no padding) as an
// uncompressed bottom-up BMP, written beside path and renamed into place (a
// device or a link at path is written through). 0 when the whole file was
// written, closed and put in place, -1 with errno set to the cause otherwise;
// a file written in part is removed, and a picture already at path is kept.
int host_file_write_bmp(const char* path, const uint8_t* rgb, int width, int height);

// Creates `path` and every missing parent. 0 when `path` names a folder afterwards.
int host_file_make_dirs(const char* path);
