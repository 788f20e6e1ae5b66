// GPU core: state record, reset, the GP1 display-control port and GPUSTAT.
#include "gpu/gpu.h"

#include <cstring>

#include "gpu/gp0.h"
#include "gpu/gpu_commands.h"

// Owns the video memory and the register record that the GP0 decoder and the display code share,
// and handles the display-control port and the status word. GP0 words go on to the decoder with a
// source address, while GP1 words change the record here. Status is computed from the record at
// each call, so it has no copy to keep in step. gpu_init must run before drawing can reach a
// backend, since it binds one.
uint16_t g_vram[kVramPixels];
GpuState g_gpu;

namespace {

// GPUSTAT bits.
constexpr uint32_t kStatDrawModeBits = 0x7FF;
constexpr uint32_t kStatSetMask = 1u << 11;
constexpr uint32_t kStatCheckMask = 1u << 12;
constexpr uint32_t kStatField = 1u << 13;  // 1 when not interlaced
constexpr uint32_t kStatTextureDisable = 1u << 15;
constexpr uint32_t kStatWidth368 = 1u << 16;
constexpr int kStatWidthShift = 17;
constexpr uint32_t kStatVertical480 = 1u << 19;
constexpr uint32_t kStatPal = 1u << 20;
constexpr uint32_t kStatColour24 = 1u << 21;
constexpr uint32_t kStatInterlace = 1u << 22;
constexpr uint32_t kStatDisplayOff = 1u << 23;
constexpr uint32_t kStatIrq = 1u << 24;
constexpr uint32_t kStatDmaRequest = 1u << 25;
constexpr uint32_t kStatReadyCommand = 1u << 26;
constexpr uint32_t kStatReadyRead = 1u << 27;
constexpr uint32_t kStatReadyDma = 1u << 28;
constexpr int kStatDmaShift = 29;
constexpr uint32_t kStatOddField = 1u << 31;

void reset_registers() {
    GpuRenderer* r = g_gpu.renderer;
    // Replacing the whole record also drops the backend pointer, hence the save before and the
    // restore after.
    g_gpu = GpuState{};
    g_gpu.renderer = r;
    g_gpu.display_disabled = 1;
    gpu_gp0_reset();
}

}  // namespace

void gpu_init(GpuRenderer* r) {
    std::memset(g_vram, 0, sizeof g_vram);
    // Must precede the reset, which carries over whatever backend the record holds at that moment.
    g_gpu.renderer = r;
    reset_registers();
}

void gpu_reset() { reset_registers(); }

GpuRenderer* gpu_backend() { return g_gpu.renderer; }

uint16_t* gpu_vram() { return g_vram; }

void gpu_sync_vram(int x, int y, int w, int h) {
    GpuRenderer* r = g_gpu.renderer;
    if (r && r->sync_read) r->sync_read(r->ctx, x, y, w, h);
}

void gpu_gp0_write(uint32_t word) { gpu_gp0_word(word, kCpuWordAddr); }

// The mask also keeps a DMA address from ever equalling the CPU marker 0xFFFFFFFF, which would
// turn off the vertex lookups.
void gpu_gp0_write_from(uint32_t word, uint32_t ram_addr) { gpu_gp0_word(word, ram_addr & 0x1FFFFC); }

uint32_t gpu_read() { return gpu_gp0_read(); }

void gpu_vblank() { g_gpu.field ^= 1; }

GpuDotClock gpu_dot_clock() {
    constexpr uint32_t kDividers[4] = {10, 8, 5, 4};
    const int32_t mode = g_gpu.display_mode;
    const uint32_t video_hz = (mode & kDisplayPal) ? 53203425u : 53693175u;
    // The 368-pixel bit overrides the width bits. Without it, width bits of 1 pick divider 8, so
    // NTSC gives 53693175 / 8, about 6.71 MHz.
    return {video_hz, (mode & kDisplayWidth368) ? 7u : kDividers[mode & kDisplayWidthBits]};
}

void gpu_gp1_write(uint32_t value) {
    // Compares the whole word, parameter bits included, before any command is decoded.
    if (value > kGp1Last) return;
    switch (gpu_command_byte(value)) {
    case kGp1Reset: reset_registers(); break;
    case kGp1ResetCommands: gpu_gp0_reset(); break;
    case kGp1AckIrq: g_gpu.irq_flag = 0; break;
    case kGp1DisplayEnable: g_gpu.display_disabled = value & 1; break;
    case kGp1DmaDirection: g_gpu.dma_direction = value & 3; break;
    case kGp1DisplayStart:
        // A parameter of 0x3C140 gives x = 0x140 = 320 and y = 0x3C140 >> 10 = 240.
        g_gpu.display_x = value & 0x3FF;
        g_gpu.display_y = (value >> 10) & 0x1FF;
        break;
    case kGp1DisplayMode: g_gpu.display_mode = static_cast<int32_t>(value) & kDisplayModeBits; break;
    case kGp1HorizontalRange:
    case kGp1VerticalRange: break;  // the display ranges change nothing we draw
    default: break;
    }
}

uint32_t gpu_status() {
    const uint32_t mode = static_cast<uint32_t>(g_gpu.display_mode);
    uint32_t s = g_gpu.draw_mode & kStatDrawModeBits;
    if (g_gpu.set_mask) s |= kStatSetMask;
    if (g_gpu.check_mask) s |= kStatCheckMask;
    // Interlaced, both bits tell the field on display; a game's wait for the next
    // field watches bit 31 change.
    const bool interlaced = mode & kDisplayInterlace;
    if (!interlaced || g_gpu.field) s |= kStatField;
    if (interlaced && g_gpu.field) s |= kStatOddField;
    if (g_gpu.draw_mode & kModeTextureDisable) s |= kStatTextureDisable;
    if (mode & kDisplayWidth368) s |= kStatWidth368;
    s |= (mode & kDisplayWidthBits) << kStatWidthShift;
    if (mode & kDisplayVertical480) s |= kStatVertical480;
    if (mode & kDisplayPal) s |= kStatPal;
    if (mode & kDisplayColour24) s |= kStatColour24;
    if (mode & kDisplayInterlace) s |= kStatInterlace;
    if (g_gpu.display_disabled) s |= kStatDisplayOff;
    if (g_gpu.irq_flag) s |= kStatIrq;
    if (g_gpu.dma_direction != 0) s |= kStatDmaRequest;
    // Constantly set, as is the DMA ready bit below: a packet executes within the write of its
    // last word, so there is no queue to wait for.
    s |= kStatReadyCommand;
    // Drops once gpu_gp0_read has handed out the transfer's last pixels.
    if (g_gpu.download.active) s |= kStatReadyRead;
    s |= kStatReadyDma;
    // Direction 2 sets bit 30 here, together with the request bit above.
    s |= (static_cast<uint32_t>(g_gpu.dma_direction) & 3) << kStatDmaShift;
    return s;
}
