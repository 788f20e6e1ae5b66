// Safe points per second with nothing pending, and BIOS calls per second (each
// call starts with its own safe point).
#include <benchmark/benchmark.h>

#include "runtime/bios.h"
#include "runtime/memory.h"
#include "runtime/timing.h"

namespace {

CPUContext s_ctx;

void setup(uint32_t sr) {
    mem_reset();
    s_ctx = CPUContext{};
    s_ctx.cop0[12] = sr;
    rt_set_context(&s_ctx);
}

void BM_SafePointNothingPending(benchmark::State& state) {
    setup(0x401);  // interrupts on: delivery looks and finds nothing
    for (auto _ : state) rt_safe_point();
    state.SetItemsProcessed(state.iterations());
}

void BM_BiosCallRand(benchmark::State& state) {
    setup(0x401);
    s_ctx.r[9] = 0x2F;
    for (auto _ : state) {
        rt_bios_call(&s_ctx, 0xA0);
        benchmark::DoNotOptimize(s_ctx.r[2]);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_BiosCallStrlen(benchmark::State& state) {
    setup(0x401);
    const char text[] = "a string of some thirty bytes.";
    for (uint32_t i = 0; i < sizeof text; ++i) mem_write8(0x80100000 + i, static_cast<uint8_t>(text[i]));
    for (auto _ : state) {
        s_ctx.r[9] = 0x1B;
        s_ctx.r[4] = 0x80100000;
        rt_bios_call(&s_ctx, 0xA0);
        benchmark::DoNotOptimize(s_ctx.r[2]);
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_SafePointNothingPending);
BENCHMARK(BM_BiosCallRand);
BENCHMARK(BM_BiosCallStrlen);

BENCHMARK_MAIN();
