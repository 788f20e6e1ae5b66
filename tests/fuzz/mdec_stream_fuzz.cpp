// The movie decoder's command and data stream, as a game drives it: words to
// the command port and the control register, reads of the data port and the
// status word, and DMA channels 0 and 1 in blocks between RAM and the decoder,
// all through the memory map. The input is laid out as:
//   bytes 0-1    n, the length of the RAM image that follows
//   n bytes      game RAM from 0x80100000 (streams for DMA channel 0)
//   the rest     records of 5 bytes: an operation and a word
//                op % 8: 0-2 command port write, 3 control write, 4 data port
//                reads (word & 0x3FF of them), 5 status read, 6 DMA channel 0
//                from the image, 7 DMA channel 1 into RAM (the word packs
//                address, block size and count)
// Every count, run and size comes from the input, so whatever the stream says
// must stay inside the decoder's buffers and RAM (a sanitizer report
// otherwise), and the status word must keep its fixed bits and agree with what
// the data port gives.
#include <cstdint>
#include <cstring>

#include "runtime/dma.h"
#include "runtime/mdec.h"
#include "runtime/memory.h"
#include "runtime/ram.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

constexpr uint32_t kImage = 0x100000;
// Every DMA of an input stays in this window from the image's start, cleared
// for each input instead of all of RAM.
constexpr uint32_t kWindow = 0x20000;
constexpr uint32_t kData = 0x1F801820, kControl = 0x1F801824;
constexpr uint32_t kMadr0 = 0x1F801080, kBcr0 = 0x1F801084, kChcr0 = 0x1F801088;
constexpr uint32_t kMadr1 = 0x1F801090, kBcr1 = 0x1F801094, kChcr1 = 0x1F801098;

uint32_t word_at(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void check_status() {
    const uint32_t s = mem_read32(kControl);
    FUZZ_CHECK((s & 0x407F0000u) == 0x00040000u);          // bit 30 clear, field 4 in 16-18, 19-22 clear
    FUZZ_CHECK(!(s & 0x08000000u) || !(s & 0x80000000u));  // ready only with output waiting
    // With no words expected, the count reads 0 after a reset and 0xFFFF
    // once a command has had all its words.
    FUZZ_CHECK((s & 0x20000000u) || (s & 0xFFFFu) == 0 || (s & 0xFFFFu) == 0xFFFF);
    if (s & 0x80000000u) {
        FUZZ_CHECK(mem_read32(kData) == 0);  // nothing left: reads give 0
        FUZZ_CHECK(mem_read32(kControl) & 0x80000000u);
    }
}

// DMA in blocks: address in the image, 1 to 64 words times 1 to 128 blocks.
void dma(uint32_t madr, uint32_t bcr, uint32_t chcr, uint32_t start, uint32_t w) {
    mem_write32(madr, kImage + ((w & 0x3FFF) << 2));
    mem_write32(bcr, (((w >> 14) & 63) + 1) | ((((w >> 20) & 127) + 1) << 16));
    mem_write32(chcr, start);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t image = size_t(data[0]) | size_t(data[1]) << 8;
    if (image > size - 2) image = size - 2;

    // The board's lines, DMA ports and the drive's audio, connected once by a
    // whole console's reset; each input then resets only what it reaches.
    static const bool wired = (mem_reset(), true);
    (void)wired;
    dma_reset();
    mdec_reset();
    std::memset(g_ram + kImage, 0, kWindow);
    // The tables outlive a reset: the same ones for every input.
    mem_write32(kData, 0x40000001);
    for (int i = 0; i < 32; ++i) mem_write32(kData, 0x01010101u * uint32_t(i + 1));
    mem_write32(kData, 0x60000000);
    for (int i = 0; i < 32; ++i) mem_write32(kData, 0x16A116A1u ^ uint32_t(i * 0x01230456));
    std::memcpy(g_ram + kImage, data + 2, image);

    const uint8_t* rec = data + 2 + image;
    const uint8_t* end = data + size;
    for (; end - rec >= 5; rec += 5) {
        const uint32_t w = word_at(rec + 1);
        switch (rec[0] & 7) {
        case 3: mem_write32(kControl, w); break;
        case 4:
            for (uint32_t i = 0; i < (w & 0x3FF); ++i) (void)mem_read32(kData);
            break;
        case 5: check_status(); break;
        case 6: dma(kMadr0, kBcr0, kChcr0, 0x01000201u, w); break;
        case 7: dma(kMadr1, kBcr1, kChcr1, 0x01000200u, w); break;
        default: mem_write32(kData, w); break;
        }
    }
    check_status();
    return 0;
}
