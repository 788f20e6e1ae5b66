// The sound path of one console frame: 735 stereo frames through the
// fractional-step resampler at a nudged ratio, and a whole frame's BMP dump.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <unistd.h>

#include "platform/platform.h"
#include "runner/host_file.h"

namespace {

void BM_ResampleOneFrame(benchmark::State& state) {
    std::vector<int16_t> in(735 * 2);
    // A sawtooth rising by 37 a sample, kept within -10000 to 9999 so the cast loses nothing:
    // sample 540 is 9980, sample 541 wraps to -9983.
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<int16_t>((i * 37) % 20000 - 10000);
    // 1.003 with 32 fractional bits, 4307852198, which is past 32 bits and so needs the 64-bit
    // type.
    uint64_t step = static_cast<uint64_t>(std::llround(1.003 * 4294967296.0));
    std::vector<int16_t> out(static_cast<size_t>(platform_resample_bound(step, 735)) * 2);
    AudioResampler rs;
    // Reset once, outside the timed loop, so each pass starts from the state the last one left.
    platform_resampler_reset(&rs);
    for (auto _ : state) {
        int n = platform_resample(&rs, step, in.data(), 735, out.data());
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(out.data());
    }
    // Counts input frames, not the n frames put out.
    state.SetItemsProcessed(state.iterations() * 735);
}
BENCHMARK(BM_ResampleOneFrame);

void BM_BmpWrite640x480(benchmark::State& state) {
    std::vector<uint8_t> rgb(640 * 480 * 3, 0x5A);
    // A writable array, because mkstemp replaces the Xs in place.
    char path[] = "/tmp/kelvarin-bench-bmp-XXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    for (auto _ : state) {
        if (host_file_write_bmp(path, rgb.data(), 640, 480) != 0) state.SkipWithError("host_file_write_bmp failed");
    }
    std::remove(path);
    // Pixel bytes only, 921600 per pass, without the BMP header.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(rgb.size()));
}
BENCHMARK(BM_BmpWrite640x480);

}  // namespace
