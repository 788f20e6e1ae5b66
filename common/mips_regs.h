// R3000A register numbers: the general registers by their ABI names, the COP0
// status register and its bits.
#pragma once

#include <cstdint>

constexpr int kRegZero = 0;
constexpr int kRegAt = 1;
constexpr int kRegV0 = 2;
constexpr int kRegV1 = 3;
constexpr int kRegA0 = 4;
constexpr int kRegA1 = 5;
constexpr int kRegA2 = 6;
constexpr int kRegA3 = 7;
constexpr int kRegT0 = 8;
constexpr int kRegT1 = 9;
constexpr int kRegT2 = 10;
constexpr int kRegT3 = 11;
constexpr int kRegT4 = 12;
constexpr int kRegT5 = 13;
constexpr int kRegT6 = 14;
constexpr int kRegT7 = 15;
constexpr int kRegS0 = 16;
constexpr int kRegS1 = 17;
constexpr int kRegS2 = 18;
constexpr int kRegS3 = 19;
constexpr int kRegS4 = 20;
constexpr int kRegS5 = 21;
constexpr int kRegS6 = 22;
constexpr int kRegS7 = 23;
constexpr int kRegT8 = 24;
constexpr int kRegT9 = 25;
constexpr int kRegK0 = 26;
constexpr int kRegK1 = 27;
constexpr int kRegGp = 28;
constexpr int kRegSp = 29;
constexpr int kRegFp = 30;
constexpr int kRegRa = 31;

constexpr uint32_t kCop0Sr = 12;

// Status register bits.
constexpr uint32_t kSrIec = 1u << 0;   // current interrupt enable
constexpr uint32_t kSrIm2 = 1u << 10;  // interrupt mask bit of the interrupt controller's line
constexpr uint32_t kSrIsc = 1u << 16;  // isolate cache: CPU stores reach no memory
