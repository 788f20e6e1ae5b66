// Frames per second of the game process with the frame limit off: the drawing
// guest (a full-screen fill, a triangle, two rectangles and a line per frame)
// recompiled into its plugin, run headless on the software renderer for a
// number of frames, start-up included. The console itself shows 60.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Exit status of the game process, its output dropped; -1 when it did not end normally.
int run_game(long frames) {
    const std::string n = std::to_string(frames);
    std::vector<std::string> args = {
        GAME_PROCESS, "--play-plugin", RUNNER_PLUGIN, "--headless", "--renderer", "software", "--frame-limit", "off",
        "--memcard1", "none",          "--memcard2",  "none",       "--frames",   n,          RUNNER_GUEST};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int st = 0;
    if (waitpid(pid, &st, 0) < 0 || !WIFEXITED(st)) return -1;
    return WEXITSTATUS(st);
}

void BM_HeadlessSoftwareFrames(benchmark::State& state) {
    const long frames = state.range(0);
    double seconds = 0;
    long done = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int status = run_game(frames);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (status != 0) {
            state.SkipWithError("the game process failed");
            break;
        }
        state.SetIterationTime(s);
        seconds += s;
        done += frames;
    }
    if (seconds > 0) {
        state.counters["fps"] = static_cast<double>(done) / seconds;
        state.counters["x_console"] = static_cast<double>(done) / seconds / 60.0;
    }
}

BENCHMARK(BM_HeadlessSoftwareFrames)->Arg(1)->Arg(1200)->Arg(12000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
