// Builds the game plugin of a guest executable for the runner's tests, the way
// the player builds a game's: recompiled into a C tree, every part compiled with
// the real zig against the SDK with the player's flags, linked with the stub.
//
//   runner_make_plugin ZIG SDK_DIR PROGRAM.exe OUT.so
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "recompiler/exe.h"
#include "recompiler/recompile.h"

// Turns one guest executable into a shared object in four stages, each of which ends the program
// with status 1 if it fails. The executable is loaded and parsed, then recompiled into C sources
// in a build folder beside the output. Up to four threads compile those sources and the SDK's stub
// by running the compiler as child processes. The objects are then linked inside the build folder,
// and the result is renamed to the requested path.
extern char** environ;

namespace fs = std::filesystem;

namespace {

const char* const kCompileFlags[] = {"-c", "-O2", "-w", "-fwrapv", "-fno-strict-aliasing", "-DKELVARIN_PLUGIN=1"};

// Returns the child's exit code, or -1 if it could not be started or waited for, or was ended by a
// signal. posix_spawn does not search PATH, so args[0] must be a path to the program.
int run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int st = 0;
    if (waitpid(pid, &st, 0) < 0) return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

int fail(const std::string& what) {
    std::fprintf(stderr, "runner_make_plugin: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) return fail("usage: runner_make_plugin ZIG SDK_DIR PROGRAM.exe OUT.so");
    const std::string zig = argv[1];
    const fs::path sdk = argv[2];
    const fs::path so = argv[4];
    std::string err;
    std::vector<uint8_t> bytes;
    PsxExe exe;
    if (!load_file(argv[3], bytes, err) || !parse_psx_exe(bytes, exe, err)) return fail(err);

    const fs::path work = so.string() + ".build";
    const fs::path src = work / "src";
    const fs::path obj = work / "obj";
    std::error_code ec;
    // Sources left from an earlier run would otherwise be picked up by the directory scan below.
    fs::remove_all(work, ec);
    fs::create_directories(obj);
    RecompileResult result;
    if (!recompile_program(exe, {}, {}, {}, src.string(), result, err)) return fail(err);

    std::vector<fs::path> parts;
    for (const auto& e : fs::recursive_directory_iterator(src)) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file() && (name == "recomp_funcs.c" || name.rfind("recomp_code_", 0) == 0))
            parts.push_back(e.path());
    }
    // Directory iteration has no fixed order; sorting keeps object numbers and link order the same
    // between runs.
    std::sort(parts.begin(), parts.end());
    parts.push_back(sdk / "plugin_stub.c");

    // Sized before the threads start, so each worker writes only its own element and needs no
    // lock.
    std::vector<std::string> objects(parts.size());
    std::atomic<size_t> next{0};
    std::mutex mu;
    std::string first_error;
    auto worker = [&] {
        // The atomic increment hands each index to one thread. A failed part does not stop the
        // others.
        for (size_t i = next++; i < parts.size(); i = next++) {
            objects[i] = (obj / ("part" + std::to_string(i) + ".o")).string();
            std::vector<std::string> cmd = {zig, "cc"};
            cmd.insert(cmd.end(), std::begin(kCompileFlags), std::end(kCompileFlags));
            cmd.insert(cmd.end(), {"-fPIC", "-I" + (sdk / "include").string(), "-I" + src.string(),
                                   parts[i].string(), "-o", objects[i]});
            if (run(cmd) != 0) {
                std::lock_guard<std::mutex> lock(mu);
                if (first_error.empty()) first_error = "compiling " + parts[i].string() + " failed";
            }
        }
    };
    // hardware_concurrency may return 0, which becomes 1 thread; 16 becomes 4.
    const unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < n; ++t) threads.emplace_back(worker);
    for (std::thread& t : threads) t.join();
    if (!first_error.empty()) return fail(first_error);

    std::vector<std::string> link = {zig, "cc", "-shared"};
    link.insert(link.end(), objects.begin(), objects.end());
    const fs::path out = work / "game.so";
    link.insert(link.end(), {"-o", out.string()});
    if (run(link) != 0) return fail("linking " + so.string() + " failed");
    // Both paths share a parent folder, so the rename puts a fully linked file in place in one
    // step.
    fs::rename(out, so, ec);
    if (ec) return fail("cannot write " + so.string() + ": " + ec.message());
    // Reached only on success: after a failed compile or link the build folder stays for
    // inspection.
    fs::remove_all(work, ec);
    return 0;
}
