// A captured code block ("ovl_*.bin"), written by the game process when the game
// calls code the plugin lacks and read by the recompiler's rebuild: a 20-byte
// header (magic, entry, base, length, little-endian) and the RAM bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/fnv.h"

constexpr char kCaptureMagic[8] = {'K', 'V', 'R', 'O', 'V', 'L', '1', 0};
constexpr size_t kCaptureHeaderSize = 20;
constexpr size_t kCaptureEntry = 8;
constexpr size_t kCaptureBase = 12;
constexpr size_t kCaptureLength = 16;
// The largest block the writer saves, and the reader accepts.
constexpr uint32_t kCaptureMaxBlock = 0x100000;

// The block's content hash, which also names its generated code: FNV-1a over
// the bytes, seeded with the base, so that one code at two bases is two blocks.
inline uint32_t capture_block_hash(uint32_t base, const uint8_t* bytes, size_t len) {
    return fnv1a32(kFnv32Basis ^ base, bytes, len);
}
