// The graphics processor's state: the 1024x512 video memory, the register and
// packet record every GPU command reads or changes, and the vertex, draw-state
// and backend records drawing is handed over in. The decoder, the renderers and
// the frame extraction need only this; the ports are in gpu.h.
#pragma once

#include <cstdint>

constexpr int kVramWidth = 1024;
constexpr int kVramHeight = 512;
constexpr int kVramPixels = kVramWidth * kVramHeight;
constexpr uint32_t kVramXMask = kVramWidth - 1;
constexpr uint32_t kVramYMask = kVramHeight - 1;

// Video memory, row by row (index y * 1024 + x). Pixel bits: red 0-4, green 5-9,
// blue 10-14, mask 15. Other subsystems reach it through gpu_vram().
extern uint16_t g_vram[kVramPixels];

constexpr uint16_t kPixelMask = 0x8000;

// A vertex as the backend receives it: position in 1/16 pixel with the drawing
// offset included, 8-bit colour and texture coordinate.
struct GpuVertex {
    int32_t x;
    int32_t y;
    uint8_t r;
    uint8_t g;
    uint8_t b;
    uint8_t u;
    uint8_t v;
};

// GpuDrawState::flags.
constexpr uint8_t kDrawTextured = 0x01;
constexpr uint8_t kDrawRawTexture = 0x02;
constexpr uint8_t kDrawShaded = 0x04;
constexpr uint8_t kDrawSemiTransparent = 0x08;
constexpr uint8_t kDrawDither = 0x10;
constexpr uint8_t kDrawSetMask = 0x20;
constexpr uint8_t kDrawCheckMask = 0x40;

// What one primitive draws with.
struct GpuDrawState {
    uint16_t texpage;         // the draw mode in force (GP0 E1 layout)
    uint16_t clut;            // CLUT attribute; 0 for untextured primitives and lines
    uint32_t texture_window;  // GP0 E2 value
    int16_t clip_x1;          // drawing area, inclusive corners
    int16_t clip_y1;
    int16_t clip_x2;
    int16_t clip_y2;
    uint8_t flags;
    uint8_t blend;  // semi-transparency mode 0-3
};

// A drawing backend. Every operation receives ctx first; a null operation means
// the backend has nothing to do for it. Fills, copies and CPU writes reach the
// backend after the core has already applied them to g_vram.
struct GpuRenderer {
    void* ctx;
    void (*triangle)(void* ctx, const GpuDrawState* state, const GpuVertex* v);
    void (*rect)(void* ctx, const GpuDrawState* state, int x, int y, int w, int h, const GpuVertex* v);
    void (*line)(void* ctx, const GpuDrawState* state, const GpuVertex* v);
    void (*fill)(void* ctx, int x, int y, int w, int h, uint16_t colour);
    void (*copy)(void* ctx, int sx, int sy, int dx, int dy, int w, int h);
    void (*write)(void* ctx, int x, int y, int w, int h);
    void (*sync_read)(void* ctx, int x, int y, int w, int h);
};

constexpr int kGpuPacketWords = 16;
constexpr uint32_t kCpuWordAddr = 0xFFFFFFFF;

// GpuState::draw_mode (GP0 E1 layout): E1 sets bits 0-13; a textured
// polygon's page attribute sets the page, blend and depth bits and the texture
// disable bit, and keeps the rest.
constexpr uint16_t kModeBits = 0x3FFF;
constexpr uint16_t kModePageAttributeBits = 0x09FF;
constexpr uint16_t kModePageX = 0x000F;
constexpr uint16_t kModePageY = 0x0010;
constexpr int kModeBlendShift = 5;
constexpr int kModeDepthShift = 7;
constexpr uint16_t kModeDither = 0x0200;
constexpr uint16_t kModeDrawDisplay = 0x0400;
constexpr uint16_t kModeTextureDisable = 0x0800;

// GpuState::texture_window (GP0 E2 bits 0-19).
constexpr uint32_t kTextureWindowBits = 0xFFFFF;

// GpuState::display_mode (GP1 08 bits 0-6).
constexpr int32_t kDisplayModeBits = 0x7F;
constexpr int32_t kDisplayWidthBits = 0x03;
constexpr int32_t kDisplayVertical480 = 0x04;
constexpr int32_t kDisplayPal = 0x08;
constexpr int32_t kDisplayColour24 = 0x10;
constexpr int32_t kDisplayInterlace = 0x20;
constexpr int32_t kDisplayWidth368 = 0x40;
// 480 lines take the vertical resolution and interlace together.
constexpr int32_t kDisplayTallBits = kDisplayVertical480 | kDisplayInterlace;

// The width in pixels a display mode shows.
constexpr int32_t gpu_display_width(int32_t display_mode) {
    constexpr int32_t kWidths[4] = {256, 320, 512, 640};
    return (display_mode & kDisplayWidth368) ? 368 : kWidths[display_mode & kDisplayWidthBits];
}

// A transfer between the CPU and video memory, one record each way: its
// rectangle and how far it has come. Pixel i of the transfer lies at
// (x + i % w, y + i / w), both wrapped.
struct GpuTransfer {
    int32_t active;
    int32_t x;
    int32_t y;
    int32_t w;
    int32_t h;
    int32_t index;  // pixels landed (upload) or given out (download)
};

struct GpuState {
    GpuRenderer* renderer;
    uint16_t draw_mode;
    uint32_t texture_window;
    int32_t area_x1;
    int32_t area_y1;
    int32_t area_x2;
    int32_t area_y2;
    int32_t offset_x;
    int32_t offset_y;
    int32_t set_mask;
    int32_t check_mask;
    int32_t display_x;
    int32_t display_y;
    int32_t display_mode;
    int32_t display_disabled;
    int32_t dma_direction;
    int32_t irq_flag;
    int32_t field;  // the field on display: toggles at every vertical blank
    uint32_t words[kGpuPacketWords];
    uint32_t word_addrs[kGpuPacketWords];
    int32_t word_count;
    int32_t words_needed;
    int32_t polyline_active;
    GpuVertex line_prev;  // a polyline's last vertex, the start of its next segment
    int32_t line_have_prev;
    uint32_t line_colour;  // a shaded polyline's colour word for its next vertex
    int32_t line_want_colour;
    GpuTransfer upload;    // CPU-to-VRAM
    GpuTransfer download;  // VRAM-to-CPU
};

extern GpuState g_gpu;
