// The runtime's diagnostic channel (rt_log_once, declared with the plugin
// contract): prints "[kelvarin] " and fmt formatted with value on standard error
// the first time the pair occurs; fmt holds at most one conversion, for a 32-bit
// value. Pairs are told apart by the address of fmt, not by its text.
#pragma once

#include <cstdint>

#include "sdk/include/psx_runtime.h"

// Pairs remembered; after this many, new pairs are no longer printed.
constexpr uint32_t kLogPairs = 4096;

// The pairs printed so far; the console holds the record, so a fresh console
// prints every message again.
struct LogPair {
    const char* fmt;
    uint32_t value;
};
// Open addressing over indices into seen; twice the pairs keeps probes short.
constexpr uint32_t kLogIndexSize = kLogPairs * 2;
struct LogState {
    uint16_t index[kLogIndexSize];  // 0 = empty, else index into seen plus 1
    LogPair seen[kLogPairs];
    uint32_t count;
    bool full_noticed;
};
extern LogState& g_log;
