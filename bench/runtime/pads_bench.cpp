// The input-script lookup at the end of a one-hour script, and a 64-frame
// memory-card save through the port registers with its write-through to the
// card file (the sync to disk comes later, once the game stops writing).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "runtime/input_script.h"
#include "runtime/memory.h"
#include "runtime/sio.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kFramesPerHour = 60 * 60 * 60;  // 216,000 frames, two steps each

fs::path scratch(const char* name) {
    const fs::path dir = fs::temp_directory_path() / ("kelvarin-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    return dir / name;
}

// One step per pad per frame: 432,000 steps.
InputScript* one_hour_script() {
    static InputScript script;
    if (script.count) return &script;
    const fs::path p = scratch("hour.txt");
    std::FILE* f = std::fopen(p.c_str(), "w");
    for (uint32_t frame = 0; frame < kFramesPerHour; ++frame)
        std::fprintf(f, "%u %s\n%u p2 %s\n", frame, frame % 2 ? "cross" : "none", frame, frame % 3 ? "circle" : "up");
    std::fclose(f);
    char err[256];
    if (!input_script_load(p.c_str(), &script, err, sizeof err)) std::fprintf(stderr, "%s\n", err);
    fs::remove(p);
    return &script;
}

// As the runner asks: both pads, frame after frame, over the script's last
// thousand frames.
void BM_ScriptLookupFrameAfterFrameAtTheEnd(benchmark::State& state) {
    const InputScript* s = one_hour_script();
    uint32_t frame = kFramesPerHour - 1000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(input_script_buttons(s, 0, frame));
        benchmark::DoNotOptimize(input_script_buttons(s, 1, frame));
        if (++frame == kFramesPerHour) frame = kFramesPerHour - 1000;
    }
    state.SetItemsProcessed(2 * state.iterations());
    state.counters["steps"] = static_cast<double>(s->count);
}

// A jump from the start to the end every time: no cursor to follow.
void BM_ScriptLookupJumpToTheEnd(benchmark::State& state) {
    const InputScript* s = one_hour_script();
    uint32_t i = 0;
    for (auto _ : state) {
        const uint32_t frame = (i++ & 1) ? kFramesPerHour - 1 - (i & 255) : i & 255;
        benchmark::DoNotOptimize(input_script_buttons(s, 0, frame));
    }
    state.SetItemsProcessed(state.iterations());
}

constexpr uint32_t kData = 0x1F801040;
constexpr uint32_t kCtrl = 0x1F80104A;

void send(uint8_t b) {
    mem_write8(kData, b);
    benchmark::DoNotOptimize(mem_read8(kData));
}

// One frame written as a game's driver sends it, byte by byte.
void write_frame(uint16_t frame, uint8_t seed) {
    mem_write16(kCtrl, 0x1003);
    send(0x81);
    send('W');
    send(0);
    send(0);
    send(static_cast<uint8_t>(frame >> 8));
    send(static_cast<uint8_t>(frame));
    uint8_t sum = static_cast<uint8_t>((frame >> 8) ^ frame);
    for (int i = 0; i < 128; ++i) {
        const uint8_t b = static_cast<uint8_t>(seed + i);
        sum ^= b;
        send(b);
    }
    send(sum);
    for (int i = 0; i < 3; ++i) send(0);
    mem_write16(kCtrl, 0);
}

void BM_CardSave64Frames(benchmark::State& state) {
    mem_reset();
    const fs::path card = scratch("card.mcd");
    fs::remove(card);
    if (rt_memcard_attach(0, card.c_str()) != 0) {
        state.SkipWithError("no card");
        return;
    }
    uint8_t seed = 0;
    for (auto _ : state) {
        for (uint16_t f = 0; f < 64; ++f) write_frame(static_cast<uint16_t>(64 + f), seed);
        ++seed;
    }
    state.SetItemsProcessed(64 * state.iterations());
    rt_memcard_attach(0, nullptr);
    fs::remove_all(card.parent_path());
}

BENCHMARK(BM_ScriptLookupFrameAfterFrameAtTheEnd);
BENCHMARK(BM_ScriptLookupJumpToTheEnd);
BENCHMARK(BM_CardSave64Frames)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
