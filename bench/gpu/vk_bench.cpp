// The Vulkan renderer under a game's frame, on the real device: 3000 textured,
// shaded, dithered triangles reading a CLUT on line 500 while the picture is
// drawn into the lower half of video memory, then the frame hook's read-back
// of the 320x240 display at the render scale (as RGB24);
// 3000 semi-transparent triangles; semi-transparent lines; and the VRAM
// transfers. The scale is the argument; true colour as the game runner chooses
// it (on above 1x). Counters per frame: draws, copies to the sample copy and
// their rectangles, feedback primitives and submits. Skipped without a device.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdint>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/vk_renderer.h"
#include "gpu/vk_vram.h"
#include "runner/scaled_read.h"

namespace {

uint32_t s_seed = 1;
int rnd(int n) {
    s_seed = s_seed * 1103515245u + 12345u;
    return static_cast<int>((s_seed >> 8) % static_cast<uint32_t>(n));
}

// CPU time of the whole process, the driver's threads included: on a busy
// machine a steadier figure than the wall clock.
double process_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

uint32_t xy(int x, int y) { return (static_cast<uint32_t>(x) & 0xFFFF) | (static_cast<uint32_t>(y) << 16); }

// The display: 320x240 at (0, 256).
constexpr int kDisplayX = 0, kDisplayY = 256, kDisplayW = 320, kDisplayH = 240;

std::vector<uint32_t> frame_start() {
    return {
        0xE3000000 | (256u << 10),         // area (0, 256)
        0xE4000000 | (495u << 10) | 319u,  // to (319, 495)
        0xE5000000 | (256u << 11),         // offset (0, 256)
        0x02000000,
        xy(0, 256),
        xy(320, 240),  // clear the picture
        0xE100060A,    // 4-bit page at x 640, dither
    };
}

// 3000 shaded textured triangles of about 20 pixels a side, dithered, their
// CLUT at (0, 500).
std::vector<uint32_t> textured_frame() {
    s_seed = 42;
    std::vector<uint32_t> w = frame_start();
    const uint32_t clut = (500u << 6) | 0;
    for (int i = 0; i < 3000; ++i) {
        const int x = rnd(300), y = rnd(220);
        const int u = rnd(200), v = rnd(200);
        w.push_back(0x34000000u | static_cast<uint32_t>(rnd(0xFFFFFF)));
        w.push_back(xy(x, y));
        w.push_back((clut << 16) | static_cast<uint32_t>(u | (v << 8)));
        w.push_back(static_cast<uint32_t>(rnd(0xFFFFFF)));
        w.push_back(xy(x + 20, y));
        w.push_back((0x020Au << 16) | static_cast<uint32_t>((u + 20) | (v << 8)));
        w.push_back(static_cast<uint32_t>(rnd(0xFFFFFF)));
        w.push_back(xy(x, y + 20));
        w.push_back(static_cast<uint32_t>(u | ((v + 20) << 8)));
    }
    return w;
}

// 3000 semi-transparent triangles that do not overlap one another, as a
// game's shadows are: two to an 8x6 cell, in the four blend modes, untextured
// and textured in turn.
std::vector<uint32_t> blended_frame() {
    s_seed = 43;
    std::vector<uint32_t> w = frame_start();
    const uint32_t clut = (500u << 6) | 0;
    for (int i = 0; i < 3000; ++i) {
        const int cell = i / 2;
        const int x = (cell % 40) * 8, y = (cell / 40) * 6;
        const int dx = (i & 1) ? 4 : 0;
        w.push_back(0xE1000000u | 0x60Au | (static_cast<uint32_t>(i % 4) << 5));
        if (i % 3 == 0) {
            w.push_back(0x26808080u);
            w.push_back(xy(x + dx, y));
            w.push_back((clut << 16) | static_cast<uint32_t>(rnd(200) | (rnd(200) << 8)));
            w.push_back(xy(x + dx + 3, y + 2));
            w.push_back((0x020Au << 16) | static_cast<uint32_t>(rnd(200) | (rnd(200) << 8)));
            w.push_back(xy(x + dx, y + 5));
            w.push_back(static_cast<uint32_t>(rnd(200) | (rnd(200) << 8)));
        } else {
            w.push_back(0x32000000u | static_cast<uint32_t>(rnd(0xFFFFFF)));
            w.push_back(xy(x + dx, y));
            w.push_back(static_cast<uint32_t>(rnd(0xFFFFFF)));
            w.push_back(xy(x + dx + 3, y + 2));
            w.push_back(static_cast<uint32_t>(rnd(0xFFFFFF)));
            w.push_back(xy(x + dx, y + 5));
        }
    }
    return w;
}

struct Device {
    GpuRenderer* r = nullptr;
    VulkanRenderer* vr = nullptr;
    int scale = 1;
    explicit Device(int s) : scale(s) {
        r = vk_renderer_create(gpu_vram(), s, s != 1 ? 1 : 0);
        if (!r) return;
        vr = static_cast<VulkanRenderer*>(r->ctx);
        gpu_init(r);
        // Random texels at x 640-1023 in the upper half, CLUTs on line 500.
        s_seed = 7;
        for (int y = 0; y < 256; ++y) {
            for (int x = 640; x < 1024; ++x) g_vram[y * 1024 + x] = static_cast<uint16_t>(1 + rnd(0xFFFF));
        }
        for (int x = 0; x < 256; ++x) g_vram[500 * 1024 + x] = static_cast<uint16_t>(1 + rnd(0x7FFF));
        r->write(r->ctx, 640, 0, 384, 256);
        r->write(r->ctx, 0, 500, 256, 1);
        vkr_flush(vr);
    }
    ~Device() {
        if (!r) return;
        gpu_init(nullptr);
        vk_renderer_destroy(r);
    }
    // The frame hook's picture of the display at the render scale.
    bool read_back() {
        return scaled_read(vk_renderer_picture_rgb, r, kDisplayX * scale, kDisplayY * scale, kDisplayW * scale,
                           kDisplayH * scale) != nullptr;
    }
};

void report(benchmark::State& state, const Device& d, const HwBatchStats& before, uint64_t submits_before,
            double cpu_before) {
    const HwBatchStats& s = d.vr->batch.stats;
    auto per_frame = [](double v) { return benchmark::Counter(v, benchmark::Counter::kAvgIterations); };
    state.counters["all_threads_cpu_ms"] = per_frame(process_cpu_ms() - cpu_before);
    state.counters["draws"] = per_frame(static_cast<double>(s.draws - before.draws));
    state.counters["copies"] = per_frame(static_cast<double>(s.copies - before.copies));
    state.counters["copy_rects"] = per_frame(static_cast<double>(s.copy_rects - before.copy_rects));
    state.counters["feedback"] = per_frame(static_cast<double>(s.feedback - before.feedback));
    state.counters["submits"] = per_frame(static_cast<double>(d.vr->context.submits - submits_before));
    state.counters["levels"] = per_frame(static_cast<double>(s.levels - before.levels));
}

// The words drawn each iteration, then the frame read back as the frame hook
// does (read_back) or only submitted.
void run_words(benchmark::State& state, const std::vector<uint32_t>& words, bool read_back) {
    Device d(static_cast<int>(state.range(0)));
    if (!d.r) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    const HwBatchStats before = d.vr->batch.stats;
    const uint64_t submits = d.vr->context.submits;
    const double cpu = process_cpu_ms();
    for (auto _ : state) {
        for (uint32_t w : words) gpu_gp0_write(w);
        if (!read_back) {
            vkr_flush(d.vr);
        } else if (!d.read_back()) {
            state.SkipWithError("read-back failed");
            return;
        }
    }
    report(state, d, before, submits, cpu);
}

void run_frame(benchmark::State& state, const std::vector<uint32_t>& words) { run_words(state, words, true); }

void BM_VkTexturedFrame(benchmark::State& state) { run_frame(state, textured_frame()); }
void BM_VkBlendedFrame(benchmark::State& state) { run_frame(state, blended_frame()); }

// 30 semi-transparent lines of 100 pixels, crossing one another.
void BM_VkBlendedLines(benchmark::State& state) {
    Device d(static_cast<int>(state.range(0)));
    if (!d.r) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    std::vector<uint32_t> words = {0xE3000000, 0xE4000000 | (511u << 10) | 1023u, 0xE5000000};
    for (int i = 0; i < 30; ++i) {
        words.push_back(0x42203040);
        words.push_back(xy(10 + i * 3, 260 + i * 7));
        words.push_back(xy(109 + i * 3, 300 + i * 5));
    }
    const HwBatchStats before = d.vr->batch.stats;
    const uint64_t submits = d.vr->context.submits;
    const double cpu = process_cpu_ms();
    for (auto _ : state) {
        for (uint32_t w : words) gpu_gp0_write(w);
        vkr_flush(d.vr);
    }
    report(state, d, before, submits, cpu);
}

// A frame's worth of transfers: a 320x240 upload, a fill, two copies and a
// read-back of the picture into g_vram.
void BM_VkTransfers(benchmark::State& state) {
    Device d(static_cast<int>(state.range(0)));
    if (!d.r) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    const HwBatchStats before = d.vr->batch.stats;
    const uint64_t submits = d.vr->context.submits;
    const double cpu = process_cpu_ms();
    for (auto _ : state) {
        vkr_write(d.vr, 0, 0, 320, 240);
        vkr_fill(d.vr, 320, 0, 320, 240, 0x1234);
        vkr_copy(d.vr, 0, 0, 4, 2, 320, 240);
        vkr_copy(d.vr, 1000, 500, 10, 10, 64, 64);
        vkr_sync_read(d.vr, 0, 0, 640, 240);
    }
    report(state, d, before, submits, cpu);
}

// The cases of a game's frame that used to break the batch or submit: each
// drawn into a 640x480 area after a clear, then submitted and waited for (the
// frame's one submit). Wall time, the driver's threads at work.
std::vector<uint32_t> case_start() {
    return {0xE3000000,  0xE4000000 | (479u << 10) | 639u, 0xE5000000, 0xE6000000, 0xE100060A, 0x02000000, xy(0, 0),
            xy(640, 480)};
}

// 300 flat semi-transparent quads that do not overlap one another.
std::vector<uint32_t> disjoint_quads(bool as_triangles) {
    std::vector<uint32_t> w = case_start();
    for (int i = 0; i < 300; ++i) {
        const int x = (i % 20) * 32, y = (i / 20) * 32;
        w.push_back(0xE1000000u | 0x60Au | (static_cast<uint32_t>(i % 4) << 5));
        const uint32_t c = 0x00204080u + static_cast<uint32_t>(i * 0x030507);
        if (as_triangles) {
            w.insert(w.end(), {0x22000000u | (c & 0xFFFFFF), xy(x, y), xy(x + 28, y), xy(x, y + 28)});
        } else {
            w.insert(w.end(),
                     {0x2A000000u | (c & 0xFFFFFF), xy(x, y), xy(x + 28, y), xy(x, y + 28), xy(x + 28, y + 28)});
        }
    }
    return w;
}

// 300 semi-transparent textured 32x32 sprites scattered over the area, many
// over one another.
std::vector<uint32_t> overlapping_sprites() {
    s_seed = 44;
    std::vector<uint32_t> w = case_start();
    const uint32_t clut = (500u << 6) | 0;
    for (int i = 0; i < 300; ++i) {
        w.push_back(0xE100060Au | (static_cast<uint32_t>(i % 4) << 5));
        w.insert(w.end(), {0x66808080u, xy(rnd(608), rnd(448)),
                           (clut << 16) | static_cast<uint32_t>(rnd(200) | (rnd(200) << 8)), xy(32, 32)});
    }
    return w;
}

// 1000 semi-transparent triangles of up to 40 pixels a side, over one another.
std::vector<uint32_t> overlapping_triangles() {
    s_seed = 45;
    std::vector<uint32_t> w = case_start();
    for (int i = 0; i < 1000; ++i) {
        const int x = rnd(600), y = rnd(440);
        w.push_back(0xE1000000u | 0x60Au | (static_cast<uint32_t>(i % 4) << 5));
        w.insert(w.end(), {0x32000000u | static_cast<uint32_t>(rnd(0xFFFFFF)), xy(x + rnd(40), y + rnd(40)),
                           static_cast<uint32_t>(rnd(0xFFFFFF)), xy(x + rnd(40), y + rnd(40)),
                           static_cast<uint32_t>(rnd(0xFFFFFF)), xy(x + rnd(40), y + rnd(40))});
    }
    return w;
}

// 200 CLUTs of 16 colours uploaded one by one, each followed by a 4-bit sprite
// that uses it: a game that sets a sprite's palette just before drawing it.
std::vector<uint32_t> clut_uploads() {
    s_seed = 46;
    std::vector<uint32_t> w = case_start();
    for (int i = 0; i < 200; ++i) {
        const int cx = (i % 16) * 16, cy = 480 + (i / 16) % 32;
        w.insert(w.end(), {0xA0000000u, xy(cx, cy), xy(16, 1)});
        for (int k = 0; k < 8; ++k)
            w.push_back(static_cast<uint32_t>(rnd(0x7FFF) + 1) | (static_cast<uint32_t>(rnd(0x7FFF) + 1) << 16));
        const uint32_t clut = (static_cast<uint32_t>(cy) << 6) | static_cast<uint32_t>(cx / 16);
        w.insert(w.end(), {0x64808080u, xy((i % 20) * 32, (i / 20) * 32),
                           (clut << 16) | static_cast<uint32_t>(rnd(200) | (rnd(200) << 8)), xy(32, 32)});
    }
    return w;
}

void run_case(benchmark::State& state, const std::vector<uint32_t>& words) { run_words(state, words, false); }

void BM_VkClearOnly(benchmark::State& state) { run_case(state, case_start()); }
void BM_VkDisjointQuads(benchmark::State& state) { run_case(state, disjoint_quads(false)); }
void BM_VkDisjointTriangles(benchmark::State& state) { run_case(state, disjoint_quads(true)); }
void BM_VkOverlappingSprites(benchmark::State& state) { run_case(state, overlapping_sprites()); }
void BM_VkOverlappingTriangles(benchmark::State& state) { run_case(state, overlapping_triangles()); }
void BM_VkClutUploads(benchmark::State& state) { run_case(state, clut_uploads()); }

// The frame hook's read-back of a 640x480 display at the render scale, as one
// RGB24 picture.
void BM_VkReadBack640x480(benchmark::State& state) {
    Device d(static_cast<int>(state.range(0)));
    if (!d.r) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    const HwBatchStats before = d.vr->batch.stats;
    const uint64_t submits = d.vr->context.submits;
    const double cpu = process_cpu_ms();
    const int s = d.scale;
    gpu_gp0_write(0x02204080);
    gpu_gp0_write(xy(0, 0));
    gpu_gp0_write(xy(640, 480));
    for (auto _ : state) {
        const uint8_t* picture = scaled_read(vk_renderer_picture_rgb, d.r, 0, 0, 640 * s, 480 * s);
        benchmark::DoNotOptimize(picture);
        if (!picture) {
            state.SkipWithError("read-back failed");
            return;
        }
    }
    report(state, d, before, submits, cpu);
}
}  // namespace

BENCHMARK(BM_VkTexturedFrame)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VkBlendedFrame)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VkBlendedLines)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VkTransfers)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VkClearOnly)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VkDisjointQuads)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VkDisjointTriangles)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VkOverlappingSprites)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VkOverlappingTriangles)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VkClutUploads)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VkReadBack640x480)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
