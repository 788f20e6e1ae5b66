// The movie decoder: run-length coded, quantised DCT blocks in through the
// command port or DMA channel 0, pixels out through the data port or DMA
// channel 1. A command runs the moment its last parameter word arrives, so the
// whole result is waiting when the game reads it and the unit is never busy.
#pragma once

#include <cstdint>
#include <memory>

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

// What a reset clears: the command in hand, the counts, the output, the
// enables.
struct MdecRegs {
    uint32_t cmd;
    uint32_t remaining;  // parameter words still expected
    // The status word's count: words still expected minus 1, so 0xFFFF once a
    // command has all its words; only a reset shows 0.
    uint16_t count_field;
    uint32_t in_n;
    uint32_t out_n;
    uint32_t out_pos;
    bool enable_in;
    bool enable_out;
    uint32_t out_flags;
};

// The decoder's record; the console holds it.
struct MdecState {
    MdecRegs regs;
    // Kept across resets: the buffers grow by doubling and are never freed, and
    // the tables stay until their commands replace them.
    std::unique_ptr<uint32_t[]> in;
    uint32_t in_cap;
    std::unique_ptr<uint32_t[]> out;
    uint32_t out_cap;
    uint8_t qt_y[64];  // zigzag order
    uint8_t qt_c[64];
    int16_t scale[64];
    int16_t idct[64];  // scale / 8, truncated toward zero
};
extern MdecState& g_mdec;
