// The CD-ROM drive as a game drives it, with every byte from the input: port
// writes in any bank (commands with any parameters, requests, acknowledges,
// volumes), port reads, console steps and DMA channel 3 transfers, against a
// small raw disc with an XA stream and an audio track. The input is laid out as:
//   byte 0       which disc: 0 none, 1 the Mode 2 disc with its audio track, 2
//                the same data as Mode 1
//   the rest     records of 2 bytes: an operation and a value
//                op % 8: 0-3 write the value to port op % 4 (bank as set by
//                port 0 writes), 4 read port value % 4, 5 (value + 1) * 16
//                steps of the drive's clock, 6 DMA of value + 1 words, 7
//                value + 1 data words for the DMA's port
// Every sector number, count and index comes from the game, so whatever the
// input does must stay inside the drive's arrays and RAM (a sanitizer report
// otherwise), and the status register must agree with what the FIFOs give.
//
// Each input costs little, so that many run: a step moves the clock and the
// drive alone, without the other devices' steps and the mix of sound, and only
// what the drive reads back is reset, not the whole console: the sound
// processor keeps what the last input handed it (the drive never asks it
// anything), and RAM what the last DMA wrote.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/cd_sector.h"
#include "runtime/cdrom.h"
#include "runtime/clock.h"
#include "runtime/dma.h"
#include "runtime/irq.h"
#include "runtime/memory.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_scratch.h"

namespace {

constexpr uint32_t kPort = 0x1F801800;
constexpr uint32_t kDataSectors = 40;
constexpr uint32_t kAudioSectors = 20;

void write_file(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(p.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) std::abort();
}

void write_text(const std::filesystem::path& p, const std::string& text) {
    write_file(p, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> data_track(bool mode1) {
    std::vector<uint8_t> image(size_t(kDataSectors) * kRawSectorSize);
    for (uint32_t lba = 0; lba < kDataSectors; ++lba) {
        uint8_t* s = image.data() + size_t(lba) * kRawSectorSize;
        for (uint32_t i = 0; i < kRawSectorSize; ++i) s[i] = uint8_t(lba * 31 + i * 7);
        std::copy(kSync, kSync + sizeof kSync, s);
        const uint32_t a = lba + kMsfLead;
        s[12] = cd_bcd(a / kFramesPerMinute);
        s[13] = cd_bcd(a / kFramesPerSecond % 60);
        s[14] = cd_bcd(a % kFramesPerSecond);
        s[kSectorMode] = mode1 ? 1 : 2;
        if (!mode1) {
            const bool xa = lba >= 20 && lba < 30;
            s[kSubheaderFile] = s[kSubheaderFile + 4] = 1;
            s[kSubheaderChannel] = s[kSubheaderChannel + 4] = uint8_t(lba & 1);
            s[kSubheaderSubmode] = s[kSubheaderSubmode + 4] =
                xa ? uint8_t(kSubmodeAudio | kSubmodeForm2) : kSubmodeData;
        }
    }
    return image;
}

struct Discs {
    PsxDisc* mode2 = nullptr;
    PsxDisc* mode1 = nullptr;
};

PsxDisc* open(const std::filesystem::path& cue) {
    char err[256];
    PsxDisc* d = psx_disc_open(cue.c_str(), err, sizeof err);
    if (!d) {
        std::fprintf(stderr, "%s\n", err);
        std::abort();
    }
    return d;
}

const Discs& discs() {
    static const Discs d = [] {
        const std::filesystem::path dir = fuzz_scratch_dir("kelvarin-cdrom-fuzz-");
        write_file(dir / "mode2.bin", data_track(false));
        write_file(dir / "mode1.bin", data_track(true));
        std::vector<uint8_t> audio(size_t(kAudioSectors) * kRawSectorSize);
        for (size_t i = 0; i < audio.size(); ++i) audio[i] = uint8_t(i * 13);
        write_file(dir / "audio.raw", audio);
        write_text(dir / "mode2.cue",
                   "FILE \"mode2.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                   "FILE \"audio.raw\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
        write_text(dir / "mode1.cue", "FILE \"mode1.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
        Discs out;
        out.mode2 = open(dir / "mode2.cue");
        out.mode1 = open(dir / "mode1.cue");
        return out;
    }();
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const Discs& d = discs();
    // The board's lines, DMA ports and the drive's audio, connected once by a
    // whole console's reset; each input then resets only what it reaches.
    static const bool wired = (mem_reset(), true);
    (void)wired;
    clock_reset();
    irq_reset();
    dma_reset();
    cdrom_insert(data[0] % 3 == 0 ? nullptr : data[0] % 3 == 1 ? d.mode2 : d.mode1);
    for (size_t i = 1; i + 2 <= size; i += 2) {
        const uint8_t op = data[i];
        const uint8_t v = data[i + 1];
        switch (op % 8) {
        case 0:
        case 1:
        case 2:
        case 3: mem_write8(kPort + op % 4, v); break;
        case 4: {
            const int status = cdrom_read(0);  // the check's own look, beside the game's read
            const uint8_t got = mem_read8(kPort + v % 4);
            // An exhausted FIFO answers 0.
            if (v % 4 == 1 && !(status & 0x20)) FUZZ_CHECK(got == 0);
            if (v % 4 == 2 && !(status & 0x40)) FUZZ_CHECK(got == 0);
            break;
        }
        case 5:
            for (int k = 0; k < (v + 1) * 16; ++k) {
                clock_step();
                cdrom_update();
            }
            break;
        case 6:
            mem_write32(0x1F8010B0, 0x100000);
            mem_write32(0x1F8010B4, 0x00010000u | (v + 1u));
            mem_write32(0x1F8010B8, 0x11000000);
            break;
        default:
            for (int k = 0; k <= v; ++k) {
                const bool had_data = cdrom_read(0) & 0x40;
                const uint32_t w = cdrom_data_word();
                if (!had_data) FUZZ_CHECK(w == 0);
            }
            break;
        }
    }
    cdrom_insert(nullptr);
    return 0;
}
