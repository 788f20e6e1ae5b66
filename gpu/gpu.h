// The graphics processor as the console sees it: the GP0 and GP1 command ports,
// GPUSTAT, GPUREAD and the backend's binding, over the state of gpu_state.h.
#pragma once

#include <cstdint>

#include "gpu/gpu_state.h"

// Clears video memory and every register, binds r (may be null), display off.
void gpu_init(GpuRenderer* r);
// Every register back to its power-on value; video memory and backend kept.
void gpu_reset();
GpuRenderer* gpu_backend();
uint16_t* gpu_vram();
// Asks the backend to bring its picture of the rectangle into g_vram.
void gpu_sync_vram(int x, int y, int w, int h);

// GP0 word written by the CPU.
void gpu_gp0_write(uint32_t word);
// GP0 word sent by DMA channel 2, with the RAM address it was fetched from.
void gpu_gp0_write_from(uint32_t word, uint32_t ram_addr);
// GPUREAD: the next two pixels of a pending VRAM-to-CPU transfer, else 0.
uint32_t gpu_read();
void gpu_gp1_write(uint32_t value);
// The vertical blank: the next field goes on display.
void gpu_vblank();

// The dot clock of the display mode: the video clock over the divider of the
// horizontal resolution.
struct GpuDotClock {
    uint32_t video_hz;  // 53693175 NTSC, 53203425 PAL
    uint32_t divider;   // 10, 8, 5, 4 or 7 for 256, 320, 512, 640 or 368 pixels
};
GpuDotClock gpu_dot_clock();
uint32_t gpu_status();
