// The movie decoder: run-length coded, quantised DCT blocks in through the
// command port or DMA channel 0, pixels out through the data port or DMA
// channel 1. A command runs the moment its last parameter word arrives, so the
// whole result is waiting when the game reads it and the unit is never busy.
#pragma once

#include <cstdint>

constexpr uint32_t kMdecData = 0x1F801820;     // commands and parameters in, pixels out
constexpr uint32_t kMdecControl = 0x1F801824;  // control in, status out

// Command, counts, output and enables back to idle; the tables and the
// buffers' memory stay.
void mdec_reset();
// addr kMdecData: a command or parameter word; any other: the control register.
void mdec_write(uint32_t addr, uint32_t value);
// addr kMdecData: the next output word (0 when none is left); any other: status.
// 15-bit output comes through the port 8 x 8 block by block.
uint32_t mdec_read(uint32_t addr);
// DMA channel 0: the same as a write to the data port.
void mdec_dma_write(uint32_t word);
// DMA channel 1: the next output word, 15-bit output in rows of 16 pixels
// like every other depth.
uint32_t mdec_dma_read();
