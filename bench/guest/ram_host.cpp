// The host of the accessor measurement: loads a plugin of the CPU-bound guest
// benchmark, hands a plugin built with inline_ram/ the runtime's RAM, boots the
// executable and runs it headless, as the game process does (cpu speed 4), but
// without the rest of the console the benchmark does not touch.
//
//   cpu_bench_host PLUGIN EXE
#include <dlfcn.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "runtime/memory.h"
#include "runtime/plugin.h"
#include "runtime/timing.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PLUGIN EXE\n", argv[0]);
        return 2;
    }
    char err[1024];
    if (plugin_load(argv[1], err, sizeof err) != 0) {
        std::fprintf(stderr, "cpu_bench_host: %s\n", err);
        return 1;
    }
    if (void* self = dlopen(argv[1], RTLD_NOW | RTLD_NOLOAD)) {
        if (auto** ram = static_cast<uint8_t**>(dlsym(self, "kelvarin_bench_ram"))) *ram = mem_ram();
    }
    std::ifstream in(argv[2], std::ios::binary);
    const std::vector<uint8_t> exe((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    static CPUContext ctx;
    mem_reset();
    if (mem_load_exe(exe.data(), exe.size(), &ctx) != 0) {
        std::fprintf(stderr, "cpu_bench_host: %s is not a PS-X EXE\n", argv[2]);
        return 1;
    }
    rt_set_context(&ctx);
    rt_set_cpu_speed(4);
    RecompFunc entry = recomp_lookup(ctx.pc);
    if (!entry) {
        std::fprintf(stderr, "cpu_bench_host: no function at the entry %08X\n", ctx.pc);
        return 1;
    }
    entry(&ctx);
    std::fflush(stdout);
    return 0;
}
