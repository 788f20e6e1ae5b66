/*
 * Moves words between RAM and the connected device ports when a CHCR write sets the start bit.
 * dma_write stores the register first, start picks a mover by channel, the mover works from the
 * register values in g_dma, and complete then clears the start bit and updates the interrupt flags
 * in DICR. Since all this happens within the register write, CHCR already shows the channel idle
 * when the game next reads it. An empty port moves no words, but the channel still completes.
 */
#include "runtime/dma.h"

#include "runtime/irq_lines.h"
#include "runtime/log.h"
#include "runtime/ram.h"

namespace {

constexpr int kChannels = kDmaChannels;
constexpr uint32_t kChMdecIn = 0, kChMdecOut = 1, kChGpu = kDmaChannelGpu, kChCdrom = 3, kChSpu = 4, kChPio = 5,
                   kChOtc = 6;

constexpr uint32_t kDpcr = 0x1F8010F0;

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
constexpr uint32_t kMaxListNodes = 0x40000;
constexpr char kNotEmulated[] = "DMA channel %u started (not emulated)";

// The shifts line up flag bit 24+c with enable bit 16+c: for channel 2, bits 26 and 18 both land
// on bit 2. A flag whose enable is off does not count; the force bit alone is enough.
bool dicr_irq_condition(uint32_t d) {
    return (d & kDicrForce) || ((d & kDicrMasterEnable) && ((d & kDicrFlags) >> 24 & (d & kDicrEnables) >> 16));
}

// BCR 0x00100010 gives 16 words in sync mode 0 and 16 * 16 = 256 in a block mode. A low half of 0
// means 0x10000, while a high half of 0 makes the product 0, and start then skips the mover.
uint32_t word_count(uint32_t c) {
    uint32_t n = g_dma.regs.bcr[c] & 0xFFFF;
    if (n == 0) n = 0x10000;
    const bool linked = c == kChGpu && (g_dma.regs.chcr[c] & kChcrSyncMask) == kChcrLinkedList;
    if ((g_dma.regs.chcr[c] & kChcrSyncMask) && !linked) n *= g_dma.regs.bcr[c] >> 16;
    return n;
}

// The GPU channel's own transfers: a linked list of packets, or a block either
// way in either direction.
void gpu_linked_list(uint32_t c) {
    const DmaPort port = g_dma.ports[c];  // a copy: the device calls cannot change it
    uint32_t a = g_dma.regs.madr[c] & kRamWordMask;
    // The limit ends a list that links back into itself, which would otherwise hang the register
    // write.
    for (uint32_t node = 0; node < kMaxListNodes; ++node) {
        // The top byte counts the words after the header and the low 24 bits give the next node:
        // 0x04001000 sends four words, then goes on at 0x1000.
        const uint32_t header = ram_read32(a);
        if (port.from_ram)
            for (uint32_t k = 1; k <= header >> 24; ++k) port.from_ram(ram_read32(a + 4 * k), a + 4 * k);
        // Tested after the packet is sent, so the last node's words still reach the port. The
        // 0xFFFFFF that otc_clear writes has this bit set.
        if (header & 0x800000) break;
        a = header & kRamWordMask;
    }
    g_dma.regs.madr[c] = kAddrMask;
}

void gpu_block(uint32_t c, uint32_t count) {
    const DmaPort port = g_dma.ports[c];  // a copy: the device calls cannot change it
    const uint32_t step = (g_dma.regs.chcr[c] & kChcrBackward) ? uint32_t(-4) : 4u;
    uint32_t a = g_dma.regs.madr[c];
    for (uint32_t i = 0; i < count; ++i, a += step) {
        if (g_dma.regs.chcr[c] & kChcrFromRam) {
            if (port.from_ram) port.from_ram(ram_read32(a), a);
        } else if (port.to_ram) {
            ram_write32(a, port.to_ram());
        }
    }
    g_dma.regs.madr[c] = (g_dma.regs.madr[c] + step * count) & kAddrMask;
}

// Ordering-table clear: a chain of empty list nodes from the top down.
void otc_clear(uint32_t c) {
    uint32_t n = g_dma.regs.bcr[c] & 0xFFFF;
    if (n == 0) n = 0x10000;
    uint32_t a = g_dma.regs.madr[c] & kRamWordMask;
    // With n = 4 and MADR 0x100C, the words at 0x100C, 0x1008 and 0x1004 each point 4 bytes lower,
    // and 0x1000 gets the end mark.
    for (uint32_t i = 0; i < n; ++i, a -= 4) ram_write32(a, i == n - 1 ? 0xFFFFFF : (a - 4) & 0x1FFFFF);
}

// Channels 0, 1, 3 and 4: words upward from MADR, to or from the device's port.
void device_block(uint32_t c, uint32_t count) {
    const DmaPort port = g_dma.ports[c];  // a copy: the device calls cannot change it
    const bool from_ram = port.from_ram && (!port.to_ram || (g_dma.regs.chcr[c] & kChcrFromRam));
    uint32_t a = g_dma.regs.madr[c];
    if (from_ram) {
        for (uint32_t i = 0; i < count; ++i, a += 4) port.from_ram(ram_read32(a), a);
    } else if (port.to_ram) {
        for (uint32_t i = 0; i < count; ++i, a += 4) ram_write32(a, port.to_ram());
    } else {
        rt_log_once(kNotEmulated, c);
    }
    g_dma.regs.madr[c] = (g_dma.regs.madr[c] + 4 * count) & kAddrMask;
}

void complete(uint32_t c) {
    g_dma.regs.chcr[c] &= kChcrDoneMask;
    if (g_dma.regs.dicr & (1u << (16 + c))) g_dma.regs.dicr |= 1u << (24 + c);
    if (dicr_irq_condition(g_dma.regs.dicr)) {
        // The line is raised only when the master flag goes from 0 to 1; later completions add
        // their flags without another raise until the flag drops.
        if (!(g_dma.regs.dicr & kDicrMasterFlag)) irq_line_raise(kIrqDma);
        g_dma.regs.dicr |= kDicrMasterFlag;
    } else {
        g_dma.regs.dicr &= ~kDicrMasterFlag;
    }
}

void start(uint32_t c) {
    switch (c) {
    case kChGpu:
        if ((g_dma.regs.chcr[c] & kChcrSyncMask) == kChcrLinkedList) {
            gpu_linked_list(c);
        } else {
            const uint32_t count = word_count(c);
            if (count) gpu_block(c, count);
        }
        break;
    case kChOtc: otc_clear(c); break;
    case kChPio: rt_log_once(kNotEmulated, c); break;
    case kChMdecIn:
    case kChMdecOut:
    case kChCdrom:
    case kChSpu: {
        const uint32_t count = word_count(c);
        if (count) device_block(c, count);
        break;
    }
    default: break;
    }
    g_dma.regs.madr[c] &= kAddrMask;
    complete(c);
}

}  // namespace

