// The runtime's diagnostic channel: each (format, value) pair is reported once.
#pragma once

#include <cstdint>

// Prints "[kelvarin] " and fmt formatted with value on standard error the first
// time the pair occurs; fmt holds at most one conversion, for a 32-bit value.
// Pairs are told apart by the address of fmt, not by its text.
void rt_log_once(const char* fmt, uint32_t value);

// Pairs remembered; after this many, new pairs are no longer printed.
constexpr uint32_t kLogPairs = 4096;
