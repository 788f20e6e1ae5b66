// The game process as the launcher starts it, for the runner's tests:
//   runner_game_process --play-plugin GAME.so [runner options] PATH
// loads the plugin and hands the remaining arguments to the game runner.
#include <cstdio>
#include <cstring>
#include <vector>

#include "runner/main_game.h"
#include "runtime/plugin.h"

int main(int argc, char** argv) {
    if (argc < 3 || std::strcmp(argv[1], "--play-plugin") != 0) {
        std::fprintf(stderr, "usage: %s --play-plugin GAME.so [options] PATH\n", argv[0]);
        return 2;
    }
    char err[1024];
    if (plugin_load(argv[2], err, sizeof err) != 0) {
        std::fprintf(stderr, "[kelvarin] %s\n", err);
        return 1;
    }
    std::vector<char*> args = {argv[0]};
    for (int i = 3; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    return kelvarin_main(argc - 2, args.data());
}
