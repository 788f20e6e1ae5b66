#include "runtime/dma.h"

#include "gpu/gpu.h"
#include "runtime/irq.h"
#include "runtime/log.h"
#include "runtime/memory.h"

namespace {

constexpr int kChannels = 7;
constexpr uint32_t kChMdecIn = 0, kChMdecOut = 1, kChGpu = 2, kChCdrom = 3, kChSpu = 4, kChPio = 5, kChOtc = 6;

constexpr uint32_t kDpcr = 0x1F8010F0;
constexpr uint32_t kDpcrReset = 0x07654321;

// CHCR bits.
constexpr uint32_t kChcrFromRam = 1u << 0;
constexpr uint32_t kChcrBackward = 1u << 1;
constexpr uint32_t kChcrSyncMask = 0x600;
constexpr uint32_t kChcrLinkedList = 0x400;
constexpr uint32_t kChcrStart = 1u << 24;
constexpr uint32_t kChcrDoneMask = 0xEEFFFFFF;  // clears start (24) and trigger (28)

// DICR bits.
constexpr uint32_t kDicrStored = 0x0000003F;
constexpr uint32_t kDicrForce = 1u << 15;
constexpr uint32_t kDicrEnables = 0x007F0000;
constexpr uint32_t kDicrMasterEnable = 1u << 23;
constexpr uint32_t kDicrFlags = 0x7F000000;
constexpr uint32_t kDicrMasterFlag = 1u << 31;
constexpr uint32_t kDicrWritable = kDicrStored | kDicrForce | kDicrEnables | kDicrMasterEnable;

constexpr uint32_t kAddrMask = 0xFFFFFF;
constexpr uint32_t kRamWordMask = 0x1FFFFC;
constexpr uint32_t kMaxListNodes = 0x40000;
constexpr char kNotEmulated[] = "DMA channel %u started (not emulated)";

uint32_t s_madr[kChannels];
uint32_t s_bcr[kChannels];
uint32_t s_chcr[kChannels];
uint32_t s_dpcr = kDpcrReset;
uint32_t s_dicr = 0;

uint32_t ram_word(uint32_t a) {
    const uint8_t* p = mem_ram() + (a & kRamWordMask);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void set_ram_word(uint32_t a, uint32_t v) {
    uint8_t* p = mem_ram() + (a & kRamWordMask);
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

bool dicr_irq_condition(uint32_t d) {
    return (d & kDicrForce) || ((d & kDicrMasterEnable) && ((d & kDicrFlags) >> 24 & (d & kDicrEnables) >> 16));
}

uint32_t word_count(uint32_t c) {
    uint32_t n = s_bcr[c] & 0xFFFF;
    if (n == 0) n = 0x10000;
    const bool linked = c == kChGpu && (s_chcr[c] & kChcrSyncMask) == kChcrLinkedList;
    if ((s_chcr[c] & kChcrSyncMask) && !linked) n *= s_bcr[c] >> 16;
    return n;
}

void gpu_linked_list(uint32_t c) {
    uint32_t a = s_madr[c] & kRamWordMask;
    for (uint32_t node = 0; node < kMaxListNodes; ++node) {
        const uint32_t header = ram_word(a);
        for (uint32_t k = 1; k <= header >> 24; ++k) gpu_gp0_write_from(ram_word(a + 4 * k), a + 4 * k);
        if (header & 0x800000) break;
        a = header & kRamWordMask;
    }
    s_madr[c] = kAddrMask;
}

void gpu_block(uint32_t c, uint32_t count) {
    const uint32_t step = (s_chcr[c] & kChcrBackward) ? uint32_t(-4) : 4u;
    uint32_t a = s_madr[c];
    for (uint32_t i = 0; i < count; ++i, a += step) {
        if (s_chcr[c] & kChcrFromRam)
            gpu_gp0_write_from(ram_word(a), a);
        else
            set_ram_word(a, gpu_read());
    }
    s_madr[c] = (s_madr[c] + step * count) & kAddrMask;
}

// Ordering-table clear: a chain of empty list nodes from the top down.
void otc_clear(uint32_t c) {
    uint32_t n = s_bcr[c] & 0xFFFF;
    if (n == 0) n = 0x10000;
    uint32_t a = s_madr[c] & kRamWordMask;
    for (uint32_t i = 0; i < n; ++i, a -= 4) set_ram_word(a, i == n - 1 ? 0xFFFFFF : (a - 4) & 0x1FFFFF);
}

// Channels whose devices the runtime does not have yet move no data.
void device_absent(uint32_t c, uint32_t count) {
    rt_log_once(kNotEmulated, c);
    s_madr[c] = (s_madr[c] + 4 * count) & kAddrMask;
}

void complete(uint32_t c) {
    s_chcr[c] &= kChcrDoneMask;
    if (s_dicr & (1u << (16 + c))) s_dicr |= 1u << (24 + c);
    if (dicr_irq_condition(s_dicr)) {
        if (!(s_dicr & kDicrMasterFlag)) irq_raise(kIrqDma);
        s_dicr |= kDicrMasterFlag;
    } else {
        s_dicr &= ~kDicrMasterFlag;
    }
}

void start(uint32_t c) {
    switch (c) {
    case kChGpu:
        if ((s_chcr[c] & kChcrSyncMask) == kChcrLinkedList) {
            gpu_linked_list(c);
        } else {
            const uint32_t count = word_count(c);
            if (count) gpu_block(c, count);
        }
        break;
    case kChOtc:
        otc_clear(c);
        break;
    case kChPio:
        rt_log_once(kNotEmulated, c);
        break;
    case kChMdecIn:
    case kChMdecOut:
    case kChCdrom:
    case kChSpu: {
        const uint32_t count = word_count(c);
        if (count) device_absent(c, count);
        break;
    }
    default:
        break;
    }
    s_madr[c] &= kAddrMask;
    complete(c);
}

}  // namespace

void dma_reset() {
    for (int c = 0; c < kChannels; ++c) s_madr[c] = s_bcr[c] = s_chcr[c] = 0;
    s_dpcr = kDpcrReset;
    s_dicr = 0;
}

uint32_t dma_read(uint32_t addr) {
    if (addr == kDpcr) return s_dpcr;
    if (addr == kDicr) return s_dicr;
    const uint32_t c = (addr - kDmaFirst) >> 4;
    if (c >= kChannels) return 0;
    switch (addr & 0xC) {
    case 0x0: return s_madr[c];
    case 0x4: return s_bcr[c];
    case 0x8: return s_chcr[c];
    default: return 0;
    }
}

void dma_write(uint32_t addr, uint32_t value) {
    if (addr == kDpcr) {
        s_dpcr = value;
        return;
    }
    if (addr == kDicr) {
        // A 1 in a flag bit acknowledges it; the master flag is recomputed.
        uint32_t d = (s_dicr & kDicrFlags & ~(value & kDicrFlags)) | (value & kDicrWritable);
        if (dicr_irq_condition(d)) {
            d |= kDicrMasterFlag;
            irq_raise(kIrqDma);
        }
        s_dicr = d;
        return;
    }
    const uint32_t c = (addr - kDmaFirst) >> 4;
    if (c >= kChannels) return;
    switch (addr & 0xC) {
    case 0x0: s_madr[c] = value & kAddrMask; break;
    case 0x4: s_bcr[c] = value; break;
    case 0x8:
        s_chcr[c] = value;
        if (value & kChcrStart) start(c);
        break;
    default: break;
    }
}
