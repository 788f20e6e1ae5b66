// Flat interface to an opened disc image for the module-style parts of the game
// process (CD-ROM drive, game runner): an opaque handle and plain functions.
// Track numbers count from 1 in sheet order; they are positions, not the
// numbers written in the sheet. Unlike the rest of disc/, whose C++ functions
// answer a bool and a message, these answer as C does: 1 for yes or done, 0
// for no, and null for a handle or buffer that could not be had.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxDisc PsxDisc;

// 1 when the file at path is a disc image by its content (a cue sheet, a raw
// or an ISO image), whatever its name: the one rule the launcher's disc reader
// follows too.
int psx_disc_is_image(const char* path);
// 1 when path names the same file (device and inode) as the disc image at
// image_path or one of the image files its cue sheet names.
int psx_disc_is_part(const char* image_path, const char* path);

// Null on failure, with the message in err (cut to err_size - 1 characters).
PsxDisc* psx_disc_open(const char* path, char* err, size_t err_size);
void psx_disc_close(PsxDisc* disc);

// 1 and 2352 bytes in out; 0 when lba is past the disc or the read fails.
int psx_disc_read_raw(PsxDisc* disc, uint32_t lba, uint8_t* out);
uint32_t psx_disc_sector_count(PsxDisc* disc);
int psx_disc_track_count(PsxDisc* disc);
// INDEX 01 of a track; 0 for a track out of range.
uint32_t psx_disc_track_start(PsxDisc* disc, int track);
int psx_disc_track_audio(PsxDisc* disc, int track);

// Finds an ISO 9660 file by path, without regard to case; "\" and "/" both
// separate folders and leading ones are ignored. 1 with its first sector and
// byte size; 0 when no file matches or the file does not fit in the image.
int psx_disc_find_file(PsxDisc* disc, const char* name, uint32_t* lba, uint32_t* size);
// The whole file that name names (found as psx_disc_find_file finds it, read
// as the launcher reads it: read_disc_file), in a new buffer with a NUL after
// its bytes, to be released with free; its size in *len (len may be null).
// Null when there is no such file, it is too large, or a sector cannot be read.
char* psx_disc_read_file(PsxDisc* disc, const char* name, size_t* len);

#ifdef __cplusplus
}
#endif
