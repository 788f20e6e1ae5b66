// The demo disc's game process (kelvarin --play-plugin with the demo's plugin,
// built first by the launcher into its own data folder, its overlay captured):
//
//   BM_DemoFrames/software, /vulkan_1x, /vulkan_4x: frames per second with
//     pacing off, headless, over the whole demo (boot, movie, scene), and the
//     share of one core that work would take at 60 frames per second; the
//     Vulkan rows are left out without a Vulkan renderer and device.
//   BM_DemoCoreShare/sdl_default, /sdl_software: the share of one core the
//     game process uses while it plays in a window at 60 frames per second
//     with pacing on (a private Xvfb server, the software renderer): its own
//     user and system time over the wall time of the run, presentation in the
//     window included. sdl_default presents as SDL chooses, through OpenGL,
//     which on a machine without a graphics card is Mesa's software
//     rasteriser inside the process; sdl_software through SDL's own software
//     presenter. The goal is under 25%.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

const std::string kPlayer = KELVARIN_PLAYER;
const std::string kCue = DEMO_CUE;
const std::string kData = DEMO_DATA_DIR;
const std::string kPlugin = kData + "/orrery/game.so";

struct Ended {
    int status = -1;  // exit status; -1 when it did not end normally
    double seconds = 0;
    double cpu_seconds = 0;  // user and system time of the process itself
};

// Runs a program with extra environment entries, its standard output into
// out_file (dropped when empty) and its errors dropped.
Ended run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
          const std::string& out_file = "") {
    std::vector<std::string> e;
    for (char** p = environ; *p; ++p) e.push_back(*p);
    e.push_back("SDL_AUDIODRIVER=dummy");
    for (const std::string& x : env) e.push_back(x);
    std::vector<char*> argv, envp;
    std::vector<std::string> a = args;
    for (std::string& x : a) argv.push_back(x.data());
    argv.push_back(nullptr);
    for (std::string& x : e) envp.push_back(x.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.empty() ? "/dev/null" : out_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Ended r;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return r;
    int st = 0;
    rusage use{};
    if (wait4(pid, &st, 0, &use) < 0) return r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.cpu_seconds =
        double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
    return r;
}

// The plugin built by the launcher (once; later runs find it up to date).
bool plugin_ready() {
    static const bool ready = run({kPlayer, "--headless", "--renderer", "software", "--frames", "30", "--memcard1",
                                   "none", "--memcard2", "none", kCue},
                                  {"KELVARIN_DATA_DIR=" + kData})
                                  .status == 0;
    return ready;
}

std::vector<std::string> game(const std::vector<std::string>& options) {
    std::vector<std::string> a = {kPlayer, "--play-plugin", kPlugin, "--memcard1", "none", "--memcard2", "none"};
    a.insert(a.end(), options.begin(), options.end());
    a.push_back(kCue);
    return a;
}

void BM_DemoFrames(benchmark::State& state, const char* renderer, const char* scale) {
    if (!plugin_ready()) {
        state.SkipWithError("the demo's plugin could not be built");
        return;
    }
    const std::vector<std::string> options = {"--headless", "--renderer",    renderer, "--scale",
                                              scale,        "--frame-limit", "off"};
    const long frames = 1200;
    double seconds = 0;
    long done = 0;
    for (auto _ : state) {
        std::vector<std::string> o = options;
        o.insert(o.end(), {"--frames", std::to_string(frames)});
        const Ended r = run(game(o));
        if (r.status != 0) {
            state.SkipWithError("the game process failed");
            break;
        }
        state.SetIterationTime(r.seconds);
        seconds += r.seconds;
        done += frames;
    }
    if (seconds > 0) {
        state.counters["fps"] = double(done) / seconds;
        // What the game's own work takes of one core at the console's 60.
        state.counters["core_percent_at_60"] = 100 * 60 / (double(done) / seconds);
    }
}

// Whether the game process draws with the Vulkan renderer here: a build
// without it, or a machine without a device, falls back or fails.
bool vulkan_renders() {
    const std::string said = kData + "/probe.out";
    const bool ran = run(game({"--headless", "--renderer", "vulkan", "--frames", "1"}), {}, said).status == 0;
    std::FILE* f = std::fopen(said.c_str(), "r");
    std::string text(4096, 0);
    text.resize(f ? std::fread(text.data(), 1, text.size(), f) : 0);
    if (f) std::fclose(f);
    return ran && text.find("[kelvarin] Vulkan renderer on") != std::string::npos;
}

// A private X server: its display number, or -1.
struct Xvfb {
    pid_t pid = -1;
    int display = -1;
    Xvfb() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const int null_fd = open("/dev/null", O_RDWR);
            dup2(null_fd, 0);
            dup2(null_fd, 1);
            dup2(null_fd, 2);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char buf[32] = {};
        ssize_t n = 0;
        if (pid > 0) n = read(fds[0], buf, sizeof buf - 1);
        close(fds[0]);
        if (n > 0) display = std::atoi(buf);
    }
    ~Xvfb() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

void BM_DemoCoreShare(benchmark::State& state, const std::vector<std::string>& presentation) {
    if (!plugin_ready()) {
        state.SkipWithError("the demo's plugin could not be built");
        return;
    }
    Xvfb x;
    if (x.display < 0) {
        state.SkipWithError("no X server (Xvfb)");
        return;
    }
    const std::string display = "DISPLAY=:" + std::to_string(x.display);
    double share = 0, fps = 0;
    for (auto _ : state) {
        const long frames = 600;
        std::vector<std::string> env = presentation;
        env.push_back(display);
        const Ended r =
            run(game({"--renderer", "software", "--frame-limit", "on", "--frames", std::to_string(frames)}), env);
        if (r.status != 0) {
            state.SkipWithError("the game process failed in a window");
            break;
        }
        state.SetIterationTime(r.seconds);
        share = r.cpu_seconds / r.seconds;
        fps = double(frames) / r.seconds;
    }
    state.counters["core_share_percent"] = 100 * share;
    state.counters["fps"] = fps;
}

}  // namespace

// The Vulkan rows only where Vulkan renders.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    auto frames = [](const char* name, const char* renderer, const char* scale) {
        benchmark::RegisterBenchmark(name, BM_DemoFrames, renderer, scale)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    };
    frames("BM_DemoFrames/software", "software", "1");
    if (plugin_ready() && vulkan_renders()) {
        frames("BM_DemoFrames/vulkan_1x", "vulkan", "1");
        frames("BM_DemoFrames/vulkan_4x", "vulkan", "4");
    } else {
        std::fprintf(stderr, "demo_bench: no Vulkan renderer here; its rows are left out\n");
    }
    // SDL's choice of presenter (OpenGL, which on a machine without a graphics
    // card is Mesa's software rasteriser), and SDL's own software presenter
    // putting the picture straight into the X window.
    auto share = [](const char* name, std::vector<std::string> presentation) {
        benchmark::RegisterBenchmark(name, BM_DemoCoreShare, presentation)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    };
    share("BM_DemoCoreShare/sdl_default", {});
    share("BM_DemoCoreShare/sdl_software", {"SDL_RENDER_DRIVER=software", "SDL_FRAMEBUFFER_ACCELERATION=0"});
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
