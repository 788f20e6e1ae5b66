/*
 * Turns a game's executable, its configuration and its captured code blocks into a shared library
 * the game process can load, and reuses the one in the output folder while it still fits. A hash
 * over the inputs, the program version and the SDK files is kept in build.key; an equal key and a
 * trial load in a child process together allow reuse. Otherwise the code is recompiled to C,
 * compiled in parallel by an external compiler, linked under a temporary name, checked and renamed
 * into place, with the key written last. One lock file per output folder covers all of this, from
 * reading the captures to writing the key.
 */
#include "player/build_game.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "common/file_read.h"
#include "common/file_write.h"
#include "common/fnv.h"
#include "common/le.h"
#include "platform/platform.h"
#include "recompiler/exe.h"
#include "recompiler/recompile.h"
#include "runtime/plugin.h"

#ifndef KELVARIN_VERSION
#error "KELVARIN_VERSION must name the program's version"
#endif

namespace fs = std::filesystem;

namespace {

// Stands before the hash in build.key. Changing this text makes every stored key differ, so each
// plugin is built again once.
constexpr const char* kKeyPrefix = "kelvarin-plugin-2 ";
// FNV-1a's usual offset basis; any fixed value serves, as long as every build
// of the program starts from the same one.
struct KeyHash {
    uint64_t key = kFnv64Basis;
    void bytes(const uint8_t* p, size_t n) { key = fnv1a64(key, p, n); }
    void text(const std::string& s) { bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
    void u32(uint32_t v) {
        uint8_t b[4];
        le_write32(b, v);
        bytes(b, 4);
    }
    // The low half goes in first. The order itself is free, but changing it changes every key.
    void u64(uint64_t v) {
        u32(uint32_t(v));
        u32(uint32_t(v >> 32));
    }
};

// A folder or an unreadable file of that name reads as nothing: for
// "build.key" that means a rebuild.
bool read_whole(const fs::path& p, std::string& out) { return read_whole_file(p.string(), out).ok; }

// A plugin built by an older player against an older SDK would be refused (or
// worse, misbehave) at load time; hashing both makes an update rebuild it once.
void hash_program_and_sdk(KeyHash& h, const std::string& sdk_dir) {
    h.text("version " KELVARIN_VERSION);
    h.u32(uint32_t(kPluginApiVersion));
    std::vector<fs::path> files;
    std::error_code ec;
    // With an empty or missing SDK folder the key covers only the version text and the plugin API
    // number.
    if (!sdk_dir.empty() && fs::is_directory(sdk_dir, ec)) {
        for (auto it = fs::recursive_directory_iterator(sdk_dir, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            // Paths are kept relative to the SDK folder, so moving an unchanged SDK elsewhere
            // leaves the key as it was.
            if (it->is_regular_file(ec)) files.push_back(fs::relative(it->path(), sdk_dir, ec));
        }
    }
    // Directory iteration has no promised order, and the hash depends on order; without the sort
    // an unchanged SDK could give a new key and a needless rebuild.
    std::sort(files.begin(), files.end());
    for (const fs::path& rel : files) {
        std::string content;
        // An unreadable file counts as an empty one: its name still enters the hash, and the build
        // goes on.
        if (!read_whole(fs::path(sdk_dir) / rel, content)) content.clear();
        h.text(rel.generic_string());
        // The zero byte ends the name and the size comes before the content, so bytes cannot move
        // from one to the other unnoticed: file "a" holding "bc" and file "ab" holding "c" would
        // otherwise feed the same three bytes.
        h.bytes(reinterpret_cast<const uint8_t*>("\0"), 1);
        h.u64(content.size());
        h.text(content);
    }
}

// Hashes the executable as given, before any patch. The entries, skip list, code patches and
// compiler of the request are not hashed themselves, so a change in one of them alone leaves the
// key equal; changes to config_text do count.
std::string key_text_of(const BuildRequest& req, const std::vector<CodeBlock>& blocks) {
    KeyHash h;
    h.bytes(req.exe.data(), req.exe.size());
    h.text(req.config_text);
    for (const CodeBlock& b : blocks) {
        h.u32(b.base);
        h.bytes(b.bytes.data(), b.bytes.size());
        for (uint32_t t : b.targets) h.u32(t);
    }
    hash_program_and_sdk(h, req.sdk_dir);
    // A 64-bit value needs at most 16 hex digits, plus the terminating zero. Leading zeros are not
    // written: a hash of 0xab gives "kelvarin-plugin-2 ab" and a line feed.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(h.key));
    return std::string(kKeyPrefix) + hex + "\n";
}

// Error texts carry no final line feed; the caller ends the line.
std::string without_final_newlines(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// What a failed compiler run leaves for the error text: its output, or, when
// it wrote nothing, how it ended.
std::string failure_output(const std::string& program, const std::string& output, int status) {
    const std::string text = without_final_newlines(output);
    if (!text.empty()) return text;
    // build_game_run also returns -1 for a program that did not start or was killed, but then it
    // leaves a text of its own. So this case is a wait that failed after no output.
    if (status < 0) return program + " wrote nothing and gave no exit status";
    return program + " wrote nothing and ended with exit status " + std::to_string(status);
}

bool is_source_part(const fs::path& p) {
    const std::string name = p.filename().string();
    // rfind with position 0 tests the prefix only. Whatever follows "recomp_code_" is accepted,
    // the extension included, so every file with that prefix is handed to the compiler.
    return name == "recomp_funcs.c" || name.rfind("recomp_code_", 0) == 0;
}

// A missing path is fine, and a failed removal is not reported to the caller.
void remove_tree(const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
}

}  // namespace

std::string build_game_plugin_file_name() { return "game.so"; }

// Brings any count into range: 0 or a negative number gives one worker, so a build always has a
// thread to run it.
int build_game_worker_count(int logical_processors) { return std::clamp(logical_processors, 1, kBuildGameMaxWorkers); }

// The compiler is one argument, never split at spaces. Zig is a C compiler only through its "cc"
// subcommand, so a file name whose stem is "zig" in any letter case gets it: "/opt/Zig.exe"
// becomes "/opt/Zig.exe cc", while "/usr/bin/clang" stays alone.
std::vector<std::string> build_game_compiler_command(const BuildRequest& req) {
    std::vector<std::string> cmd = {req.compiler};
    std::string stem = fs::path(req.compiler).stem().string();
    for (char& c : stem) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (stem == "zig") cmd.push_back("cc");
    return cmd;
}

// Runs a program to its end and returns its exit status, or -1 when it did not start, was killed
// by a signal or gave no status. Output holds what it wrote on both streams, with a sentence added
// for a failed start or a kill. The child is tied to the calling thread, which stays here until
// the child has ended, so a worker thread never ends before its compiler.
int build_game_run(const std::vector<std::string>& args, std::string& output) {
    output.clear();
    if (args.empty()) {
        output = "cannot start : no program";
        return -1;
    }
    // Standard error too: a compiler says why it failed there.
    PlatformProcess* p = platform_process_start(args, kProcessPipeOutput | kProcessPipeErrors | kProcessEndWithParent);
    if (!p) {
        output = "cannot start " + args[0] + ": " + platform_error();
        return -1;
    }
    int code = -1, sig = 0;
    const int waited = platform_process_output(p, &output, &code, &sig);
    // Freed before the results are looked at, so that none of the returns below leaks the record.
    platform_process_destroy(p);
    if (waited != 0) return -1;
    if (sig != 0) {
        char text[128];
        if (!output.empty() && output.back() != '\n') output += '\n';
        output += args[0] + " was killed by " + platform_signal_text(sig, text, sizeof text);
        return -1;
    }
    return code;
}

// Fills objects with one path per part, in the order of the parts, for the link step. On failure
// the list is filled all the same, but some of the files may not exist. The progress callback is
// called from the worker threads, one call at a time.
bool build_game_compile_all(const BuildRequest& req, const std::string& src, const std::string& obj,
                            std::vector<std::string>& objects, std::string& error, const BuildProgress& progress,
                            int workers) {
    std::vector<fs::path> parts;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(src, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (is_source_part(it->path()) && !it->is_directory(ec)) parts.push_back(it->path());
    }
    // Sorting makes the part numbers, and with them the link order, the same for the same set of
    // files.
    std::sort(parts.begin(), parts.end());
    // Added after the sort, so the stub is always the last part: two generated files become
    // part0.o and part1.o, and the stub part2.o. Numbered names also keep files of the same name
    // in different folders of src apart.
    parts.push_back(fs::path(req.sdk_dir) / "plugin_stub.c");

    objects.clear();
    for (size_t i = 0; i < parts.size(); ++i)
        objects.push_back((fs::path(obj) / ("part" + std::to_string(i) + ".o")).string());

    const std::vector<std::string> base = build_game_compiler_command(req);
    const std::string inc_sdk = "-I" + (fs::path(req.sdk_dir) / "include").string();
    const std::string inc_src = "-I" + src;
    std::atomic<size_t> next{0};
    std::atomic<size_t> finished{0};
    std::mutex lock;
    std::string first_error;
    const std::string total = std::to_string(parts.size());

    auto worker = [&] {
        for (;;) {
            // Each index is handed out once, so no two workers write the same object file. With 3
            // parts and 2 workers, 0, 1 and 2 are compiled, and the values 3 and 4 each end one
            // worker.
            const size_t i = next.fetch_add(1);
            if (i >= parts.size()) return;
            std::vector<std::string> cmd = base;
            for (const char* f : kBuildGameCompileFlags) cmd.push_back(f);
            cmd.push_back("-fPIC");
            cmd.push_back(inc_sdk);
            cmd.push_back(inc_src);
            cmd.push_back(parts[i].string());
            cmd.push_back("-o");
            cmd.push_back(objects[i]);
            std::string output;
            const int status = build_game_run(cmd, output);
            // Taken only after the compiler has ended, so compilers run side by side. It guards
            // first_error and keeps the progress lines whole and their counts rising.
            std::lock_guard<std::mutex> hold(lock);
            // Keeps the failure that was recorded first, which need not be the lowest part number.
            // The other parts are still compiled; a failure does not stop the workers.
            if (status != 0 && first_error.empty())
                first_error =
                    "compiling " + parts[i].filename().string() + " failed:\n" + failure_output(cmd[0], output, status);
            const size_t done = finished.fetch_add(1) + 1;
            progress("Compiled " + std::to_string(done) + " of " + total + " parts");
        }
    };
    const int count = build_game_worker_count(workers);
    std::vector<std::thread> threads;
    for (int t = 0; t < count; ++t) threads.emplace_back(worker);
    // After the joins no worker is left, so first_error can be read without the lock. It also
    // matters later: the plugin check forks, which is allowed only with no other threads running.
    for (std::thread& t : threads) t.join();
    if (!first_error.empty()) {
        error = first_error;
        return false;
    }
    return true;
}

bool build_game_replace_file(const std::string& path, const std::string& text, std::string& why) {
    // The process number keeps two launchers' halves apart.
    const int error = replace_file(path, path + ".new-" + std::to_string(getpid()), {{text.data(), text.size()}});
    // replace_file gives 0 or an error number fit for strerror; why is left alone on success.
    if (error == 0) return true;
    why = "cannot write " + path + ": " + std::strerror(error);
    return false;
}

// Gives the text that a build of this request would store in build.key, without building. It takes
// no lock and sets no damaged capture aside.
bool build_game_key_text(const BuildRequest& req, std::string& key_text, std::string& error) {
    std::vector<CodeBlock> blocks;
    if (!load_code_blocks(req.capture_dir, blocks, error)) return false;
    key_text = key_text_of(req, blocks);
    return true;
}

bool build_game_plugin(const BuildRequest& req, std::string& plugin_path, std::string& error,
                       const BuildProgress& progress) {
    return build_game_plugin_with_workers(req, build_game_worker_count(platform_cpu_count()), plugin_path, error,
                                          progress);
}

namespace {

struct PluginCheck {
    const char* path;
    uint32_t entry;
};

// In the child: what the game process does first.
int check_in_child(void* arg, char* msg, unsigned long size) {
    // The fork copied the caller's memory, so the struct and the path it points to are readable
    // here. The return value becomes the child's exit status, and msg travels back to the parent.
    const PluginCheck& c = *static_cast<const PluginCheck*>(arg);
    if (plugin_load(c.path, msg, size) != 0) return 1;
    // A library that loads may still belong to another executable or lack the start function, so
    // both the recorded entry address and the lookup must agree with the executable.
    if (plugin_entry_pc() != c.entry || !recomp_lookup(c.entry)) {
        std::snprintf(msg, size, "%s has no function for the entry %08X", c.path, c.entry);
        return 1;
    }
    return 0;
}

// Held for one build: its destructor lets the next one in.
struct BuildLock {
    int fd = -1;
    // Running in the destructor, the unlock also covers every early return of the build.
    ~BuildLock() { platform_unlock(fd); }
};

// "ovl_X.bin" -> "ovl_X.bin.damaged": no longer a capture file for the
// reader, kept for a look.
void set_aside(const DamagedCapture& d, const BuildProgress& progress) {
    const std::string aside = d.path + ".damaged";
    if (std::rename(d.path.c_str(), aside.c_str()) == 0)
        progress(d.why + "; set aside as " + fs::path(aside).filename().string());
    else
        progress(d.why + "; left out of the build (it cannot be set aside: " + std::strerror(errno) + ")");
}

}  // namespace

// Tells whether the game process could load the plugin and find its entry. The trial runs in a
// forked child, so a plugin that crashes while loading ends only that child and is reported by its
// signal. The caller must have no other threads running.
bool build_game_check_plugin(const std::string& path, uint32_t entry, std::string& why) {
    PluginCheck c{path.c_str(), entry};
    char msg[1024];
    int status = -1, sig = 0;
    if (platform_call_in_child(check_in_child, &c, msg, sizeof msg, &status, &sig) != 0) {
        why = std::string("cannot check ") + path + ": " + platform_error();
        return false;
    }
    if (sig != 0) {
        char text[128];
        why = "loading " + path + " was killed by " + platform_signal_text(sig, text, sizeof text);
        return false;
    }
    if (status != 0) {
        why = msg[0] ? msg : "cannot load " + path;
        return false;
    }
    return true;
}

// Returns true with a usable plugin at plugin_path, whether reused or new. The path is set before
// the outcome is known, so on false it may name a file that is missing or outdated.
bool build_game_plugin_with_workers(const BuildRequest& req, int workers, std::string& plugin_path, std::string& error,
                                    const BuildProgress& progress) {
    const fs::path out = req.out_dir;
    std::error_code ec;
    fs::create_directories(out, ec);

    // Two launchers of one game share src, obj and the plugin being linked.
    BuildLock lock;
    const std::string lock_path = (out / "build.lock").string();
    // The callback is a plain function pointer and the lambda can capture nothing, so the progress
    // object travels through the void pointer. The const is cast away only for that trip and put
    // back inside.
    lock.fd = platform_lock(
        lock_path.c_str(),
        [](void* p) {
            (*static_cast<const BuildProgress*>(p))("Another Kelvarin is building this game; waiting for it to finish");
        },
        const_cast<BuildProgress*>(&progress));
    if (lock.fd < 0) {
        error = platform_error();
        return false;
    }

    std::vector<CodeBlock> blocks;
    std::vector<DamagedCapture> damaged;
    if (!load_code_blocks(req.capture_dir, blocks, error, &damaged)) return false;
    // A damaged file would otherwise fail every start, "--rebuild" included.
    for (const DamagedCapture& d : damaged) set_aside(d, progress);
    // Computed under the lock. A launcher that had to wait therefore compares with the key the
    // other one has just written, and can use its plugin instead of building a second time.
    const std::string key = key_text_of(req, blocks);

    const fs::path so = out / build_game_plugin_file_name();
    const fs::path key_file = out / "build.key";
    plugin_path = so.string();
    PsxExe exe;
    // Parsed before the reuse test, because the check needs the entry address. A failure is kept
    // until after that test and then ends the call with the parser's error.
    const bool parsed = parse_psx_exe(req.exe, exe, error);
    // symlink_status looks at the link itself, so a link whose target is gone counts as present
    // too. With an equal key it then reaches the check, and the user is told why a build follows.
    if (!req.rebuild && (fs::exists(fs::symlink_status(so, ec)) || fs::exists(so, ec))) {
        std::string stored;
        if (read_whole(key_file, stored) && stored == key) {
            std::string why;
            // An equal key only says the inputs are the same; the file may have been damaged or
            // replaced since, which the trial load finds.
            if (parsed && build_game_check_plugin(so.string(), exe.entry_pc, why)) return true;
            if (parsed) progress(why + "; building the game plugin again");
        }
    }
    if (!parsed) return false;

    const std::string rebuilding = "Rebuilding for the code the game unpacked: ";
    progress(req.after_capture ? rebuilding + "recompiling" : "Recompiling the game's code (first launch only)");
    // Patches go into the parsed copy, after the key was made from the request's own bytes.
    if (!apply_code_patches(exe, req.code_patches, error)) return false;

    const fs::path src = out / "src";
    const fs::path obj = out / "obj";
    // The compile step takes every matching file it finds under src, so generated files of an
    // earlier build would be compiled and linked in as well.
    remove_tree(src);
    remove_tree(obj);
    fs::create_directories(obj, ec);

    RecompileResult result;
    if (!recompile_program(exe, req.entries, req.skip, blocks, src.string(), result, error)) return false;
    std::string line = "Recompiled " + std::to_string(result.functions) + " functions";
    if (result.blocks > 0)
        line += " and " + std::to_string(result.block_functions) + " in " + std::to_string(result.blocks) +
                " unpacked code blocks";
    progress(line);

    progress(req.after_capture ? rebuilding + "compiling" : "Compiling (this takes a few minutes, once)");
    std::vector<std::string> objects;
    if (!build_game_compile_all(req, src.string(), obj.string(), objects, error, progress, workers)) return false;

    // A leftover from an earlier, interrupted build must not pass for this link's output.
    const fs::path building = out / "building-game.so";
    // Linking under another name leaves the present game.so untouched until the new one has been
    // linked and checked, so a failure up to there does not cost the user the old plugin.
    fs::remove(building, ec);
    std::vector<std::string> cmd = build_game_compiler_command(req);
    cmd.push_back("-shared");
    // The objects include the stub, which came last in the list.
    cmd.insert(cmd.end(), objects.begin(), objects.end());
    cmd.push_back("-o");
    cmd.push_back(building.string());
    std::string output;
    if (const int status = build_game_run(cmd, output); status != 0) {
        error = "linking the game failed:\n" + failure_output(cmd[0], output, status);
        return false;
    }
    if (!fs::is_regular_file(building, ec)) {
        if (!output.empty() && output.back() != '\n') output += '\n';
        error = "linking the game failed:\n" + output + "the linker wrote no " + building.string();
        return false;
    }
    // A compiler that ends with 0 may still have written something no process
    // can load: that must not be recorded as built.
    if (std::string why; !build_game_check_plugin(building.string(), exe.entry_pc, why)) {
        error = "the compiler built a game plugin that cannot be used: " + why;
        return false;
    }

    // Whatever stands in the plugin's place goes, a folder of that name too (a
    // link goes itself, never what it points to).
    remove_tree(so);
    // Both names lie in the same folder, so this is a plain rename and no half-copied plugin can
    // appear. The key follows only afterwards: if the process stops in between after an input
    // changed, the old key no longer matches and the next start builds again.
    if (std::rename(building.c_str(), so.c_str()) != 0) {
        error = "cannot write " + so.string() + ": " + std::strerror(errno);
        return false;
    }
    // Without its key the plugin is only built again at the next start.
    if (std::string why; !build_game_replace_file(key_file.string(), key, why))
        progress(why + "; the next start builds the game plugin again");
    // The objects served only the link; src stays until the next build clears it.
    remove_tree(obj);
    progress("Built " + so.string());
    return true;
}