void dma_connect(const DmaPort ports[kDmaChannels]) {
    for (int c = 0; c < kChannels; ++c) g_dma.ports[c] = ports[c];
}

void dma_reset() { g_dma.regs = DmaRegs{}; }

uint32_t dma_read(uint32_t addr) {
    if (addr == kDpcr) return g_dma.regs.dpcr;
    if (addr == kDicr) return g_dma.regs.dicr;
    // 0x1F8010A8 is offset 0x28: channel 2, register 8 (CHCR). DPCR and DICR would come out as
    // channel 7, so they are handled before this; an address below kDmaFirst wraps to a large
    // number and fails the range check.
    const uint32_t c = (addr - kDmaFirst) >> 4;
    if (c >= kChannels) return 0;
    switch (addr & 0xC) {
    case 0x0: return g_dma.regs.madr[c];
    case 0x4: return g_dma.regs.bcr[c];
    case 0x8: return g_dma.regs.chcr[c];
    default: return 0;
    }
}

void dma_write(uint32_t addr, uint32_t value) {
    if (addr == kDpcr) {
        g_dma.regs.dpcr = value;
        return;
    }
    if (addr == kDicr) {
        // A 1 in a flag bit acknowledges it; the master flag is recomputed.
        uint32_t d = (g_dma.regs.dicr & kDicrFlags & ~(value & kDicrFlags)) | (value & kDicrWritable);
        if (dicr_irq_condition(d)) {
            d |= kDicrMasterFlag;
            irq_line_raise(kIrqDma);
        }
        g_dma.regs.dicr = d;
        return;
    }
    const uint32_t c = (addr - kDmaFirst) >> 4;
    if (c >= kChannels) return;
    switch (addr & 0xC) {
    case 0x0: g_dma.regs.madr[c] = value & kAddrMask; break;
    case 0x4: g_dma.regs.bcr[c] = value; break;
    case 0x8:
        // Stored before start runs, because the movers read direction, step and sync mode from the
        // register.
        g_dma.regs.chcr[c] = value;
        if (value & kChcrStart) start(c);
        break;
    default: break;
    }
}
