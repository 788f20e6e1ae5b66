// The game plugin build of a large game with the real zig: a full build with
// 1, 8 and 16 compile workers (each run with a cold compiler object cache, so
// every part is really compiled), the up-to-date key check, and a whole
// up-to-date launch of the game from its disc image.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <iterator>

#include "platform/platform.h"
#include "player/build_game.h"

namespace {

namespace fs = std::filesystem;

const fs::path kProgram = KELVARIN_PROGRAM_DIR;
const fs::path kScratch = kProgram / "bench-player-scratch";

std::vector<uint8_t> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

BuildRequest big_request() {
    BuildRequest req;
    req.exe = read_bytes(BIG_GAME);
    req.out_dir = (kScratch / "big").string();
    req.compiler = (kProgram / "compiler/zig").string();
    req.sdk_dir = (kProgram / "sdk").string();
    return req;
}

void quiet(const std::string&) {}

// The compiler's global cache (its C library for linking) warm, as on any
// machine after its first plugin; its object cache fresh per build.
void use_fresh_object_cache(int run) {
    static bool warmed = false;
    setenv("ZIG_GLOBAL_CACHE_DIR", (kScratch / "zig-global").c_str(), 1);
    const fs::path local = kScratch / ("zig-local-" + std::to_string(run));
    fs::remove_all(local);
    setenv("ZIG_LOCAL_CACHE_DIR", local.c_str(), 1);
    if (!warmed) {
        warmed = true;
        BuildRequest tiny = big_request();
        // One function, jr ra; nop, at 0x80010000.
        tiny.exe.assign(2048 + 8, 0);
        const uint8_t header[] = {'P', 'S', '-', 'X', ' ', 'E', 'X', 'E'};
        std::copy(std::begin(header), std::end(header), tiny.exe.begin());
        const uint8_t fields[][4] = {{0x00, 0x00, 0x01, 0x80}, {0x00, 0x00, 0x01, 0x80}, {0x08, 0, 0, 0}};
        std::copy(fields[0], fields[0] + 4, tiny.exe.begin() + 0x10);
        std::copy(fields[1], fields[1] + 4, tiny.exe.begin() + 0x18);
        std::copy(fields[2], fields[2] + 4, tiny.exe.begin() + 0x1C);
        const uint8_t jr_ra[] = {0x08, 0x00, 0xE0, 0x03};
        std::copy(jr_ra, jr_ra + 4, tiny.exe.begin() + 2048);
        tiny.out_dir = (kScratch / "warm").string();
        tiny.rebuild = true;
        std::string plugin, error;
        if (!build_game_plugin(tiny, plugin, error, quiet)) std::fprintf(stderr, "warm-up: %s\n", error.c_str());
    }
}

void BM_FullBuild(benchmark::State& state) {
    const int workers = int(state.range(0));
    BuildRequest req = big_request();
    req.rebuild = true;
    if (req.exe.size() < 2048 + (1u << 20)) {
        state.SkipWithError("the benchmark game has less than 1 MiB of text");
        return;
    }
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        use_fresh_object_cache(run++);
        state.ResumeTiming();
        std::string plugin, error;
        if (!build_game_plugin_with_workers(req, workers, plugin, error, quiet)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    state.counters["text_MiB"] = double(req.exe.size() - 2048) / (1 << 20);
}
BENCHMARK(BM_FullBuild)->Arg(1)->Arg(8)->Arg(16)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_UpToDateCheck(benchmark::State& state) {
    BuildRequest req = big_request();
    std::string plugin, error;
    if (!build_game_plugin(req, plugin, error, quiet)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        if (!build_game_plugin(req, plugin, error, quiet)) state.SkipWithError(error.c_str());
    }
}
BENCHMARK(BM_UpToDateCheck)->Unit(benchmark::kMillisecond);

// kelvarin from the command line to the end of the game process, the plugin
// up to date: disc, identification, key check, and the game's own start.
int launch(const fs::path& data) {
    const std::string exe = KELVARIN_EXE;
    const std::string disc = (kScratch / "big.iso").string();
    const char* argv[] = {exe.c_str(), "--headless", "--renderer", "software", disc.c_str(), nullptr};
    setenv("KELVARIN_DATA_DIR", data.c_str(), 1);
    setenv("KELVARIN_TEST_GAME", (kScratch / "big.toml").c_str(), 1);
    PlatformProcess* p = platform_process_start(argv, 1);
    if (!p) return -1;
    char buf[4096];
    while (platform_process_read(p, buf, sizeof buf) > 0) {
    }
    int code = -1, sig = 0;
    platform_process_wait(p, &code, &sig);
    platform_process_destroy(p);
    return code;
}

void BM_UpToDateLaunch(benchmark::State& state) {
    const fs::path root = kScratch / "disc-root";
    fs::create_directories(root);
    std::ofstream(root / "SYSTEM.CNF") << "BOOT = cdrom:\\BIG.EXE;1\r\n";
    fs::copy_file(BIG_GAME, root / "BIG.EXE", fs::copy_options::overwrite_existing);
    std::ofstream(kScratch / "big.toml") << "[game]\nname = \"Big\"\n";
    const std::string mk = "genisoimage -quiet -o '" + (kScratch / "big.iso").string() + "' '" + root.string() + "'";
    if (std::system(mk.c_str()) != 0) {
        state.SkipWithError("genisoimage failed");
        return;
    }
    const fs::path data = kScratch / "launch-data";
    use_fresh_object_cache(1000);
    if (launch(data) != 0) {  // the first launch builds
        state.SkipWithError("the first launch failed");
        return;
    }
    for (auto _ : state) {
        if (launch(data) != 0) state.SkipWithError("a launch failed");
    }
}
BENCHMARK(BM_UpToDateLaunch)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    fs::create_directories(kScratch);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(kScratch, ec);
    return 0;
}
