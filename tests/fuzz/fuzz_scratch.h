// The scratch folder of one fuzzing process: prefix + pid under /dev/shm (or
// the temporary folder), made empty.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

inline std::filesystem::path fuzz_scratch_dir(const char* prefix) {
    namespace fs = std::filesystem;
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    fs::path d = base / (prefix + std::to_string(getpid()));
    // libFuzzer ends without running exit handlers, so folders of runs
    // that are over are cleared here.
    std::error_code ec;
    const size_t n_prefix = std::strlen(prefix);
    for (const auto& e : fs::directory_iterator(base, ec)) {
        const std::string n = e.path().filename().string();
        if (n.rfind(prefix, 0) != 0) continue;
        const long pid = std::strtol(n.c_str() + n_prefix, nullptr, 10);
        if (pid > 0 && kill(pid_t(pid), 0) != 0 && errno == ESRCH) fs::remove_all(e.path(), ec);
    }
    fs::remove_all(d, ec);
    fs::create_directories(d);
    return d;
}
