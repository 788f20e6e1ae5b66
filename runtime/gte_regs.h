// Geometry coprocessor register numbers and FLAG bits, as the register file,
// the commands and the precise-vertex table name them.
#pragma once

#include <cstdint>

// Data registers.
constexpr uint32_t kGteVxy0 = 0;
constexpr uint32_t kGteVz0 = 1, kGteVz1 = 3, kGteVz2 = 5;
constexpr uint32_t kGteRgbc = 6;
constexpr uint32_t kGteOtz = 7;
constexpr uint32_t kGteIr0 = 8, kGteIr1 = 9, kGteIr2 = 10, kGteIr3 = 11;
constexpr uint32_t kGteSxy0 = 12, kGteSxy1 = 13, kGteSxy2 = 14, kGteSxyp = 15;
constexpr uint32_t kGteSz0 = 16, kGteSz1 = 17, kGteSz2 = 18, kGteSz3 = 19;
constexpr uint32_t kGteRgb0 = 20, kGteRgb1 = 21, kGteRgb2 = 22;
constexpr uint32_t kGteMac0 = 24, kGteMac1 = 25;
constexpr uint32_t kGteIrgb = 28, kGteOrgb = 29;
constexpr uint32_t kGteLzcs = 30, kGteLzcr = 31;

// Control registers: the first of each matrix or vector.
constexpr uint32_t kGteRotation = 0;
constexpr uint32_t kGteTranslation = 5;
constexpr uint32_t kGteLight = 8;
constexpr uint32_t kGteBackground = 13;
constexpr uint32_t kGteLightColour = 16;
constexpr uint32_t kGteFarColour = 21;
constexpr uint32_t kGteOfx = 24, kGteOfy = 25;
constexpr uint32_t kGteH = 26;
constexpr uint32_t kGteDqa = 27, kGteDqb = 28;
constexpr uint32_t kGteZsf3 = 29, kGteZsf4 = 30;
constexpr uint32_t kGteFlag = 31;

// FLAG: bits 12-30 are the error bits, 31 their summary over the bits in
// kGteFlagErrorMask.
constexpr uint32_t kGteFlagWritable = 0x7FFFF000u;
constexpr uint32_t kGteFlagErrorMask = 0x7F87E000u;
constexpr uint32_t kGteFlagSummary = 0x80000000u;
