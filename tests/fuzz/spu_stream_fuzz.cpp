// The sound processor as a game drives it: register writes of every width
// through the memory map, DMA channel 4 both ways, console time, CD-DA and XA
// sectors, and the ADPCM decoder alone. The input is records of 5 bytes, an
// operation and a word, and the bytes after the records' count:
//   byte 0       n, the number of records
//   5 n bytes    records; op % 8:
//                0 16-bit register write (word: offset in bits 0-9, value 16-31)
//                1 8-bit write, 2 32-bit write (offset in bits 0-9; value from the
//                  next record's word), 3 DMA write of (word & 0xFFF) words from
//                  RAM at the image, 4 DMA read likewise, 5 (word & 0x1F) + 1
//                  console steps, 6 a CD-DA sector from the image, 7 an XA sector
//                  from the image (the first two of an input: each costs as much
//                  as the rest of a stream)
//   the rest     the image: guest RAM from 0x80010000, the sectors' bytes and
//                the ADPCM blocks decoded alone
// Every address and size comes from the input, so whatever it says must stay
// inside sound RAM and the rings (a sanitizer report otherwise), the output
// ring never holds more than 16383 frames, and the decoder's output follows
// from its history and block alone.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/clock.h"
#include "runtime/dma.h"
#include "runtime/events.h"
#include "runtime/irq.h"
#include "runtime/memory.h"
#include "runtime/ram.h"
#include "runtime/spu.h"
#include "runtime/timers.h"
#include "runtime/timing.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

constexpr uint32_t kSpu = 0x1F801C00;
constexpr uint32_t kImage = 0x80010000;
constexpr size_t kSector = 2352;

uint32_t word_at(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void dma(uint32_t words, bool to_spu) {
    mem_write32(0x1F8010C0, kImage);
    mem_write32(0x1F8010C4, (words << 16) | 1);
    mem_write32(0x1F8010C8, to_spu ? 0x01000201 : 0x01000200);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t n = std::min<size_t>(data[0], (size - 1) / 5);
    const uint8_t* rec = data + 1;
    const uint8_t* image = rec + 5 * n;
    const size_t image_size = size - 1 - 5 * n;

    // The board's lines, DMA ports and the drive's audio, connected once by a
    // whole console's reset; each input then resets only what it reaches.
    static const bool wired = (mem_reset(), true);
    (void)wired;
    // The devices this stream reaches, not the whole console: a reset of all of
    // it would cost more than the stream.
    dma_reset();
    irq_reset();
    clock_reset();
    timers_reset();
    events_reset();
    timing_reset();
    spu_reset();
    const size_t ram_bytes = std::min<size_t>(image_size, 0x10000);
    std::memset(g_ram + (kImage & kRamMask), 0, 0x10000);
    std::memcpy(g_ram + (kImage & kRamMask), image, ram_bytes);
    std::vector<uint8_t> sector(kSector, 0);
    std::memcpy(sector.data(), image, std::min(image_size, kSector));

    int16_t out[2 * 4096];
    int xa_left = 2;
    for (size_t i = 0; i < n; ++i, rec += 5) {
        const uint32_t w = word_at(rec + 1);
        const uint32_t off = w & 0x3FF;
        switch (rec[0] % 8) {
        case 0: mem_write16(kSpu + off, static_cast<uint16_t>(w >> 16)); break;
        case 1: mem_write8(kSpu + off, static_cast<uint8_t>(w >> 16)); break;
        case 2: mem_write32(kSpu + off, i + 1 < n ? word_at(rec + 6) : w); break;
        case 3: dma(w & 0xFFF, true); break;
        case 4: dma(w & 0xFFF, false); break;
        case 5:
            for (uint32_t s = 0; s <= (w & 0x1F); ++s) {
                clock_step();
                spu_update();
            }
            break;
        case 6: spu_cd_cdda(sector.data()); break;
        case 7:
            if (xa_left-- > 0) FUZZ_CHECK(spu_cd_xa(sector.data()) >= 0);
            break;
        }
        (void)mem_read16(kSpu + (w >> 22));
    }
    size_t total = 0;
    for (size_t got; (got = rt_audio_read(out, 4096)) != 0;) total += got;
    FUZZ_CHECK(total <= 16383);

    // The decoder alone: the same block and history give the same samples,
    // and the history ends as the last two samples.
    for (size_t at = 0; at + 16 <= image_size && at < 256; at += 16) {
        int16_t h1[2] = {static_cast<int16_t>(word_at(image + at)), static_cast<int16_t>(word_at(image + at) >> 16)};
        int16_t h2[2] = {h1[0], h1[1]};
        int16_t a[28], b[28];
        spu_adpcm_decode(image + at, h1, a);
        spu_adpcm_decode(image + at, h2, b);
        FUZZ_CHECK(std::memcmp(a, b, sizeof a) == 0);
        FUZZ_CHECK(h1[0] == a[27] && h1[1] == a[26]);
    }
    return 0;
}
