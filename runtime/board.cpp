#include "runtime/board.h"

#include <array>
#include <cstring>

#include "gpu/gpu.h"
#include "runtime/cd_audio.h"
#include "runtime/cdrom.h"
#include "runtime/clock.h"
#include "runtime/dma.h"
#include "runtime/irq.h"
#include "runtime/log.h"
#include "runtime/mdec.h"
#include "runtime/ram.h"
#include "runtime/sio.h"
#include "runtime/spu.h"
#include "runtime/timers.h"

namespace {

// A device's part in a DMA transfer: the channel and the device's port.
struct BoardDma {
    int channel;  // -1: none
    DmaPort port;
};

// One row of the board. first and last are physical byte addresses in the I/O
// area, inclusive and on word boundaries; read and write take the physical
// address and the access width and deal with widths the device's way.
struct BoardDevice {
    const char* name;
    uint32_t first, last;
    uint32_t (*read)(uint32_t phys, int n);
    void (*write)(uint32_t phys, uint32_t value, int n);
    void (*reset)();   // null: nothing to reset
    void (*step)();    // each console step, once time has moved; null: none
    void (*vblank)();  // each vertical blank; null: none
    BoardDma dma[2];
    int irq_line;  // -1: none
};

uint32_t low_bytes(uint32_t v, int n) { return n == 4 ? v : v & ((1u << (8 * n)) - 1); }

uint32_t shadow_read(uint32_t phys, int n) {
    uint32_t v = 0;
    std::memcpy(&v, g_board.shadow + (phys - kIoBase), static_cast<size_t>(n));
    return v;
}

void shadow_write(uint32_t phys, uint32_t value, int n) {
    std::memcpy(g_board.shadow + (phys - kIoBase), &value, static_cast<size_t>(n));
}

uint32_t unhandled_read(uint32_t phys, int n) {
    rt_log_once("unhandled I/O read at %08X", phys);
    return shadow_read(phys, n);
}

void unhandled_write(uint32_t phys, uint32_t value, int n) {
    rt_log_once("unhandled I/O write at %08X", phys);
    shadow_write(phys, value, n);
}

// ---- The bus side of each device: its widths and its addresses. ----

uint32_t sio_bus_read(uint32_t phys, int n) { return low_bytes(sio_read(phys, n), n); }

// Polling the pending lines lets console time pass.
uint32_t irq_bus_read(uint32_t phys, int n) {
    const uint32_t w = phys & ~3u;
    if (w == kIStat) rt_safe_point();
    return low_bytes(irq_read(w), n);
}

void irq_bus_write(uint32_t phys, uint32_t value, int) { irq_write(phys & ~3u, value); }

uint32_t dma_bus_read(uint32_t phys, int n) { return low_bytes(dma_read(phys & ~3u) >> (8 * (phys & 3)), n); }

// A narrow DMA write changes only its bytes of the register; DICR's flags count
// as 0 in the merge, so that it acknowledges none of them.
void dma_bus_write(uint32_t phys, uint32_t value, int n) {
    const uint32_t w = phys & ~3u;
    if (n == 4) return dma_write(w, value);
    uint32_t old = dma_read(w);
    if (w == kDicr) old &= 0x00FFFFFF;
    const uint32_t shift = 8 * (phys & 3);
    const uint32_t mask = (n == 1 ? 0xFFu : 0xFFFFu) << shift;
    dma_write(w, (old & ~mask) | ((value << shift) & mask));
}

uint32_t timer_bus_read(uint32_t phys, int n) { return low_bytes(timer_read(phys & ~3u), n); }

void timer_bus_write(uint32_t phys, uint32_t value, int) { timer_write(phys & ~3u, value); }

// Byte i of an access is drive register (phys + i) & 3.
uint32_t cdrom_bus_read(uint32_t phys, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint32_t(cdrom_read(static_cast<int>((phys + i) & 3))) << (8 * i);
    return v;
}

void cdrom_bus_write(uint32_t phys, uint32_t value, int n) {
    for (int i = 0; i < n; ++i) cdrom_write((phys + i) & 3, (value >> (8 * i)) & 0xFF);
}

constexpr uint32_t kGp0 = 0x1F801810;  // GPUREAD when read
constexpr uint32_t kGp1 = 0x1F801814;  // GPUSTAT when read

// Waiting for GPUSTAT lets console time pass, as polling I_STAT does.
uint32_t gpu_bus_read(uint32_t phys, int n) {
    if ((phys & ~3u) == kGp0) return low_bytes(gpu_read(), n);
    rt_safe_point();
    return low_bytes(gpu_status(), n);
}

void gpu_bus_write(uint32_t phys, uint32_t value, int) {
    if ((phys & ~3u) == kGp0) return gpu_gp0_write(value);
    gpu_gp1_write(value);
}

// The GPU's own reset: video memory cleared, the backend left bound.
void gpu_power_on() {
    std::memset(gpu_vram(), 0, kVramPixels * sizeof(uint16_t));
    gpu_reset();
}

uint32_t mdec_bus_read(uint32_t phys, int n) { return low_bytes(mdec_read(phys & ~3u), n); }

void mdec_bus_write(uint32_t phys, uint32_t value, int) { mdec_write(phys & ~3u, value); }

constexpr uint32_t kSpuFirst = 0x1F801C00;

// Sound registers are halfwords: a byte read takes its half, a word access
// covers two registers, and a byte write fills the whole halfword.
uint32_t spu_bus_read(uint32_t phys, int n) {
    const uint32_t o = (phys - kSpuFirst) & ~1u;
    const uint32_t h = spu_read16(o);
    if (n == 1) return (phys & 1) ? h >> 8 : h & 0xFF;
    if (n == 2) return h;
    return h | uint32_t{spu_read16(o + 2)} << 16;
}

void spu_bus_write(uint32_t phys, uint32_t value, int n) {
    const uint32_t o = (phys - kSpuFirst) & ~1u;
    spu_write16(o, static_cast<uint16_t>(n == 1 ? value & 0xFF : value));
    if (n == 4) spu_write16(o + 2, static_cast<uint16_t>(value >> 16));
}

// The sound processor's CD input, as the drive's audio sink.
const CdAudioSink kSpuCdInput = {
    nullptr,
    [](void*, const uint8_t* sector) { spu_cd_cdda(sector); },
    [](void*, const uint8_t* sector) { spu_cd_xa(sector); },
    [](void*, int ll, int lr, int rl, int rr) { spu_cd_set_volume(ll, lr, rl, rr); },
    [](void*, int cd_mute, int xa_mute) { spu_cd_set_mute(cd_mute, xa_mute); },
};

constexpr BoardDma kNoDma = {-1, {nullptr, nullptr}};

// Resets and steps run in this order. A row: name, first and last address,
// read, write, reset, step, vertical blank, DMA (channel and port, twice),
// interrupt line.
constexpr BoardDevice kDevices[] = {
    {"memory control",
     0x1F801000,
     0x1F801023,
     shadow_read,
     shadow_write,
     nullptr,
     nullptr,
     nullptr,
     {kNoDma, kNoDma},
     -1},
    {"RAM size", 0x1F801060, 0x1F801063, shadow_read, shadow_write, nullptr, nullptr, nullptr, {kNoDma, kNoDma}, -1},
    {"interrupt controller",
     kIStat,
     kIMask + 3,
     irq_bus_read,
     irq_bus_write,
     irq_reset,
     nullptr,
     nullptr,
     {kNoDma, kNoDma},
     -1},
    {"DMA controller",
     kDmaFirst,
     kDmaLast + 3,
     dma_bus_read,
     dma_bus_write,
     dma_reset,
     nullptr,
     nullptr,
     {kNoDma, kNoDma},
     kIrqDma},
    {"root counters",
     kTimerFirst,
     kTimerLast + 3,
     timer_bus_read,
     timer_bus_write,
     timers_reset,
     timers_update,
     nullptr,
     {kNoDma, kNoDma},
     kIrqTimer0},
    {"CD-ROM drive",
     kCdromFirst,
     kCdromFirst + kCdromPorts - 1,
     cdrom_bus_read,
     cdrom_bus_write,
     cdrom_reset,
     cdrom_update,
     nullptr,
     {{3, {nullptr, cdrom_data_word}}, kNoDma},
     kIrqCdrom},
    {"pads and cards",
     kSioFirst,
     kSioLast,
     sio_bus_read,
     sio_write,
     sio_reset,
     sio_update,
     sio_vblank,
     {kNoDma, kNoDma},
     kIrqSio},
    {"GPU",
     kGp0,
     kGp1 + 3,
     gpu_bus_read,
     gpu_bus_write,
     gpu_power_on,
     nullptr,
     gpu_vblank,
     {{kDmaChannelGpu, {gpu_gp0_write_from, gpu_read}}, kNoDma},
     kIrqGpu},
    {"movie decoder",
     kMdecData,
     kMdecControl + 3,
     mdec_bus_read,
     mdec_bus_write,
     mdec_reset,
     nullptr,
     nullptr,
     {{0, {[](uint32_t word, uint32_t) { mdec_dma_write(word); }, nullptr}}, {1, {nullptr, mdec_dma_read}}},
     -1},
    {"sound processor",
     kSpuFirst,
     0x1F801FFF,
     spu_bus_read,
     spu_bus_write,
     spu_reset,
     spu_update,
     nullptr,
     {{4, {[](uint32_t word, uint32_t) { spu_dma_write(word); }, spu_dma_read}}, kNoDma},
     kIrqSpu},
};
constexpr int kDeviceCount = static_cast<int>(std::size(kDevices));

// Each address, each line and each DMA channel belongs to one device.
constexpr bool wired_once() {
    for (int i = 0; i < kDeviceCount; ++i)
        for (int j = i + 1; j < kDeviceCount; ++j) {
            if (kDevices[i].first <= kDevices[j].last && kDevices[j].first <= kDevices[i].last) return false;
            if (kDevices[i].irq_line >= 0 && kDevices[i].irq_line == kDevices[j].irq_line) return false;
            for (const BoardDma& a : kDevices[i].dma)
                for (const BoardDma& b : kDevices[j].dma)
                    if (a.channel >= 0 && a.channel == b.channel) return false;
        }
    return true;
}
static_assert(wired_once(), "two devices at one address, on one interrupt line or on one DMA channel");

// The row answering each word of the I/O area; kDeviceCount where none does.
constexpr uint32_t kWords = kIoSize / 4;
constexpr std::array<uint8_t, kWords> make_decode() {
    std::array<uint8_t, kWords> d{};
    for (uint8_t& e : d) e = kDeviceCount;
    for (int i = 0; i < kDeviceCount; ++i)
        for (uint32_t a = kDevices[i].first; a <= kDevices[i].last; a += 4)
            d[(a - kIoBase) / 4] = static_cast<uint8_t>(i);
    return d;
}
constexpr std::array<uint8_t, kWords> kDecode = make_decode();

// The rows' steps and vertical-blank work, in the table's order, gathered once
// so that a console step calls them without walking the table.
using Work = void (*)();
struct WorkList {
    Work work[kDeviceCount];
    int count;
};

WorkList gather(Work BoardDevice::*work) {
    WorkList l{};
    for (const BoardDevice& d : kDevices)
        if (d.*work) l.work[l.count++] = d.*work;
    return l;
}

// Made when the program starts (a function's address is no constant under the
// sanitizers).
const WorkList kSteps = gather(&BoardDevice::step);
const WorkList kVblanks = gather(&BoardDevice::vblank);

// The ports of the DMA channels, from the rows.
void connect_dma() {
    DmaPort ports[kDmaChannels] = {};
    for (const BoardDevice& d : kDevices)
        for (const BoardDma& link : d.dma)
            if (link.channel >= 0) ports[link.channel] = link.port;
    dma_connect(ports);
}

}  // namespace

uint32_t board_read(uint32_t phys, int n) {
    const uint8_t row = kDecode[(phys - kIoBase) / 4];
    if (row == kDeviceCount) return unhandled_read(phys, n);
    return kDevices[row].read(phys, n);
}

void board_write(uint32_t phys, uint32_t value, int n) {
    const uint8_t row = kDecode[(phys - kIoBase) / 4];
    if (row == kDeviceCount) return unhandled_write(phys, value, n);
    kDevices[row].write(phys, value, n);
}

void board_reset() {
    std::memset(g_board.shadow, 0, sizeof g_board.shadow);
    for (const BoardDevice& d : kDevices)
        if (d.reset) d.reset();
    connect_dma();
    cdrom_connect_audio(&kSpuCdInput);
}

void board_step() {
    // Counter 0 counts the dot clock of the display mode the game set by now.
    const GpuDotClock dot = gpu_dot_clock();
    timers_set_dot_clock(dot.video_hz, dot.divider);
    clock_step();
    for (int i = 0; i < kSteps.count; ++i) kSteps.work[i]();
}

void board_vblank() {
    for (int i = 0; i < kVblanks.count; ++i) kVblanks.work[i]();
}
