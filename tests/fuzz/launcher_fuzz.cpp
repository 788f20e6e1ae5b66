// The launcher's disc choice and identification, headless: the disc named on
// the command line or remembered in "last-disc.txt", opened, listed, its
// SYSTEM.CNF and boot executable read and looked up in the table of supported
// games. The input is
//   byte 0       bit 0: the disc is named on the command line; otherwise only
//                "last-disc.txt" names one
//   bytes 1-2    n, the length of the text that follows
//   n bytes      the text of "last-disc.txt", after the scratch folder's path and
//                a '/' (it stays inside that folder)
//   the rest     the disc image from sector 16 on, in 2048-byte sectors
// No game's configuration file sits beside this program, so every run ends
// with status 1 and one "[kelvarin] " message on standard error, after the game
// was identified or before. A disc is remembered exactly when it was
// identified and its boot executable read (the run then fails on the missing
// configuration), as its absolute path on one line.
#include <sanitizer/common_interface_defs.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_scratch.h"

#define main kelvarin_launcher_main
#include "player/player.cpp"
#undef main

namespace {

constexpr size_t kMaxSectors = 1024;

std::string read_fd(int fd) {
    std::string s(size_t(lseek(fd, 0, SEEK_END)), '\0');
    FUZZ_CHECK(pread(fd, s.data(), s.size(), 0) == ssize_t(s.size()));
    return s;
}

void truncate_fd(int fd) { FUZZ_CHECK(ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0); }

constexpr char kPrefix[] = "kelvarin-fuzz-launcher-";

const fs::path& scratch() {
    static const fs::path dir = [] {
        fs::path d = fuzz_scratch_dir(kPrefix);
        fs::create_directories(d / "data");
        return d;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("KELVARIN_DATA_DIR", (scratch() / "data").c_str(), 1);
    setenv("KELVARIN_CC", "/nonexistent/kelvarin-fuzz/cc", 1);
    unsetenv("KELVARIN_TEST_GAME");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int saved_err = [] {
        const int fd = dup(2);
        __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
        return fd;
    }();
    static const int saved_out = dup(1);
    static const int err_file = memfd_create("launcher_err", 0);
    static const int out_file = memfd_create("launcher_out", 0);
    FUZZ_CHECK(saved_err >= 0 && saved_out >= 0 && err_file >= 0 && out_file >= 0);
    if (size < 3) return 0;
    const bool on_command_line = data[0] & 1;
    size_t text_len = size_t(data[1]) | size_t(data[2]) << 8;
    if (text_len > size - 3) text_len = size - 3;
    const std::string tail(reinterpret_cast<const char*>(data + 3), text_len);
    if (tail.find("..") != std::string::npos || tail.find('\0') != std::string::npos) return 0;
    const size_t image_len = size - 3 - text_len;
    const size_t sectors = 16 + (image_len + 2047) / 2048;
    if (sectors > kMaxSectors) return 0;

    const fs::path disc = scratch() / "disc.iso";
    {
        std::vector<char> bytes(sectors * 2048, 0);
        std::copy(data + 3 + text_len, data + size, bytes.begin() + 16 * 2048);
        std::ofstream(disc, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
    }
    const fs::path last = scratch() / "data" / "last-disc.txt";
    const std::string remembered = scratch().string() + "/" + tail;
    std::ofstream(last, std::ios::binary | std::ios::trunc) << remembered;

    std::vector<std::string> args = {"kelvarin", "--headless"};
    if (on_command_line) args.push_back(disc.string());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    truncate_fd(err_file);
    truncate_fd(out_file);
    std::fflush(stdout);
    FUZZ_CHECK(dup2(err_file, 2) == 2 && dup2(out_file, 1) == 1);
    const int status = launcher(int(args.size()), argv.data());
    std::fflush(stdout);
    FUZZ_CHECK(dup2(saved_err, 2) == 2 && dup2(saved_out, 1) == 1);

    const std::string err = read_fd(err_file);
    const std::string out = read_fd(out_file);
    FUZZ_CHECK(status == 1);
    FUZZ_CHECK(err.rfind("[kelvarin] ", 0) == 0 && err.back() == '\n');

    // Identified: the title line; read as well: the disc remembered, and the
    // run goes on to the configuration.
    bool identified = false;
    for (const KnownGame& g : kGames)
        identified = identified || out.rfind("[kelvarin] " + std::string(g.title) + " (", 0) == 0;
    FUZZ_CHECK(identified || out.empty());
    const bool read = err.rfind("[kelvarin] cannot open config ", 0) == 0;
    FUZZ_CHECK(identified || !read);
    std::ifstream in(last, std::ios::binary);
    const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (read) {
        FUZZ_CHECK(now == disc.string() + "\n");
    } else {
        FUZZ_CHECK(now == remembered);
    }
    return 0;
}
