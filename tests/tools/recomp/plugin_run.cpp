// Runs a game plugin built from the recompiler tool's own output tree: loads
// it, boots the executable into RAM and calls the recompiled entry, without a
// window.
//
//   tool_plugin_run game.so program.exe
#include <cstdio>

#include "tests/common/headless_boot.h"
#include "tests/common/test_util.h"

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
    static CPUContext ctx;
    RecompFunc entry = nullptr;
    switch (headless_boot(test_common::read_bytes(argv[2]), ctx, 1, entry)) {
    case BootResult::ok: break;
    case BootResult::bad_exe: std::fprintf(stderr, "[run] cannot boot %s\n", argv[2]); return 1;
    case BootResult::no_entry: std::fprintf(stderr, "[run] no function at the entry %08X\n", ctx.pc); return 1;
    }
    entry(&ctx);
    std::fflush(stdout);
    return 0;
}
