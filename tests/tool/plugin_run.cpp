// Runs a game plugin built from the recompiler tool's own output tree: loads
// it, boots the executable into RAM and calls the recompiled entry, without a
// window.
//
//   tool_plugin_run game.so program.exe
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "runtime/cpu_context.h"
#include "runtime/memory.h"
#include "runtime/plugin.h"
#include "runtime/timing.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tool_plugin_run game.so program.exe\n");
        return 2;
    }
    char msg[4096];
    if (plugin_load(argv[1], msg, sizeof msg) != 0) {
        std::fprintf(stderr, "[run] %s\n", msg);
        return 1;
    }
    std::ifstream in(argv[2], std::ios::binary);
    const std::vector<uint8_t> exe((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    static CPUContext ctx;
    mem_reset();
    if (exe.empty() || mem_load_exe(exe.data(), exe.size(), &ctx) != 0) {
        std::fprintf(stderr, "[run] cannot boot %s\n", argv[2]);
        return 1;
    }
    rt_set_context(&ctx);
    rt_set_cpu_speed(1);
    RecompFunc entry = recomp_lookup(ctx.pc);
    if (!entry) {
        std::fprintf(stderr, "[run] no function at the entry %08X\n", ctx.pc);
        return 1;
    }
    entry(&ctx);
    std::fflush(stdout);
    return 0;
}
