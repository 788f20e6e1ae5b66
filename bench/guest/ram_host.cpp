// The host of the accessor measurement: loads a plugin of the CPU-bound guest
// benchmark, hands a plugin built with inline_ram/ the runtime's RAM, boots the
// executable and runs it headless, as the game process does (cpu speed 4), but
// without the rest of the console the benchmark does not touch.
//
//   cpu_bench_host PLUGIN EXE
#include <dlfcn.h>

#include <cstdio>

#include "tests/common/headless_boot.h"
#include "tests/common/test_util.h"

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
        if (auto** ram = static_cast<uint8_t**>(dlsym(self, "kelvarin_bench_ram"))) *ram = g_ram;
    }
    static CPUContext ctx;
    RecompFunc entry = nullptr;
    switch (headless_boot(test_common::read_bytes(argv[2]), ctx, 4, entry)) {
    case BootResult::ok: break;
    case BootResult::bad_exe: std::fprintf(stderr, "cpu_bench_host: %s is not a PS-X EXE\n", argv[2]); return 1;
    case BootResult::no_entry:
        std::fprintf(stderr, "cpu_bench_host: no function at the entry %08X\n", ctx.pc);
        return 1;
    }
    entry(&ctx);
    std::fflush(stdout);
    return 0;
}
