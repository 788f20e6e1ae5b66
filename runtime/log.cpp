/*
 * Prints a pair of format address and value once, until kLogPairs are held, finding earlier pairs
 * by hashing into an index probed linearly.
 */
#include "runtime/log.h"

#include <cstdio>

namespace {

uint32_t pair_hash(const char* fmt, uint32_t value) {
    uint64_t h = reinterpret_cast<uintptr_t>(fmt) * 0x9E3779B97F4A7C15ull;
    h ^= value * 0xC2B2AE3D27D4EB4Full;
    // Folds high bits into the low 13 that the mask keeps.
    h ^= h >> 29;
    return static_cast<uint32_t>(h) & (kLogIndexSize - 1);
}

}  // namespace

void rt_log_once(const char* fmt, uint32_t value) {
    if (!fmt) return;
    uint32_t slot = pair_hash(fmt, value);
    // An empty slot always turns up, since at most 4096 of the 8192 are filled.
    while (g_log.index[slot] != 0) {
        const LogPair& p = g_log.seen[g_log.index[slot] - 1];
        if (p.fmt == fmt && p.value == value) return;
        slot = (slot + 1) & (kLogIndexSize - 1);
    }
    // Tested after the probe, so a pair already printed returns above without triggering the
    // notice.
    if (g_log.count >= kLogPairs) {
        // A game that keeps producing new pairs would otherwise flood the
        // terminal with one line per access.
        if (!g_log.full_noticed) {
            g_log.full_noticed = true;
            std::fputs("[kelvarin] too many distinct messages; further new ones are not shown\n", stderr);
        }
        return;
    }
    g_log.seen[g_log.count] = {fmt, value};
    g_log.index[slot] = static_cast<uint16_t>(++g_log.count);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::fputs("[kelvarin] ", stderr);
    std::fprintf(stderr, fmt, value);
    std::fputc('\n', stderr);
#pragma GCC diagnostic pop
}
