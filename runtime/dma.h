// The DMA controller: seven channels between main RAM and the devices. Every
// transfer runs to completion inside the write that starts it.
#pragma once

#include <cstdint>

constexpr uint32_t kDmaFirst = 0x1F801080;
constexpr uint32_t kDmaLast = 0x1F8010FC;
constexpr uint32_t kDicr = 0x1F8010F4;

void dma_reset();
// addr is the word address of the register.
uint32_t dma_read(uint32_t addr);
void dma_write(uint32_t addr, uint32_t value);
