// Game configuration files: any text parses or fails with one message naming
// the file and line, and the paths that come out are already normalised.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "recompiler/config.h"
#include "tests/fuzz/fuzz_check.h"

namespace fs = std::filesystem;

namespace {

// The text lives in a memory file, reached through its /proc name, so each
// input costs no disk write.
const std::string& config_path(int& fd) {
    static int file = memfd_create("config.toml", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(file);
    fd = file;
    return path;
}

bool normalised(const std::string& p) { return p.empty() || fs::path(p).lexically_normal().string() == p; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fd = -1;
    const std::string& path = config_path(fd);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(ftruncate(fd, 0) == 0);
    FUZZ_CHECK(pwrite(fd, data, size, 0) == ssize_t(size));

    RecompConfig cfg;
    std::string err;
    const bool ok = load_config(path, cfg, err);
    if (ok) {
        FUZZ_CHECK(err.empty());
        FUZZ_CHECK(normalised(cfg.extracted_dir));
        FUZZ_CHECK(normalised(cfg.output_dir));
        FUZZ_CHECK(normalised(cfg.exe_path));
    } else {
        FUZZ_CHECK(err.rfind(path + ":", 0) == 0);
        FUZZ_CHECK(err.find('\n') == std::string::npos);
    }
    return 0;
}
