// kelvarin: the launcher a user runs and, started again by itself with
// "--play-plugin", the game process. The launcher picks and identifies the
// disc, has the game plugin built, and restarts the game whenever it unpacked
// code the plugin lacks.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/exit_status.h"
#include "common/file_read.h"
#include "common/le.h"
#include "common/mips_regs.h"
#include "common/psx_exe_header.h"
#include "disc/disc.h"
#include "platform/platform.h"
#include "player/build_game.h"
#include "recompiler/config.h"
#include "recompiler/exe.h"
#include "runner/main_game.h"
#include "runner/runner_options.h"
#include "sdk/include/psx_cpu_ops.h"
#include "runtime/memory.h"
#include "runtime/plugin.h"

namespace fs = std::filesystem;

namespace {

// exe is compared with the boot file's name without regard to case. id names the game's data
// folder, its configuration folder and its memory card files, so changing one separates players
// from their existing saves and captures.
struct KnownGame {
    const char* exe;
    const char* id;
    const char* title;
};

constexpr KnownGame kGames[] = {
    {"GAME_001.01", "sr1", "Scrap Rally"},
    {"GAME_002.01", "sr2", "Scrap Rally 2"},
    {"GAME_003.01", "sr3", "Scrap Rally 3"},
    {"GAME_004.01", "sr4", "Scrap Rally 4"},
    {"GAME_005.01", "pocketfury", "Scrap Rally: Pocket Fury"},
    // The demo disc the build makes (build/demo/orrery.cue).
    {"KLVN_001.01", "orrery", "Kelvarin Orrery (demo disc)"},
};

// Chosen only when the disc matches no entry above and a test configuration is set. The launcher
// recognises it by its address, so it must stay a single object.
constexpr KnownGame test_game = {"", "test", "test disc"};

constexpr PlatformFileFilter filters[] = {
    {"PlayStation disc images", "cue;bin;iso"},
    {"All files", "*"},
};

constexpr int kMaxStarts = 64;

// Set while the arguments are parsed, before anything can fail, so that unattended runs never wait
// on a message box.
bool s_quiet_dialogs = false;

// Only reports; the caller must still return its own failure status.
void fail(const std::string& message) {
    std::fprintf(stderr, "[kelvarin] %s\n", message.c_str());
    if (!s_quiet_dialogs) platform_error_box("Kelvarin", message.c_str());
}

fs::path base_dir() {
    char buf[4096];
    if (platform_base_dir(buf, sizeof buf) == 0) return buf;
    std::error_code ec;
    return fs::current_path(ec);
}

// An empty variable counts as unset, since platform_getenv returns null for it. The last fallback
// lies beside the executable.
fs::path data_dir() {
    if (const char* d = platform_getenv("KELVARIN_DATA_DIR")) return d;
    char buf[4096];
    if (platform_pref_dir("Kelvarin", "Kelvarin", buf, sizeof buf) == 0) return buf;
    return base_dir() / "userdata";
}

fs::path last_disc_file() { return data_dir() / "last-disc.txt"; }

// Must run before the first build, because the compiler inherits these variables. A non-empty
// setting of the user's is kept. Overwrite is 1 because a variable that is set but empty also gets
// here, and 0 would leave it empty.
void prepare_compiler_environment() {
    const std::string cache = (data_dir() / "compiler-cache").string();
    // An empty value would send the compiler's cache to its working folder.
    for (const char* name : {"ZIG_GLOBAL_CACHE_DIR", "ZIG_LOCAL_CACHE_DIR"})
        if (!platform_getenv(name)) platform_setenv(name, cache.c_str(), 1);
}

std::string compiler_path() {
    if (const char* cc = platform_getenv("KELVARIN_CC")) return cc;
    return (base_dir() / "compiler" / "zig").string();
}

// The whole file; "" when it cannot be read (missing, a folder, a device).
std::string read_text(const fs::path& p) {
    std::string text;
    if (!read_whole_file(p.string(), text).ok) return "";
    return text;
}

void launcher_progress(const std::string& message) {
    std::printf("[kelvarin] %s\n", message.c_str());
    // Flushed at once so that progress shows during a long build even when the output goes to a
    // pipe or file.
    std::fflush(stdout);
}

void self_test_progress(const std::string& message) { std::printf("[kelvarin] %s\n", message.c_str()); }

// Builds the smallest useful executable, a function that returns at once, and takes it through
// recompiling, compiling, loading and running in this very process. No disc is needed.
int self_test() {
    std::vector<uint8_t> exe(4096, 0);
    std::memcpy(exe.data(), kExeMagic, sizeof kExeMagic);
    le_write32(&exe[kExeEntryPc], 0x80010000u);
    le_write32(&exe[kExeTextAddr], 0x80010000u);
    le_write32(&exe[kExeTextSize], 0x800u);
    le_write32(&exe[kExeStackAddr], kExeDefaultStack);
    le_write32(&exe[kExeHeaderSize], 0x03E00008u);  // jr ra
    // On MIPS the instruction after a jump runs before the jump takes effect, so it must be valid;
    // a zero word is a no-op.
    le_write32(&exe[kExeHeaderSize + 4], 0);        // its delay slot

    BuildRequest req;
    req.exe = exe;
    req.out_dir = (data_dir() / "self-test").string();
    req.compiler = compiler_path();
    req.sdk_dir = (base_dir() / "sdk").string();
    // Forces a real compiler run; with a matching key from an earlier test the build would return
    // without trying the compiler.
    req.rebuild = true;

    std::string plugin, error;
    if (!build_game_plugin(req, plugin, error, self_test_progress)) {
        fail("self-test: " + error);
        return 1;
    }
    char err[512];
    if (plugin_load(plugin.c_str(), err, sizeof err) != 0) {
        fail(std::string("self-test: ") + err);
        return 1;
    }
    RecompFunc entry = recomp_lookup(plugin_entry_pc());
    if (!entry) {
        fail("self-test: the plugin has no entry function");
        return 1;
    }
    mem_reset();
    CPUContext ctx;
    std::memset(&ctx, 0, sizeof ctx);
    ctx.r[kRegRa] = 0x80010000u;
    // The test here is that the call returns; the registers are not examined afterwards.
    entry(&ctx);
    std::printf("[kelvarin] self-test passed\n");
    std::fflush(stdout);
    return 0;
}

// "a/b.cue" gives "b.cue", a name without a slash comes back whole, and a path ending in a slash
// gives an empty string.
std::string file_name_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Absolute, so that a later start from another folder finds the disc; a
// failure only costs the remembering.
void remember_disc(const std::string& disc) {
    std::error_code ec;
    fs::path absolute = fs::absolute(disc, ec);
    if (ec) absolute = disc;
    fs::create_directories(data_dir(), ec);
    std::string why;
    build_game_replace_file(last_disc_file().string(), absolute.lexically_normal().string() + "\n", why);
}

// The player's usage: the launcher's own options, then the game runner's,
// which the launcher hands on.
int print_usage(const char* program) {
    const std::string name = file_name_of(program && *program ? program : "kelvarin");
    std::printf(
        "usage: %s [--rebuild] [game options] [disc.cue|disc.bin|disc.iso]\n"
        "       %s --self-test\n"
        "       %s --help\n"
        "Plays the disc image given, else the last disc played, else one chosen in a file dialog.\n"
        "  --rebuild    build the game plugin again, even when it is up to date\n"
        "  --self-test  check that code is recompiled, built and run on this machine\n"
        "  --help, -h   print this text\n"
        "game options:\n"
        "       %s",
        name.c_str(), name.c_str(), name.c_str(), runner_options_usage().c_str());
    return 0;
}

// Expects the arguments in the order the launcher builds them: program, "--play-plugin", plugin
// path, game options, disc. The plugin is loaded before the runner starts.
int play_plugin(int argc, char** argv) {
    char err[1024];
    if (plugin_load(argv[2], err, sizeof err) != 0) {
        std::fprintf(stderr, "[kelvarin] %s\n", err);
        return 1;
    }
    std::vector<char*> args;
    args.push_back(argv[0]);
    // Drops the two launcher arguments, so the runner sees an ordinary command line. With argc 5
    // the list holds argv[0], argv[3], argv[4] and the null, and the count passed is 3.
    for (int i = 3; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    return kelvarin_main(argc - 2, args.data());
}

// ---------------------------------------------------------------------------
// The launcher, step by step. A step that fails reports it through fail and
// answers false (or null); the launcher then ends with status 1.

// The launcher's command line: its own options, the game runner's options it
// hands on, and the disc.
struct LauncherOptions {
    std::string disc;
    bool rebuild = false;
    bool headless = false;
    std::vector<std::string> forwarded;  // in the order given
    std::string unknown;                 // the first option neither the launcher nor the game runner knows
};

// Reads the command line into o; the status to end with at once after --help
// or --self-test, else nothing.
std::optional<int> read_launcher_options(int argc, char** argv, LauncherOptions& o) {
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (!options_end && (a == "--help" || a == "-h")) return print_usage(argv[0]);
        if (options_end || a.rfind("--", 0) != 0) {
            o.disc = a;
        } else if (a == "--") {
            // What follows is the disc, even a path that begins with "--".
            options_end = true;
        } else if (a == "--self-test") {
            s_quiet_dialogs = true;
            prepare_compiler_environment();
            return self_test();
        } else if (a == "--rebuild") {
            o.rebuild = true;
        } else if (a == "--headless") {
            s_quiet_dialogs = true;
            o.headless = true;
            o.forwarded.push_back(a);
        } else if (const RunnerOption* option = runner_options_find(a.c_str())) {
            o.forwarded.push_back(a);
            // The game runner's value options go with the argument after them.
            if (runner_options_takes_value(*option) && i + 1 < argc) o.forwarded.push_back(argv[++i]);
        } else if (o.unknown.empty()) {
            o.unknown = a;
        }
    }
    return std::nullopt;
}

// The disc "last-disc.txt" names, when it is still there; else "".
std::string remembered_disc() {
    std::string last = read_text(last_disc_file());
    while (!last.empty() && (last.back() == '\r' || last.back() == '\n')) last.pop_back();
    std::error_code ec;
    return !last.empty() && fs::exists(fs::symlink_status(last, ec)) ? last : "";
}

// Asks for the disc when none was given or remembered: false after a failure,
// true with the chosen path in disc, which stays empty when the user
// cancelled.
bool choose_disc(bool headless, std::string& disc) {
    const std::string ask =
        "pass the path of your disc image (.cue, .bin or .iso) on the command line, "
        "as in: kelvarin path/to/disc.cue";
    if (headless) {
        fail("no disc image was given: " + ask);
        return false;
    }
    char chosen[4096];
    const int r = platform_open_file_dialog(filters, int(std::size(filters)), chosen, sizeof chosen);
    if (r < 0) {
        fail(std::string("cannot show a file dialog: ") + platform_error() + ". To play, " + ask);
        return false;
    }
    if (r > 0) disc = chosen;
    return true;
}

// A disc as the launcher has read it: the game it holds and its boot
// executable.
struct IdentifiedDisc {
    const KnownGame* game = nullptr;
    std::string boot;          // the boot executable's path on the disc
    std::vector<uint8_t> exe;  // its bytes
};

// The supported game whose boot executable has this path's file name (ASCII
// case ignored), the test game while KELVARIN_TEST_GAME is set, or null after
// the failure.
const KnownGame* known_game(const std::string& boot) {
    const std::string boot_name = file_name_of(boot);
    for (const KnownGame& g : kGames)
        if (strcasecmp(g.exe, boot_name.c_str()) == 0) return &g;
    if (platform_getenv("KELVARIN_TEST_GAME")) return &test_game;
    fail("This disc (" + boot +
         ") is not one of the Scrap Rally games Kelvarin supports.\n"
         "Supported: the USA releases of Scrap Rally, 2, 3, 4 and Pocket Fury.");
    return nullptr;
}

// Opens the disc, names its game by the boot executable its SYSTEM.CNF names,
// and reads that executable.
bool identify_disc(const std::string& disc, IdentifiedDisc& id) {
    std::string error;
    std::unique_ptr<DiscImage> image = DiscImage::open(disc, error);
    std::vector<DiscFile> files;
    std::vector<uint8_t> cnf;
    bool readable = image && list_files(*image, files, error);
    if (readable && !read_disc_file(*image, files, "SYSTEM.CNF", cnf)) {
        error = "it has no readable SYSTEM.CNF";
        readable = false;
    }
    if (!readable) {
        std::string message = disc + " is not a PlayStation disc image Kelvarin can read";
        if (!error.empty()) message += ": " + error;
        fail(message);
        return false;
    }

    std::string refused;
    id.boot = boot_exe_from_system_cnf(std::string(cnf.begin(), cnf.end()), &refused);
    if (id.boot.empty()) {
        fail(disc + " names no boot executable Kelvarin can use: its SYSTEM.CNF " +
             (refused.empty() ? "has no BOOT line" : refused));
        return false;
    }
    id.game = known_game(id.boot);
    if (!id.game) return false;
    std::printf("[kelvarin] %s (%s)\n", id.game->title, id.boot.c_str());

    if (!read_disc_file(*image, files, id.boot, id.exe)) {
        fail("cannot read " + id.boot + " from the disc");
        return false;
    }
    PsxExe exe;
    if (!parse_psx_exe(id.exe, exe, error)) {
        fail(id.boot + " on " + disc + " is not a PS-X EXE Kelvarin can run: " + error);
        return false;
    }
    return true;
}

// The build of the disc's game, from its configuration file.
bool make_build_request(IdentifiedDisc& id, bool rebuild, BuildRequest& req) {
    const fs::path program = base_dir();
    const fs::path data = data_dir();
    const fs::path config_path = id.game == &test_game ? fs::path(platform_getenv("KELVARIN_TEST_GAME"))
                                                       : program / "games" / id.game->id / "config.toml";
    RecompConfig config;
    std::string error;
    if (!load_config(config_path.string(), config, error)) {
        fail(error);
        return false;
    }
    req.exe = std::move(id.exe);
    req.entries = config.entries;
    req.skip = config.skip;
    req.code_patches = config.code_patches;
    req.config_text = read_text(config_path);
    req.out_dir = (data / id.game->id).string();
    req.compiler = compiler_path();
    req.sdk_dir = (program / "sdk").string();
    req.capture_dir = (data / id.game->id / "captures").string();
    req.rebuild = rebuild;
    return true;
}

// A memory card for each slot the options leave without one: the game's own in
// the data folder.
void add_default_memcards(const KnownGame& game, std::vector<std::string>& forwarded) {
    const fs::path folder = data_dir() / "memcards";
    for (int slot = 1; slot <= 2; ++slot) {
        const std::string option = "--memcard" + std::to_string(slot);
        if (std::find(forwarded.begin(), forwarded.end(), option) != forwarded.end()) continue;
        std::error_code ec;
        fs::create_directories(folder, ec);
        forwarded.push_back(option);
        forwarded.push_back((folder / (std::string(game.id) + "-card" + std::to_string(slot) + ".mcd")).string());
    }
}

// The game process's command line: this very program, the plugin, the
// forwarded options and the disc last.
std::vector<std::string> game_command(const char* argv0, const std::string& plugin,
                                      const std::vector<std::string>& forwarded, const std::string& disc) {
    // The resolved executable, not a name that PATH or a changed folder could
    // send elsewhere.
    char self[4096];
    const std::string self_path = platform_executable_path(self, sizeof self) == 0
                                      ? std::string(self)
                                      : (base_dir() / file_name_of(argv0)).string();
    std::vector<std::string> args = {self_path, "--play-plugin", plugin};
    args.insert(args.end(), forwarded.begin(), forwarded.end());
    // A disc path the game runner would take for an option.
    if (disc.rfind("--", 0) == 0) args.push_back("--");
    args.push_back(disc);
    return args;
}

// Runs the game process once and waits for it: true with its exit status, or
// false after the failure (it could not be started, was lost or was killed).
// Asked to end meanwhile, the launcher ends the same way, after the game.
bool run_game(const std::vector<std::string>& args, int& status) {
    std::fflush(stdout);
    // The game holds the memory cards: it must not outlive the launcher,
    // however the launcher ends.
    PlatformProcess* child = platform_process_start(args, kProcessEndWithParent);
    if (!child) {
        fail(std::string("cannot start the game: ") + platform_error());
        return false;
    }
    int sig = 0, forwarded_signal = 0;
    status = -1;
    const int waited = platform_process_wait_forwarding(child, &status, &sig, &forwarded_signal);
    platform_process_destroy(child);
    // Asked to end: the game was asked too and has ended; so does the launcher.
    if (forwarded_signal != 0) {
        std::fflush(stdout);
        platform_die_by_signal(forwarded_signal);
    }
    if (waited != 0) {
        fail(std::string("lost the game process: ") + platform_error());
        return false;
    }
    if (sig != 0) {
        char text[128];
        fail(std::string("the game was killed by ") + platform_signal_text(sig, text, sizeof text));
        return false;
    }
    return true;
}

// Builds the plugin and starts the game with it until the game ends without
// having unpacked new code: its exit status, or 1 after a failure.
int build_and_play(BuildRequest& req, const char* argv0, const std::vector<std::string>& forwarded,
                   const std::string& disc) {
    std::string plugin, error;
    for (int starts_left = kMaxStarts;;) {
        if (!build_game_plugin(req, plugin, error, launcher_progress)) {
            fail(error);
            return 1;
        }
        req.rebuild = false;
        int status = 0;
        if (!run_game(game_command(argv0, plugin, forwarded, disc), status)) return 1;
        if (status != kExitCaptured) return status;
        req.after_capture = true;
        std::printf("[kelvarin] the game unpacked new code: rebuilding and starting again\n");
        std::fflush(stdout);
        if (--starts_left == 0) {
            fail("the game kept unpacking new code; giving up");
            return 1;
        }
    }
}

int launcher(int argc, char** argv) {
    LauncherOptions o;
    if (const std::optional<int> done = read_launcher_options(argc, argv, o)) return *done;

    // Only dialogs and message boxes need the video subsystem, and a headless
    // run shows neither.
    if (!o.headless && platform_init_video() != 0) std::fprintf(stderr, "[kelvarin] %s\n", platform_error());

    // Told now, not by the game process after a build of minutes.
    if (!o.unknown.empty()) {
        fail("unknown option " + o.unknown + " (kelvarin --help lists the options)");
        return 2;
    }

    if (o.disc.empty()) o.disc = remembered_disc();
    if (o.disc.empty()) {
        if (!choose_disc(o.headless, o.disc)) return 1;
        if (o.disc.empty()) return 0;  // cancelled
    }
    IdentifiedDisc id;
    if (!identify_disc(o.disc, id)) return 1;
    // Only a disc that was read and identified is remembered: a plain start
    // must not retry a disc that cannot be played.
    remember_disc(o.disc);

    BuildRequest req;
    if (!make_build_request(id, o.rebuild, req)) return 1;
    prepare_compiler_environment();
    platform_setenv("KELVARIN_CAPTURE_DIR", req.capture_dir.c_str(), 1);
    add_default_memcards(*id.game, o.forwarded);
    return build_and_play(req, argv[0], o.forwarded, o.disc);
}

}  // namespace

int main(int argc, char** argv) {
    // The count check guarantees that argv[2], the plugin path, exists.
    if (argc >= 3 && std::strcmp(argv[1], "--play-plugin") == 0) return play_plugin(argc, argv);
    return launcher(argc, argv);
}
