// GTE commands per second as a game issues them: three-vertex projection and
// three-vertex lighting with depth cue, through the plugin-table entry point.
#include <benchmark/benchmark.h>

#include <cstring>

#include "sdk/include/psx_cpu_ops.h"
#include "runtime/gte.h"

namespace {

uint32_t pack16(int32_t lo, int32_t hi) {
    // The mask keeps a negative low half from spreading its sign bits over the high one; the shift
    // drops the high half's own. pack16(0x0FB0, -0x0160) gives 0xFEA00FB0.
    return (static_cast<uint32_t>(lo) & 0xFFFF) | (static_cast<uint32_t>(hi) << 16);
}

// A slightly rotated camera, three vertices in front of it, a light and colours.
void scene(CPUContext* ctx) {
    std::memset(ctx, 0, sizeof *ctx);
    const uint32_t ctrl[32] = {
        pack16(0x0FB0, -0x0160),
        pack16(0x0050, 0x0150),
        pack16(0x0FC0, -0x0090),
        pack16(-0x0060, 0x0080),
        0x0FD0,
        40,
        static_cast<uint32_t>(-25),
        3000,
        pack16(0x0800, -0x0400),
        pack16(0x0B00, 0),
        pack16(0x0200, 0x0900),
        pack16(-0x0500, 0x0C00),
        0x0300,
        0x200,
        0x180,
        0x100,
        pack16(0x0C00, 0x0400),
        pack16(0x0200, 0x0300),
        pack16(0x0A00, 0x0500),
        pack16(0x0100, 0x0600),
        0x0800,
        0x800,
        0x900,
        0xA00,
        160u << 16,
        120u << 16,
        300,
        static_cast<uint32_t>(-0x100),
        0x1400000,
        0x155,
        0x100,
        0,
    };
    // The array index is the control register number, so the order of the entries matters.
    for (uint32_t r = 0; r < 32; r++) rt_ctc2(ctx, r, ctrl[r]);
    const int32_t v[3][3] = {{-300, 120, 250}, {410, -90, -180}, {35, 380, 60}};
    for (int n = 0; n < 3; n++) {
        // Vertex n fills data registers 2n and 2n + 1, x and y packed, then z: vertex 2 puts
        // 0x017C0023 in register 4 and 60 in register 5.
        rt_mtc2(ctx, 2 * n, pack16(v[n][0], v[n][1]));
        rt_mtc2(ctx, 2 * n + 1, static_cast<uint32_t>(v[n][2]));
    }
    rt_mtc2(ctx, 6, 0x30806040);  // RGBC
    rt_mtc2(ctx, 8, 0x0800);      // IR0
}

void run(benchmark::State& state, uint32_t word) {
    static CPUContext ctx;
    // The context is static and keeps the last run's results, so the scene is reloaded before each
    // run, outside the timed loop.
    scene(&ctx);
    for (auto _ : state) {
        rt_gte_command(&ctx, word);
        benchmark::DoNotOptimize(ctx.gte.data[14]);
        benchmark::ClobberMemory();
    }
    // One item is one command, not one vertex.
    state.SetItemsProcessed(state.iterations());
}

// The low six bits select the operation, 0x30 here and 0x16 below.
void BM_Rtpt(benchmark::State& state) { run(state, 0x4A080030); }
void BM_Ncdt(benchmark::State& state) { run(state, 0x4A080416); }

}  // namespace

BENCHMARK(BM_Rtpt);
BENCHMARK(BM_Ncdt);
