// The sound dump: a 16-bit PCM WAV file written as the game plays. The header's
// sizes are brought up to date about once a second and the file flushed, so
// that a process that ends without closing it (a restart for captured code, an
// abort, a crash) leaves a file that reads up to the last second.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr uint32_t kWavHeaderBytes = 44;
// The RIFF size field (data bytes + 36) is 32 bits wide.
constexpr uint32_t kWavMaxDataBytes = 0xFFFFFFFFu - (kWavHeaderBytes - 8);

struct WavWriter {
    FILE* file;
    int32_t channels;
    int32_t rate;
    uint32_t data_bytes;    // sample bytes written so far
    uint32_t header_bytes;  // data_bytes as the header on disk last said
    uint32_t limit_bytes;   // the most whole frames the format can hold
    int32_t full;           // 1 once sound past the limit was dropped
};

// 1 when a dump may be written at path: nothing readable is there, an empty
// file, an earlier sound dump (a RIFF WAVE file), or something that is no
// regular file (a device, which nothing truncates). A file of anything else is
// someone's data: 0.
int wav_may_replace(const char* path);
// Creates or replaces the file and writes the header; null with errno set on
// any failure (EEXIST for a file wav_may_replace refuses, which is left as it is).
WavWriter* wav_open(const char* path, int rate, int channels);
// Appends frames x channels samples. 0, or -1 with errno set on a failed write
// (nothing is counted for that call). 1 when this call reached the format's
// 4 GiB limit: the frames past it are dropped, and so is everything written
// afterwards (those calls answer 0).
int wav_write(WavWriter* w, const int16_t* samples, size_t frames);
// Rewrites the header with the final sizes, closes and frees; 0, or -1 with
// errno set when the seek, the header or the close failed.
int wav_close(WavWriter* w);
