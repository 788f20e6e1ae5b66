// The sound processor per video frame (735 output frames): 24 voices with
// reverb at the highest pitch, and all voices off; the XA resampler per output
// frame, with its gain and signal-to-noise ratio for tones from 37.8 kHz.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "runtime/clock.h"
#include "runtime/memory.h"
#include "runtime/ram.h"
#include "runtime/resample.h"
#include "runtime/spu.h"

namespace {

constexpr uint32_t kSpu = 0x1F801C00;

void reg(uint32_t off, uint16_t v) { mem_write16(kSpu + off, v); }

// 64 blocks of noise-like ADPCM data looping forever, from 0x10000.
void load_samples() {
    std::vector<uint8_t> data(64 * 16);
    uint32_t seed = 1;
    for (size_t i = 0; i < data.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        data[i] = static_cast<uint8_t>(seed >> 16);
    }
    for (int b = 0; b < 64; ++b) {
        data[16 * b] = static_cast<uint8_t>(((b % 5) << 4) | (b % 12));
        data[16 * b + 1] = b == 0 ? 0x04 : b == 63 ? 0x03 : 0x00;
    }
    std::memcpy(g_ram + 0x100000, data.data(), data.size());
    reg(0x1A6, 0x10000 / 8);
    reg(0x1AA, 0x0020);
    mem_write32(0x1F8010C0, 0x80100000);
    mem_write32(0x1F8010C4, static_cast<uint32_t>(data.size() / 4) << 16 | 1);
    mem_write32(0x1F8010C8, 0x01000201);
}

// One video frame of console time, 282 or 283 steps so that 735 frames come
// out on average, and the output drained as the frame hook does.
uint64_t s_frame_end = 0;

void reset() {
    mem_reset();
    s_frame_end = 0;
}

void video_frame(int16_t* out) {
    s_frame_end += kCyclesPerFrame;
    while (rt_cycles() < s_frame_end) {
        clock_step();
        spu_update();
    }
    while (rt_audio_read(out, 4096) != 0) {
    }
}

void BM_SpuFrame24VoicesReverb(benchmark::State& state) {
    reset();
    load_samples();
    for (int v = 0; v < 24; ++v) {
        reg(16 * v + 0x0, 0x0800);
        reg(16 * v + 0x2, 0x0800);
        reg(16 * v + 0x4, 0x3FFF);
        reg(16 * v + 0x6, 0x10000 / 8 + 2 * v);
        reg(16 * v + 0x8, 0x00FF);
        reg(16 * v + 0xA, 0x1FC0);
    }
    const uint16_t rev[32] = {0x00E3, 0x00A9, 0x6F60, 0x4FA8, 0xBCE0, 0x4510, 0xBEF0, 0xB4C0, 0x5280, 0x4EC0, 0x0904,
                              0x076B, 0x0824, 0x065F, 0x07A2, 0x0616, 0x076C, 0x05ED, 0x05EC, 0x042E, 0x050F, 0x0305,
                              0x0462, 0x02B7, 0x042F, 0x0265, 0x0264, 0x01B2, 0x0100, 0x0080, 0x8000, 0x8000};
    for (int k = 0; k < 32; ++k) reg(0x1C0 + 2 * k, rev[k]);
    reg(0x1A2, 0xE000);
    reg(0x198, 0xFFFF);
    reg(0x19A, 0x00FF);
    reg(0x180, 0x3FFF);
    reg(0x182, 0x3FFF);
    reg(0x184, 0x3000);
    reg(0x186, 0x3000);
    reg(0x1AA, 0xC080);
    reg(0x188, 0xFFFF);
    reg(0x18A, 0x00FF);
    std::vector<int16_t> out(2 * 4096);
    for (auto _ : state) video_frame(out.data());
    state.SetItemsProcessed(state.iterations() * 735);
    state.counters["goal_ms"] = 0.75;
}

void BM_SpuFrameAllVoicesOff(benchmark::State& state) {
    reset();
    reg(0x180, 0x3FFF);
    reg(0x182, 0x3FFF);
    reg(0x1AA, 0xC000);
    std::vector<int16_t> out(2 * 4096);
    for (auto _ : state) video_frame(out.data());
    state.SetItemsProcessed(state.iterations() * 735);
    state.counters["goal_ms"] = 0.15;
}

// A tone through the 37800 to 44100 Hz resampler: the time per output frame,
// and the tone's gain and signal-to-noise ratio, from a least-squares fit of a
// sine at the tone's frequency to the output.
void BM_ResamplerTone(benchmark::State& state) {
    const double hz = static_cast<double>(state.range(0));
    constexpr double kAmp = 16000;
    constexpr int kInput = 37800;
    std::vector<int16_t> in(kInput);
    for (int i = 0; i < kInput; ++i)
        in[i] = static_cast<int16_t>(std::lround(kAmp * std::sin(2 * M_PI * hz * i / 37800)));

    Resampler r;
    resampler_init(&r, 37800, 44100);
    std::vector<int16_t> out;
    int16_t buf[8];
    for (int i = 0; i < kInput; ++i) {
        const int n = resampler_push(&r, in[i], in[i], buf, 4);
        for (int k = 0; k < n; ++k) out.push_back(buf[2 * k]);
    }
    // Fit a sin + b cos over the settled part (the filter's delay is whatever
    // phase the fit finds).
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    const size_t from = 100, to = out.size() - 100;
    for (size_t i = from; i < to; ++i) {
        const double w = 2 * M_PI * hz * static_cast<double>(i) / 44100;
        const double s = std::sin(w), c = std::cos(w);
        ss += s * s, cc += c * c, sc += s * c, ys += out[i] * s, yc += out[i] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    double sig = 0, noise = 0;
    for (size_t i = from; i < to; ++i) {
        const double w = 2 * M_PI * hz * static_cast<double>(i) / 44100;
        const double fit = a * std::sin(w) + b * std::cos(w);
        sig += fit * fit;
        noise += (out[i] - fit) * (out[i] - fit);
    }

    resampler_init(&r, 37800, 44100);
    size_t i = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        const int16_t s = in[i++ % in.size()];
        frames += resampler_push(&r, s, s, buf, 4);
        benchmark::DoNotOptimize(buf);
    }
    state.SetItemsProcessed(frames);
    state.counters["ns_per_out_frame"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["gain_dB"] = 20 * std::log10(std::hypot(a, b) / kAmp);
    state.counters["snr_dB"] = 10 * std::log10(sig / noise);
}

}  // namespace

BENCHMARK(BM_SpuFrame24VoicesReverb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpuFrameAllVoicesOff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResamplerTone)->Arg(1000)->Arg(10000)->Arg(15000);

BENCHMARK_MAIN();
