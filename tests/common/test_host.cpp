// The test host: loads a game plugin, boots a guest executable into RAM and
// runs it without a window (a test program, not a product feature).
//
//   test_host [--plugin GAME.so | [--captures DIR] [--cache DIR]] [--speed N]
//             [--dump ADDR:LEN]... [--frame-hook] program.exe
//
// Without --plugin it recompiles the executable and builds the plugin with the
// real zig and the SDK through the player's plugin build; --captures reads
// captured code blocks into the build, as a rebuild after a capture does.
// Plugins are cached by a key over everything they are built from. --plugin
// loads a plugin built elsewhere (the recompiler tool's tree, the benchmark's
// builds) instead.
// --speed sets the CPU speed (1 unless given; the game process runs at 4).
// --frame-hook installs a frame hook that prints one line per vertical
// blank.
// After the game returns it prints "[host] returned v0=XXXXXXXX" and the dumps.
// The game process itself is the real player's: kelvarin --play-plugin.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/mips_regs.h"
#include "player/build_game.h"
#include "recompiler/exe.h"
#include "recompiler/recompile.h"
#include "runtime/console.h"
#include "runtime/memory.h"
#include "runtime/plugin.h"
#include "runtime/timing.h"

namespace fs = std::filesystem;

namespace {

struct Options {
    std::string exe;
    std::string plugin;
    std::string captures;
    std::string cache;
    int speed = 1;
    std::vector<std::pair<uint32_t, uint32_t>> dumps;
    bool frame_hook = false;
};

uint32_t number(const std::string& s) { return static_cast<uint32_t>(std::strtoul(s.c_str(), nullptr, 0)); }

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: test_host [--plugin GAME.so | [--captures DIR] [--cache DIR]] [--speed N]\n"
                 "                 [--dump ADDR:LEN]... [--frame-hook] program.exe\n");
    std::exit(2);
}

bool parse_options(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        if (a == "--plugin") {
            o.plugin = value();
        } else if (a == "--captures") {
            o.captures = value();
        } else if (a == "--cache") {
            o.cache = value();
        } else if (a == "--speed") {
            o.speed = std::atoi(value().c_str());
        } else if (a == "--dump") {
            const std::string v = value();
            const size_t colon = v.find(':');
            if (colon == std::string::npos) usage();
            o.dumps.emplace_back(number(v.substr(0, colon)), number(v.substr(colon + 1)));
        } else if (a == "--frame-hook") {
            o.frame_hook = true;
        } else if (!a.empty() && a[0] == '-') {
            usage();
        } else if (o.exe.empty()) {
            o.exe = a;
        } else {
            usage();
        }
    }
    // A given plugin is not built here, so nothing goes into a build.
    if (!o.plugin.empty() && (!o.captures.empty() || !o.cache.empty())) usage();
    return !o.exe.empty();
}

void fnv(uint64_t& h, const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
}

