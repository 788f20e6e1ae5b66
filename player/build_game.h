// The game plugin build: recompiles the boot executable and every captured code
// block into C, compiles each generated file with the external C compiler on
// worker threads, links "game.so" and remembers the build key, so that an
// unchanged game costs no compiler run at the next start. What can fail answers
// true, or false with the reason in error (why); build_game_run, which runs one
// child, answers the child's exit status.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct BuildRequest {
    std::vector<uint8_t> exe;            // the boot executable as read from the disc
    std::vector<uint32_t> entries;       // extra function entries from the configuration
    std::vector<uint32_t> skip;          // functions emitted as stubs
    std::vector<uint32_t> code_patches;  // address, word, address, word, ...
    std::string config_text;             // the whole configuration file
    std::string out_dir;                 // the game's build folder
    std::string compiler;                // C compiler driver
    std::string sdk_dir;                 // holds "include" and "plugin_stub.c"
    std::string capture_dir;             // captured code blocks
    bool rebuild = false;                // build even when the key matches
    bool after_capture = false;          // the game just captured code: the stage messages say it is a rebuild
};

// Progress messages, without the "[kelvarin] " prefix. Called from the compile
// workers too, but never two at once.
using BuildProgress = std::function<void(const std::string&)>;

constexpr const char* kBuildGameCompileFlags[] = {
    "-c", "-O2", "-w", "-fwrapv", "-fno-strict-aliasing", "-DKELVARIN_PLUGIN=1"};
constexpr int kBuildGameMaxWorkers = 16;

std::string build_game_plugin_file_name();

// Brings "game.so" in the build folder up to date. plugin_path is set as soon
// as the captured blocks have been read. One build at a time per build folder:
// a second caller waits for the first (saying so through progress) and then
// finds its plugin up to date. A plugin counts as built only once a process of
// its own has loaded it and found its entry function; an up-to-date plugin that
// no longer loads is built again, once.
bool build_game_plugin(const BuildRequest& req, std::string& plugin_path, std::string& error,
                       const BuildProgress& progress);
// The same with a given number of compile workers (1 to 16).
bool build_game_plugin_with_workers(const BuildRequest& req, int workers, std::string& plugin_path, std::string& error,
                                    const BuildProgress& progress);

// The text "build.key" holds for this request and these blocks' files: the key
// covers the executable, the configuration, the captures, this program's
// version and the SDK's files.
bool build_game_key_text(const BuildRequest& req, std::string& key_text, std::string& error);

// Loads the plugin at path in a child process, as the game process will, and
// asks it for its function at entry: true when it answers; otherwise false
// with the reason in why.
bool build_game_check_plugin(const std::string& path, uint32_t entry, std::string& why);

// Compiles every source part of src (and the SDK stub, last) into obj;
// objects receives the object paths in source order.
bool build_game_compile_all(const BuildRequest& req, const std::string& src, const std::string& obj,
                            std::vector<std::string>& objects, std::string& error, const BuildProgress& progress,
                            int workers);
// Workers for a machine with this many logical processors: 1 to 16.
int build_game_worker_count(int logical_processors);

// The start of every compiler command line: the driver, and "cc" for zig.
std::vector<std::string> build_game_compiler_command(const BuildRequest& req);

// Puts text in the file at path: written beside it under a name of its own,
// synced and renamed into place, so that a kill or a full disk leaves the old
// file or the new one, never a part of either. True, or false with the reason
// in why.
bool build_game_replace_file(const std::string& path, const std::string& text, std::string& why);

// Runs one child with its standard output and error piped together into
// output (standard input on the null device); the child ends with this thread.
// Returns its exit status, or -1 when it could not be started (output =
// "cannot start <program>: <reason>"), was killed by a signal (the output ends
// with a line naming it) or gave no status.
int build_game_run(const std::vector<std::string>& args, std::string& output);
