// Guest loads and stores per second through the plugin boundary: a zig-built
// plugin calls the runtime's accessors through its PluginApi record.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "runtime/memory.h"
#include "runtime/plugin.h"
#include "runtime/timing.h"

namespace {

CPUContext s_ctx;

RecompFunc load_plugin_function(uint32_t addr) {
    // The benchmarks share one plugin, so loading, the memory reset and setting the context happen
    // only on the first call; a failed load ends the process.
    static bool loaded = false;
    if (!loaded) {
        char err[512];
        if (plugin_load(KELVARIN_BENCH_PLUGIN, err, sizeof err) != 0) {
            std::fprintf(stderr, "%s\n", err);
            std::exit(1);
        }
        mem_reset();
        rt_set_context(&s_ctx);
        loaded = true;
    }
    return recomp_lookup(addr);
}

// Calls the looked-up function without a null check, so fn_addr must be an address the plugin
// defines.
void run(benchmark::State& state, uint32_t fn_addr, uint32_t base, int64_t accesses_per_item) {
    RecompFunc f = load_plugin_function(fn_addr);
    // 65536 passes of the guest loop; the word loops wrap their index at 4096, so they cover the
    // same 16 KiB 16 times per call.
    const uint32_t count = 1u << 16;
    for (auto _ : state) {
        s_ctx.r[4] = base;
        s_ctx.r[5] = count;
        f(&s_ctx);
        benchmark::DoNotOptimize(s_ctx.r[2]);
    }
    state.SetItemsProcessed(state.iterations() * count * accesses_per_item);
}

void BM_RamWordLoads(benchmark::State& state) { run(state, 0x80010000, 0x80100000, 1); }
void BM_RamWordStores(benchmark::State& state) { run(state, 0x80010100, 0x80100000, 1); }
// Two accesses per byte, a load and a store: 131072 items per call. The copy lands at 0x80110000,
// clear of its 16 KiB source.
void BM_ByteCopyLoopWithClock(benchmark::State& state) { run(state, 0x80010200, 0x80100000, 2); }

}  // namespace

BENCHMARK(BM_RamWordLoads);
BENCHMARK(BM_RamWordStores);
BENCHMARK(BM_ByteCopyLoopWithClock);

BENCHMARK_MAIN();