bool read_all(const fs::path& p, std::string& out) {
    std::ifstream f(p, std::ios::binary);
    if (!f) return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

// Everything the plugin is made of: the executable, the blocks, the SDK files,
// and this host's own build (which carries the recompiler).
uint64_t build_key(const std::vector<uint8_t>& exe, const std::vector<CodeBlock>& blocks, const fs::path& sdk,
                   const char* self) {
    uint64_t h = 0xCBF29CE484222325ull;
    fnv(h, exe.data(), exe.size());
    for (const CodeBlock& b : blocks) {
        fnv(h, &b.base, 4);
        fnv(h, b.bytes.data(), b.bytes.size());
        for (uint32_t t : b.targets) fnv(h, &t, 4);
    }
    for (const char* f : {"include/psx_cpu_ops.h", "include/psx_runtime.h", "plugin_stub.c"}) {
        std::string text;
        read_all(sdk / f, text);
        fnv(h, text.data(), text.size());
    }
    std::error_code ec;
    const auto stamp = fs::last_write_time(self, ec).time_since_epoch().count();
    fnv(h, &stamp, sizeof stamp);
    return h;
}

// The plugin of the executable, from the cache or built into it; "" after
// reporting a failure.
std::string cached_plugin(const Options& o, const std::vector<uint8_t>& bytes, const char* self) {
    const fs::path program_dir = KELVARIN_PROGRAM_DIR;
    const fs::path zig = program_dir / "compiler" / "zig";
    const fs::path sdk = program_dir / "sdk";
    // A compiler cache inside the build tree, as the launcher gives its children.
    const std::string zig_cache = (program_dir / "zig-cache").string();
    setenv("ZIG_GLOBAL_CACHE_DIR", zig_cache.c_str(), 0);
    setenv("ZIG_LOCAL_CACHE_DIR", zig_cache.c_str(), 0);

    std::string err;
    std::vector<CodeBlock> blocks;
    if (!load_code_blocks(o.captures, blocks, err)) {
        std::fprintf(stderr, "[host] %s\n", err.c_str());
        return "";
    }
    const fs::path cache =
        o.cache.empty() ? program_dir / "tests" / "host-cache" / fs::path(o.exe).stem() : fs::path(o.cache);
    char key[32];
    std::snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(build_key(bytes, blocks, sdk, self)));
    const fs::path so = cache / ("game-" + std::string(key) + ".so");
    if (fs::exists(so)) return so.string();

    fs::create_directories(cache);
    char tmpl[4096];
    std::snprintf(tmpl, sizeof tmpl, "%s/build-XXXXXX", cache.c_str());
    if (!mkdtemp(tmpl)) {
        std::fprintf(stderr, "[host] cannot make a build folder in %s\n", cache.c_str());
        return "";
    }
    BuildRequest req;
    req.exe = bytes;
    req.out_dir = tmpl;
    req.compiler = zig.string();
    req.sdk_dir = sdk.string();
    req.capture_dir = o.captures;
    std::string built;
    bool ok = build_game_plugin_with_workers(req, 6, built, err, [](const std::string&) {});
    // Into place in one step: tests that share the cache may run at once.
    std::error_code ec;
    if (ok) fs::rename(built, so, ec);
    if (ok && ec) {
        err = "cannot write " + so.string() + ": " + ec.message();
        ok = false;
    }
    fs::remove_all(tmpl, ec);
    if (!ok) {
        std::fprintf(stderr, "[host] %s\n", err.c_str());
        return "";
    }
    return so.string();
}

int s_frames = 0;

void print_frame() { std::printf("[host] frame %d at cycle %llu\n", ++s_frames, (unsigned long long)rt_cycles()); }

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse_options(argc, argv, o)) usage();

    std::string err;
    std::vector<uint8_t> bytes;
    PsxExe exe;
    if (!load_file(o.exe, bytes, err) || !parse_psx_exe(bytes, exe, err)) {
        std::fprintf(stderr, "[host] %s\n", err.c_str());
        return 1;
    }
    // dlopen searches the library path for a bare file name: a given plugin by its full path.
    const std::string so = o.plugin.empty() ? cached_plugin(o, bytes, argv[0]) : fs::absolute(o.plugin).string();
    if (so.empty()) return 1;
    char msg[4096];
    if (plugin_load(so.c_str(), msg, sizeof msg) != 0) {
        std::fprintf(stderr, "[host] %s\n", msg);
        return 1;
    }
    // The boot as the game runner does it before its first call: RAM reset, the
    // executable copied in, the context installed, the speed set.
    static CPUContext ctx;
    ConsoleSettings settings;
    settings.capture_dir = std::getenv("KELVARIN_CAPTURE_DIR");
    console_configure(settings);
    mem_reset();
    if (mem_load_exe(bytes.data(), bytes.size(), &ctx) != 0) {
        std::fprintf(stderr, "[host] cannot boot %s\n", o.exe.c_str());
        return 1;
    }
    rt_set_context(&ctx);
    rt_set_cpu_speed(o.speed);
    if (plugin_entry_pc() != ctx.pc) {
        std::fprintf(stderr, "[host] the plugin's entry %08X is not the executable's %08X\n", plugin_entry_pc(),
                     ctx.pc);
        return 1;
    }
    if (o.frame_hook) rt_frame_hook = print_frame;
    const RecompFunc entry = recomp_lookup(ctx.pc);
    if (!entry) {
        std::fprintf(stderr, "[host] no function at the entry %08X\n", ctx.pc);
        return 1;
    }
    entry(&ctx);
    std::fflush(stdout);
    std::printf("[host] returned v0=%08X\n", ctx.r[kRegV0]);
    for (const auto& [addr, len] : o.dumps) {
        std::printf("[host] %08X:", addr);
        for (uint32_t i = 0; i < len; ++i) std::printf(" %02X", mem_read8(addr + i));
        std::printf("\n");
    }
    return 0;
}
