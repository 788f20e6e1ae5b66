#include "runtime/io.h"

#include <cstring>

#include "runtime/log.h"
#include "runtime/memory.h"
#include "runtime/timing.h"

namespace {

// Shadow of the whole I/O area, indexed by address minus kIoBase: storage for
// the memory-control registers and for every register no device answers.
uint8_t s_io[kIoSize + kAreaGuard];

constexpr uint32_t kSioFirst = 0x1F801040, kSioLast = 0x1F80104F;
constexpr uint32_t kSpuFirst = 0x1F801C00, kSpuLast = 0x1F801FFF;
constexpr uint32_t kMemCtrlLast = 0x1F801020;
constexpr uint32_t kRamSizeReg = 0x1F801060;

uint32_t shadow_read(uint32_t phys, int n) {
    const uint8_t* p = s_io + (phys - kIoBase);
    uint32_t v = 0;
    std::memcpy(&v, p, static_cast<size_t>(n));
    return v;
}

void shadow_write(uint32_t phys, uint32_t value, int n) {
    std::memcpy(s_io + (phys - kIoBase), &value, static_cast<size_t>(n));
}

uint32_t unhandled_read(uint32_t phys, int n) {
    rt_log_once("unhandled I/O read at %08X", phys);
    return shadow_read(phys, n);
}

void unhandled_write(uint32_t phys, uint32_t value, int n) {
    rt_log_once("unhandled I/O write at %08X", phys);
    shadow_write(phys, value, n);
}

bool is_memory_control(uint32_t w) { return (w >= kIoBase && w <= kMemCtrlLast) || w == kRamSizeReg; }

}  // namespace

void io_reset() {
    std::memset(s_io, 0, sizeof s_io);
    timing_reset();
}

uint32_t io_read(uint32_t phys, int n) {
    if (phys >= kSioFirst && phys <= kSioLast) return unhandled_read(phys, n);
    if (phys >= kSpuFirst && phys <= kSpuLast) return unhandled_read(phys, n);
    const uint32_t w = phys & ~3u;
    if (is_memory_control(w)) return shadow_read(phys, n);
    return unhandled_read(phys, n);
}

void io_write(uint32_t phys, uint32_t value, int n) {
    if (phys >= kSioFirst && phys <= kSioLast) return unhandled_write(phys, value, n);
    if (phys >= kSpuFirst && phys <= kSpuLast) return unhandled_write(phys, value, n);
    const uint32_t w = phys & ~3u;
    if (is_memory_control(w)) return shadow_write(phys, value, n);
    unhandled_write(phys, value, n);
}
