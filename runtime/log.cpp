#include "runtime/log.h"

#include <cstdio>

namespace {

struct SeenPair {
    const char* fmt;
    uint32_t value;
};

// Open addressing over indices into g_seen; twice the pairs keeps probes short.
constexpr uint32_t kIndexSize = kLogPairs * 2;

uint16_t s_index[kIndexSize];  // 0 = empty, else index into g_seen plus 1
bool s_full_noticed = false;

uint32_t pair_hash(const char* fmt, uint32_t value) {
    uint64_t h = reinterpret_cast<uintptr_t>(fmt) * 0x9E3779B97F4A7C15ull;
    h ^= value * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 29;
    return static_cast<uint32_t>(h) & (kIndexSize - 1);
}

}  // namespace

SeenPair g_seen[kLogPairs];
uint32_t g_seen_count = 0;

void rt_log_once(const char* fmt, uint32_t value) {
    if (!fmt) return;
    uint32_t slot = pair_hash(fmt, value);
    while (s_index[slot] != 0) {
        const SeenPair& p = g_seen[s_index[slot] - 1];
        if (p.fmt == fmt && p.value == value) return;
        slot = (slot + 1) & (kIndexSize - 1);
    }
    if (g_seen_count >= kLogPairs) {
        // A game that keeps producing new pairs would otherwise flood the
        // terminal with one line per access.
        if (!s_full_noticed) {
            s_full_noticed = true;
            std::fputs("[kelvarin] too many distinct messages; further new ones are not shown\n", stderr);
        }
        return;
    }
    g_seen[g_seen_count] = {fmt, value};
    s_index[slot] = static_cast<uint16_t>(++g_seen_count);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::fputs("[kelvarin] ", stderr);
    std::fprintf(stderr, fmt, value);
    std::fputc('\n', stderr);
#pragma GCC diagnostic pop
}
