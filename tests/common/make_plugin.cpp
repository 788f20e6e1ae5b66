// Builds the game plugin of a guest executable for the tests with the player's
// own plugin build: recompiled into C, every part compiled with the real zig
// against the SDK, linked into "game.so" in the output folder.
//
//   test_make_plugin ZIG SDK_DIR PROGRAM.exe OUT_DIR
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "player/build_game.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: test_make_plugin ZIG SDK_DIR PROGRAM.exe OUT_DIR\n");
        return 2;
    }
    BuildRequest req;
    std::ifstream f(argv[3], std::ios::binary);
    req.exe.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    if (req.exe.empty()) {
        std::fprintf(stderr, "test_make_plugin: cannot read %s\n", argv[3]);
        return 1;
    }
    req.compiler = argv[1];
    req.sdk_dir = argv[2];
    req.out_dir = argv[4];
    req.config_text = "";
    // Run only when the guest, the SDK or this tool (and with it the
    // recompiler) changed: the key covers only the first two.
    req.rebuild = true;
    std::string plugin, error;
    if (!build_game_plugin_with_workers(req, 4, plugin, error, [](const std::string&) {})) {
        std::fprintf(stderr, "test_make_plugin: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
