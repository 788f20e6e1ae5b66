// Host time of one 320 x 240 frame at 24-bit through the movie decoder, as a
// game's movie player moves it: the stream in by DMA channel 0's port, the
// 57600 words of pixels out by channel 1's. The encoded picture is a frame of
// the usual kind; the dense stream, every coefficient of every block present,
// is the worst a frame can ask.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "runtime/mdec.h"

namespace {

constexpr uint32_t kFrameWords = 320 * 240 * 3 / 4;

std::vector<uint32_t> encoded_frame() {
    std::ifstream f(MDEC_FRAME, std::ios::binary);
    const std::vector<char> b{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    std::vector<uint32_t> w(b.size() / 4);
    for (size_t i = 0; i < w.size(); ++i)
        for (int k = 0; k < 4; ++k) w[i] |= uint32_t(uint8_t(b[4 * i + k])) << (8 * k);
    return w;
}

// The encoded frame's tables, then 1800 blocks of 64 coefficients each.
std::vector<uint32_t> dense_frame() {
    std::vector<uint32_t> w = encoded_frame();
    w.resize(66);  // the quantisation and scale table commands
    std::vector<uint16_t> h;
    uint32_t seed = 1;
    for (int b = 0; b < 300 * 6; ++b) {
        h.push_back(static_cast<uint16_t>(2 << 10 | ((b * 7) & 0xFF)));
        for (int i = 1; i < 64; ++i) {
            seed = seed * 1103515245 + 12345;
            h.push_back(static_cast<uint16_t>((seed >> 16) % 61 - 30) & 0x3FF);
        }
    }
    w.push_back(0x30000000 | static_cast<uint32_t>(h.size() / 2));
    for (size_t i = 0; i < h.size(); i += 2) w.push_back(h[i] | uint32_t(h[i + 1]) << 16);
    return w;
}

// Words of output the stream gives.
uint32_t output_words(const std::vector<uint32_t>& stream) {
    mdec_reset();
    for (uint32_t w : stream) mdec_dma_write(w);
    uint32_t n = 0;
    while (!(mdec_read(kMdecControl) >> 31)) {
        (void)mdec_dma_read();
        ++n;
    }
    return n;
}

void run_frames(benchmark::State& state, const std::vector<uint32_t>& stream) {
    if (output_words(stream) != kFrameWords) {
        state.SkipWithError("the stream is not one 320 x 240 frame");
        return;
    }
    uint32_t sum = 0;
    for (auto _ : state) {
        for (uint32_t w : stream) mdec_dma_write(w);
        for (uint32_t i = 0; i < kFrameWords; ++i) sum += mdec_dma_read();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

void BM_MdecFrame320x240Rgb24(benchmark::State& state) { run_frames(state, encoded_frame()); }
void BM_MdecFrame320x240Rgb24Dense(benchmark::State& state) { run_frames(state, dense_frame()); }

}  // namespace

BENCHMARK(BM_MdecFrame320x240Rgb24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MdecFrame320x240Rgb24Dense)->Unit(benchmark::kMillisecond);
