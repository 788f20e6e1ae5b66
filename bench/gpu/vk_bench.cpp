// The Vulkan device layer under a game's frame: textured triangles that read a
// CLUT on line 500 while the picture is drawn into the lower half of video
// memory, semi-transparent triangles and lines that read their destination,
// and the VRAM transfers. Primitives are batched and the sample copy refreshed
// on the real device; the draws themselves record nothing yet (the draw
// pipeline is not part of this layer), so the time is the batching, the copies
// and the submits. Counters per frame: draws, copies to the sample copy and
// their rectangles, feedback primitives (each a draw break) and submits.
// Skipped without a Vulkan device.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/vk_vram.h"
#include "tests/common/vk_harness.h"

namespace {

uint32_t s_seed = 1;
int rnd(int n) {
    s_seed = s_seed * 1103515245u + 12345u;
    return static_cast<int>((s_seed >> 8) % static_cast<uint32_t>(n));
}

uint32_t xy(int x, int y) { return (static_cast<uint32_t>(x) & 0xFFFF) | (static_cast<uint32_t>(y) << 16); }

// A display list of the frame: clear, then triangles with the draw offset at
// (0, 256), every `blend_every`th one semi-transparent (0: none).
std::vector<uint32_t> frame_words(int triangles, int blend_every) {
    s_seed = 42;
    std::vector<uint32_t> w = {
        0xE100000A,                                   // 4-bit page at x 640
        0xE3000000 | (256u << 10),                    // area (0, 256)
        0xE4000000 | (495u << 10) | 319u,             // to (319, 495)
        0xE5000000 | (256u << 11),                    // offset (0, 256)
        0x02000000, xy(0, 256), xy(320, 240),         // clear the picture
    };
    const uint32_t clut = (500u << 6) | 0;  // CLUT at (0, 500)
    for (int i = 0; i < triangles; ++i) {
        const int x = rnd(300), y = rnd(220);
        const int u = rnd(200), v = rnd(200);
        const bool blend = blend_every && i % blend_every == 0;
        w.push_back((blend ? 0x26000000u : 0x24000000u) | 0x808080);
        w.push_back(xy(x, y));
        w.push_back((clut << 16) | static_cast<uint32_t>(u | (v << 8)));
        w.push_back(xy(x + 20, y));
        w.push_back((0x000Au << 16) | static_cast<uint32_t>((u + 20) | (v << 8)));
        w.push_back(xy(x, y + 20));
        w.push_back(static_cast<uint32_t>(u | ((v + 20) << 8)));
    }
    return w;
}

struct Device {
    vk_harness::VramRenderer vr;
    bool ok = false;
    explicit Device(int scale) {
        ok = vr.open(scale, 0) == vk_harness::Open::ok;
        if (!ok) return;
        gpu_init(vr.header());
        // Random texels at x 640-1023 in the upper half, CLUTs on line 500.
        s_seed = 7;
        for (int y = 0; y < 256; ++y) {
            for (int x = 640; x < 1024; ++x) g_vram[y * 1024 + x] = static_cast<uint16_t>(1 + rnd(0xFFFF));
        }
        for (int x = 0; x < 256; ++x) g_vram[500 * 1024 + x] = static_cast<uint16_t>(1 + rnd(0x7FFF));
        vkr_write(vr.r, 640, 0, 384, 256);
        vkr_write(vr.r, 0, 500, 256, 1);
        vkr_flush(vr.r);
    }
    ~Device() {
        if (ok) gpu_init(nullptr);
    }
};

void report(benchmark::State& state, const Device& d, const HwBatchStats& before, uint64_t submits_before) {
    const HwBatchStats& s = d.vr.r->batch.stats;
    auto per_frame = [](double v) { return benchmark::Counter(v, benchmark::Counter::kAvgIterations); };
    state.counters["draws"] = per_frame(static_cast<double>(s.draws - before.draws));
    state.counters["copies"] = per_frame(static_cast<double>(s.copies - before.copies));
    state.counters["copy_rects"] = per_frame(static_cast<double>(s.copy_rects - before.copy_rects));
    state.counters["feedback"] = per_frame(static_cast<double>(s.feedback - before.feedback));
    state.counters["submits"] = per_frame(static_cast<double>(d.vr.r->context.submits - submits_before));
}

void run_frame(benchmark::State& state, int triangles, int blend_every) {
    Device d(static_cast<int>(state.range(0)));
    if (!d.ok) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    const std::vector<uint32_t> words = frame_words(triangles, blend_every);
    const HwBatchStats before = d.vr.r->batch.stats;
    const uint64_t submits = d.vr.r->context.submits;
    for (auto _ : state) {
        for (uint32_t w : words) gpu_gp0_write(w);
        vkr_flush(d.vr.r);  // the frame's submit
    }
    report(state, d, before, submits);
}

// 3000 textured triangles in the lower half with their CLUT on line 500.
void BM_VkTexturedFrame(benchmark::State& state) { run_frame(state, 3000, 0); }
// The same with every tenth triangle semi-transparent: feedback breaks.
void BM_VkBlendedFrame(benchmark::State& state) { run_frame(state, 3000, 10); }

// 30 semi-transparent lines of 100 pixels.
void BM_VkBlendedLines(benchmark::State& state) {
    Device d(static_cast<int>(state.range(0)));
    if (!d.ok) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    std::vector<uint32_t> words = {0xE3000000, 0xE4000000 | (511u << 10) | 1023u, 0xE5000000};
    for (int i = 0; i < 30; ++i) {
        words.push_back(0x42203040);
        words.push_back(xy(10 + i * 3, 260 + i * 7));
        words.push_back(xy(109 + i * 3, 300 + i * 5));
    }
    const HwBatchStats before = d.vr.r->batch.stats;
    const uint64_t submits = d.vr.r->context.submits;
    for (auto _ : state) {
        for (uint32_t w : words) gpu_gp0_write(w);
        vkr_flush(d.vr.r);
    }
    report(state, d, before, submits);
}

// A frame's worth of transfers: a 320x240 upload, a fill, two copies and a
// read-back of the picture into g_vram.
void BM_VkTransfers(benchmark::State& state) {
    Device d(static_cast<int>(state.range(0)));
    if (!d.ok) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    const HwBatchStats before = d.vr.r->batch.stats;
    const uint64_t submits = d.vr.r->context.submits;
    for (auto _ : state) {
        vkr_write(d.vr.r, 0, 0, 320, 240);
        vkr_fill(d.vr.r, 320, 0, 320, 240, 0x1234);
        vkr_copy(d.vr.r, 0, 0, 4, 2, 320, 240);
        vkr_copy(d.vr.r, 1000, 500, 10, 10, 64, 64);
        vkr_sync_read(d.vr.r, 0, 0, 640, 240);
    }
    report(state, d, before, submits);
}

}  // namespace

BENCHMARK(BM_VkTexturedFrame)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VkBlendedFrame)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VkBlendedLines)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VkTransfers)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
