// GP0 packet streams and DMA linked lists, as a game sends them: through the
// I/O ports of the memory map, by DMA channel 2 in block and linked-list mode,
// drawn by the software rasteriser. The input is laid out as:
//   byte 0       bit 0: software renderer bound; bit 1: precise positions
//                answered for RAM words (far-off ones too); bit 2: widescreen
//                squeeze of 2-D vertices
//   bytes 1-2    n, the length of the RAM image that follows
//   n bytes      game RAM from 0x80010000 (packets and lists for the DMA)
//   the rest     records of 5 bytes: an operation and a word
//                op % 8: 0-3 GP0 word, 4 GP1 word, 5 GPUREAD (word & 0x3FF times),
//                6 DMA linked list from RAM at the word, 7 DMA block (the word
//                packs address, size and direction)
// Every address, size and coordinate comes from the input, so whatever the
// stream says must stay inside video memory and RAM (a sanitizer report
// otherwise), the packet state must stay in its bounds, and the display picture
// must fit the frame hook's buffer.
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>

#include "gpu/frame.h"
#include "gpu/gp0.h"
#include "gpu/gpu.h"
#include "gpu/soft_renderer.h"
#include "runtime/memory.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

constexpr uint32_t kImage = 0x10000;
constexpr uint32_t kGp0 = 0x1F801810, kGp1 = 0x1F801814;
constexpr uint32_t kMadr2 = 0x1F8010A0, kBcr2 = 0x1F8010A4, kChcr2 = 0x1F8010A8;
constexpr uint32_t kDpcr = 0x1F8010F0;
constexpr uint32_t kRamWords = 0x1FFFFC;
// A list or block may send this many words. Beyond it a cycle or a huge block
// only repeats work (the DMA's own bound is far above what one input may take).
constexpr uint32_t kWordBudget = 8192;

uint32_t word_at(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t ram_word(uint32_t a) { return word_at(g_ram + (a & kRamWords)); }

// Ends the list where it would revisit a node or pass the word budget, by
// setting that node's end bit: the DMA then walks the same nodes, once.
void bound_list(uint32_t start) {
    std::set<uint32_t> seen;
    uint32_t a = start & kRamWords;
    uint32_t words = 0;
    for (;;) {
        uint32_t header = ram_word(a);
        words += header >> 24;
        if (!seen.insert(a).second || words > kWordBudget) {
            header = (header & 0xFF000000u) | 0x800000u;  // no words past the budget
            std::memcpy(g_ram + a, &header, 4);
            return;
        }
        if (header & 0x800000) return;
        a = header & kRamWords;
    }
}

int s_far;  // which far-off precise answer to give next

int precise_lookup(uint32_t ram_addr, uint32_t word, int32_t* x16, int32_t* y16) {
    static const int32_t far[] = {0, 1, -1, 0x7FFFFFFF, INT32_MIN, 0x4000, -0x4000, 0x12345};
    if (!(word & 0x00010001u) || (ram_addr & 4)) return 0;
    // Wrapping, so that both extremes of the range come out.
    *x16 = int32_t(uint32_t(far[(word >> 1) & 7]) + uint32_t(s_far & 0xF));
    *y16 = int32_t(uint32_t(far[(word >> 17) & 7]) - uint32_t(s_far & 0x7));
    ++s_far;
    return 1;
}

int from_gte(uint32_t ram_addr, uint32_t word) { return int((ram_addr ^ word) & 1); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GpuRenderer* soft = soft_renderer_create(g_vram);
    static std::unique_ptr<uint8_t[]> rgb(new uint8_t[640 * 480 * 3]);
    if (size < 3) return 0;
    const uint8_t mode = data[0];
    size_t image = size_t(data[1]) | size_t(data[2]) << 8;
    if (image > size - 3) image = size - 3;

    mem_reset();
    gpu_init(mode & 1 ? soft : nullptr);
    gpu_set_precise_lookup(mode & 2 ? precise_lookup : nullptr);
    gpu_set_widescreen_2d(mode & 4 ? from_gte : nullptr);
    s_far = 0;
    std::memcpy(g_ram + kImage, data + 3, image);
    mem_write32(kDpcr, 0x0FEDCBA8u);

    const uint8_t* rec = data + 3 + image;
    const uint8_t* end = data + size;
    for (; end - rec >= 5; rec += 5) {
        const uint32_t w = word_at(rec + 1);
        switch (rec[0] & 7) {
        case 4: mem_write32(kGp1, w); break;
        case 5:
            for (uint32_t i = 0; i < (w & 0x3FF); ++i) (void)mem_read32(kGp0);
            break;
        case 6:
            bound_list(kImage + (w & 0xFFFF) * 4);
            mem_write32(kMadr2, kImage + (w & 0xFFFF) * 4);
            mem_write32(kChcr2, 0x01000401u);
            break;
        case 7: {
            // Address in the image, a block of 1 to 64 words times 1 to 128
            // blocks (sync mode 1) or one run (sync 0), either direction.
            const uint32_t madr = kImage + ((w & 0x3FFF) << 2);
            const uint32_t bs = ((w >> 14) & 63) + 1;
            const uint32_t blocks = ((w >> 20) & 127) + 1;
            const bool sync1 = w & 0x08000000u;
            const uint32_t chcr = 0x01000000u | (sync1 ? 0x200u : 0) | ((w >> 28) & 3);
            mem_write32(kMadr2, madr);
            mem_write32(kBcr2, sync1 ? (blocks << 16 | bs) : bs * blocks);
            mem_write32(kChcr2, chcr);
            break;
        }
        default: mem_write32(kGp0, w); break;
        }
        // Outside a polyline (which only counts its words) the count indexes the packet.
        FUZZ_CHECK(g_gpu.polyline_active || (g_gpu.word_count >= 0 && g_gpu.word_count < kGpuPacketWords));
    }
    (void)mem_read32(kGp1);

    GpuDisplay d;
    gpu_display(&d);
    int w = 0, h = 0;
    FUZZ_CHECK(gpu_frame_rgb(rgb.get(), &w, &h) == 0);
    FUZZ_CHECK(w >= 0 && h >= 0 && w <= 640 && h <= 480);
    return 0;
}
