// One console second of ReadN at double speed, every sector drained by DMA
// channel 3 as a game does: host time per console second (the goal is under
// 1 ms) and sectors per host second; beside it the same second of polling with
// the drive idle, the console steps alone.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/cd_sector.h"
#include "runtime/cdrom.h"
#include "runtime/memory.h"
#include "runtime/timing.h"

namespace {

constexpr uint32_t kSectors = 300;      // two seconds at double speed
constexpr int kStepsPerSecond = 16934;  // 33868800 cycles of 2000

// A raw Mode 2 image behind a cue sheet, in the temporary folder.
PsxDisc* make_disc() {
    const std::string dir = "/tmp/kelvarin-cdrom-bench-" + std::to_string(getpid());
    const std::string bin = dir + "/disc.bin", cue = dir + "/disc.cue";
    if (std::system(("mkdir -p " + dir).c_str()) != 0) std::exit(1);
    std::vector<uint8_t> image(size_t(kSectors) * kRawSectorSize);
    for (uint32_t lba = 0; lba < kSectors; ++lba) {
        uint8_t* s = image.data() + size_t(lba) * kRawSectorSize;
        for (uint32_t i = 0; i < kRawSectorSize; ++i) s[i] = uint8_t(lba * 7 + i);
        std::copy(kSync, kSync + 12, s);
        const uint32_t a = lba + kMsfLead;
        s[12] = cd_bcd(a / kFramesPerMinute);
        s[13] = cd_bcd(a / kFramesPerSecond % 60);
        s[14] = cd_bcd(a % kFramesPerSecond);
        s[15] = 2;
        s[18] = s[22] = kSubmodeData;
    }
    FILE* f = std::fopen(bin.c_str(), "wb");
    if (!f || std::fwrite(image.data(), 1, image.size(), f) != image.size() || std::fclose(f) != 0) std::exit(1);
    f = std::fopen(cue.c_str(), "w");
    if (!f || std::fputs("FILE \"disc.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n", f) < 0 ||
        std::fclose(f) != 0)
        std::exit(1);
    char err[256];
    PsxDisc* disc = psx_disc_open(cue.c_str(), err, sizeof err);
    if (!disc) {
        std::fprintf(stderr, "%s\n", err);
        std::exit(1);
    }
    std::remove(bin.c_str());  // the open image keeps its file
    std::remove(cue.c_str());
    std::system(("rmdir " + dir).c_str());
    return disc;
}

void command(uint8_t cmd, std::initializer_list<uint8_t> params) {
    mem_write8(0x1F801800, 0);
    for (uint8_t p : params) mem_write8(0x1F801802, p);
    mem_write8(0x1F801801, cmd);
}

PsxDisc* make_disc_once() {
    static PsxDisc* disc = make_disc();
    return disc;
}

void BM_ReadNDoubleSpeedByDma(benchmark::State& state) {
    mem_reset();
    cdrom_insert(make_disc_once());
    command(0x0E, {0x80});
    int64_t sectors = 0;
    for (auto _ : state) {
        command(0x02, {0x00, 0x02, 0x00});
        command(0x06, {});
        // Polling I_STAT moves console time one step, as it does for a game.
        for (int i = 0; i < kStepsPerSecond; ++i) {
            if (!(mem_read32(0x1F801070) & 4)) continue;
            mem_write8(0x1F801800, 1);
            const uint8_t flag = mem_read8(0x1F801803) & 0x1F;
            if (flag == 1) {
                mem_write8(0x1F801800, 0);
                mem_write8(0x1F801803, 0x80);
                mem_write32(0x1F8010B0, 0x00100000);
                mem_write32(0x1F8010B4, 0x00010200);
                mem_write32(0x1F8010B8, 0x11000000);
                ++sectors;
            }
            mem_write8(0x1F801800, 1);
            mem_write8(0x1F801803, 0x1F);
            mem_write32(0x1F801070, ~4u);
        }
        command(0x09, {});
    }
    state.SetItemsProcessed(sectors);
    state.counters["sectors per console second"] = double(sectors) / double(state.iterations());
}

void BM_PollingWithTheDriveIdle(benchmark::State& state) {
    mem_reset();
    cdrom_insert(make_disc_once());
    for (auto _ : state)
        for (int i = 0; i < kStepsPerSecond; ++i) benchmark::DoNotOptimize(mem_read32(0x1F801070));
}

}  // namespace

BENCHMARK(BM_ReadNDoubleSpeedByDma)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PollingWithTheDriveIdle)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
