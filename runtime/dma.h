// The DMA controller: seven channels between main RAM and the devices. Every
// transfer runs to completion inside the write that starts it.
#pragma once

#include <cstdint>

constexpr uint32_t kDmaFirst = 0x1F801080;
constexpr uint32_t kDmaLast = 0x1F8010FC;
constexpr uint32_t kDicr = 0x1F8010F4;

constexpr int kDmaChannels = 7;
constexpr int kDmaChannelGpu = 2;

// A device's word port behind a channel. A port with one direction always moves
// that way; with both, CHCR bit 0 chooses. from_ram gets the RAM address the
// word came from (the GPU's precise vertices are looked up by it). A channel
// whose port is empty moves nothing.
struct DmaPort {
    void (*from_ram)(uint32_t word, uint32_t ram_addr);
    uint32_t (*to_ram)();
};

// The ports of the seven channels (the OTC and PIO channels' are not used);
// copied, and kept by a reset.
void dma_connect(const DmaPort ports[kDmaChannels]);
void dma_reset();
// addr is the word address of the register.
uint32_t dma_read(uint32_t addr);
void dma_write(uint32_t addr, uint32_t value);

// The controller's record; the console holds it. A reset clears the registers
// and keeps the ports.
constexpr uint32_t kDpcrReset = 0x07654321;
struct DmaRegs {
    uint32_t madr[kDmaChannels];
    uint32_t bcr[kDmaChannels];
    uint32_t chcr[kDmaChannels];
    uint32_t dpcr = kDpcrReset;
    uint32_t dicr;
};
struct DmaState {
    DmaRegs regs;
    DmaPort ports[kDmaChannels];
};
extern DmaState& g_dma;
