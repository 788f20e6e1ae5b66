#include "runtime/io.h"

#include <cstring>

#include "gpu/gpu.h"
#include "runtime/bios.h"
#include "runtime/cdrom.h"
#include "runtime/dma.h"
#include "runtime/irq.h"
#include "runtime/log.h"
#include "runtime/mdec.h"
#include "runtime/ram.h"
#include "runtime/sio.h"
#include "runtime/spu.h"
#include "runtime/timers.h"
#include "runtime/timing.h"

namespace {

// Shadow of the whole I/O area, indexed by address minus kIoBase: storage for
// the memory-control registers and for every register no device answers.
uint8_t s_io[kIoSize + kAreaGuard];

constexpr uint32_t kSpuFirst = 0x1F801C00, kSpuLast = 0x1F801FFF;
constexpr uint32_t kMemCtrlLast = 0x1F801020;
constexpr uint32_t kRamSizeReg = 0x1F801060;
constexpr uint32_t kGp0 = 0x1F801810;  // GPUREAD when read
constexpr uint32_t kGp1 = 0x1F801814;  // GPUSTAT when read

uint32_t low_bytes(uint32_t v, int n) { return n == 4 ? v : v & ((1u << (8 * n)) - 1); }

uint32_t shadow_read(uint32_t phys, int n) {
    uint32_t v = 0;
    std::memcpy(&v, s_io + (phys - kIoBase), static_cast<size_t>(n));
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

// Sound registers are halfwords: a byte read takes its half, a word access
// covers two registers, and a byte write fills the whole halfword.
uint32_t spu_io_read(uint32_t phys, int n) {
    const uint32_t o = (phys - kSpuFirst) & ~1u;
    const uint32_t h = spu_read16(o);
    if (n == 1) return (phys & 1) ? h >> 8 : h & 0xFF;
    if (n == 2) return h;
    return h | uint32_t{spu_read16(o + 2)} << 16;
}

void spu_io_write(uint32_t phys, uint32_t value, int n) {
    const uint32_t o = (phys - kSpuFirst) & ~1u;
    spu_write16(o, static_cast<uint16_t>(n == 1 ? value & 0xFF : value));
    if (n == 4) spu_write16(o + 2, static_cast<uint16_t>(value >> 16));
}

bool is_memory_control(uint32_t w) { return (w >= kIoBase && w <= kMemCtrlLast) || w == kRamSizeReg; }
bool is_dma(uint32_t w) { return w >= kDmaFirst && w <= kDmaLast; }
bool is_timer(uint32_t w) { return w >= kTimerFirst && w <= kTimerLast; }

uint32_t dma_narrow_read(uint32_t phys, uint32_t w, int n) {
    return low_bytes(dma_read(w) >> (8 * (phys & 3)), n);
}

// A narrow DMA write changes only its bytes of the register; DICR's flags count
// as 0 in the merge, so that it acknowledges none of them.
void dma_narrow_write(uint32_t phys, uint32_t w, uint32_t value, int n) {
    if (n == 4) {
        dma_write(w, value);
        return;
    }
    uint32_t old = dma_read(w);
    if (w == kDicr) old &= 0x00FFFFFF;
    const uint32_t shift = 8 * (phys & 3);
    const uint32_t mask = (n == 1 ? 0xFFu : 0xFFFFu) << shift;
    dma_write(w, (old & ~mask) | ((value << shift) & mask));
}

// Byte i of an access is drive register (phys + i) & 3.
uint32_t cdrom_bytes_read(uint32_t phys, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint32_t(cdrom_read(static_cast<int>((phys + i) & 3))) << (8 * i);
    return v;
}

void cdrom_bytes_write(uint32_t phys, uint32_t value, int n) {
    for (int i = 0; i < n; ++i) cdrom_write((phys + i) & 3, (value >> (8 * i)) & 0xFF);
}

}  // namespace

void io_reset() {
    std::memset(s_io, 0, sizeof s_io);
    dma_reset();
    irq_reset();
    timing_reset();
    cdrom_reset();
    sio_reset();
    spu_reset();
    mdec_reset();
    bios_libc_reset();
    gpu_init(gpu_backend());
}

uint32_t io_read(uint32_t phys, int n) {
    if (phys >= kSioFirst && phys <= kSioLast) return low_bytes(sio_read(phys, n), n);
    if (phys >= kSpuFirst && phys <= kSpuLast) return spu_io_read(phys, n);
    const uint32_t w = phys & ~3u;
    if (is_memory_control(w)) return shadow_read(phys, n);
    if (w == kIStat) {
        // Polling the interrupt lines lets console time pass.
        rt_safe_point();
        return low_bytes(irq_read(w), n);
    }
    if (w == kIMask) return low_bytes(irq_read(w), n);
    if (is_dma(w)) return dma_narrow_read(phys, w, n);
    if (is_timer(w)) return low_bytes(timer_read(w), n);
    if (w == kCdromFirst) return cdrom_bytes_read(phys, n);
    if (w == kGp0) return low_bytes(gpu_read(), n);
    if (w == kGp1) {
        rt_safe_point();
        return low_bytes(gpu_status(), n);
    }
    if (w == kMdecData || w == kMdecControl) return low_bytes(mdec_read(w), n);
    return unhandled_read(phys, n);
}

void io_write(uint32_t phys, uint32_t value, int n) {
    if (phys >= kSioFirst && phys <= kSioLast) return sio_write(phys, value, n);
    if (phys >= kSpuFirst && phys <= kSpuLast) return spu_io_write(phys, value, n);
    const uint32_t w = phys & ~3u;
    if (is_memory_control(w)) return shadow_write(phys, value, n);
    if (w == kIStat || w == kIMask) return irq_write(w, value);
    if (is_dma(w)) return dma_narrow_write(phys, w, value, n);
    if (is_timer(w)) return timer_write(w, value);
    if (w == kCdromFirst) return cdrom_bytes_write(phys, value, n);
    if (w == kGp0) return gpu_gp0_write(value);
    if (w == kGp1) return gpu_gp1_write(value);
    if (w == kMdecData || w == kMdecControl) return mdec_write(w, value);
    unhandled_write(phys, value, n);
}
