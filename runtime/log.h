// The runtime's diagnostic channel (rt_log_once, declared with the plugin
// contract): prints "[kelvarin] " and fmt formatted with value on standard error
// the first time the pair occurs; fmt holds at most one conversion, for a 32-bit
// value. Pairs are told apart by the address of fmt, not by its text.
#pragma once

#include <cstdint>

#include "sdk/include/psx_runtime.h"

// Pairs remembered; after this many, new pairs are no longer printed.
constexpr uint32_t kLogPairs = 4096;
