// The PS-X EXE header: a 2048-byte header, then the text that is copied to its
// load address. The recompiler and the runtime's loader read the same fields.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr char kExeMagic[8] = {'P', 'S', '-', 'X', ' ', 'E', 'X', 'E'};
constexpr size_t kExeHeaderSize = 2048;

// Offsets of the little-endian header words.
constexpr size_t kExeEntryPc = 0x10;
constexpr size_t kExeGp = 0x14;
constexpr size_t kExeTextAddr = 0x18;
constexpr size_t kExeTextSize = 0x1C;
constexpr size_t kExeBssAddr = 0x28;
constexpr size_t kExeBssSize = 0x2C;
constexpr size_t kExeStackAddr = 0x30;
constexpr size_t kExeStackSize = 0x34;

// The stack when the header names none.
constexpr uint32_t kExeDefaultStack = 0x801FFFF0;
