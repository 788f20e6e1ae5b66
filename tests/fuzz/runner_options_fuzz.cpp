// The game runner's options (kelvarin_main's walk of its arguments). The input
// is the argument list, split at NUL bytes. An argument that would be the
// positional path gets "--" in front (and "--" itself, which ends the options,
// one more "-"), so the walk always ends in an error and the game never
// starts: every run ends with status 2 (1 for a bad --precise-vertices value)
// and exactly one message on standard error: the usage text, one "[kelvarin] "
// line, or the line naming an unknown option followed by the usage text.
#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runner/main_game.h"
#include "runner/runner_options.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

bool takes_value(const std::string& a) {
    const RunnerOption* option = runner_options_find(a.c_str());
    return option && runner_options_takes_value(*option);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Sanitizer reports keep the real standard error while the runner's own
    // goes to a memory file.
    static const int saved = [] {
        const int fd = dup(2);
        __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
        return fd;
    }();
    static const int capture = memfd_create("runner_options", 0);
    FUZZ_CHECK(saved >= 0 && capture >= 0);

    std::vector<std::string> args = {"kelvarin"};
    bool value_next = false;
    bool bad_precise = false;
    size_t at = 0;
    while (at < size) {
        const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data + at, 0, size - at));
        const size_t end = nul ? size_t(nul - data) : size;
        std::string a(reinterpret_cast<const char*>(data + at), end - at);
        at = end + 1;
        if (value_next) {
            value_next = false;
            // A script file of the input's choosing could be a FIFO or a device.
            if (args.back() == "--input") a = "/nonexistent/kelvarin-fuzz/input.txt";
            if (args.back() == "--precise-vertices" && a != "on" && a != "off") bad_precise = true;
        } else {
            if (a.rfind("--", 0) != 0) a = "--" + a;
            // "--" alone ends the options, and a path after it would start the game.
            if (a == "--") a = "---";
            value_next = takes_value(a);
        }
        args.push_back(a);
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    FUZZ_CHECK(ftruncate(capture, 0) == 0 && lseek(capture, 0, SEEK_SET) == 0);
    FUZZ_CHECK(dup2(capture, 2) == 2);
    const int status = kelvarin_main(int(args.size()), argv.data());
    FUZZ_CHECK(dup2(saved, 2) == 2);

    std::string err(size_t(lseek(capture, 0, SEEK_END)), '\0');
    FUZZ_CHECK(pread(capture, err.data(), err.size(), 0) == ssize_t(err.size()));
    FUZZ_CHECK(status == 1 || status == 2);
    // The first error ends the walk: a bad --precise-vertices value may come
    // after another error, but status 1 needs one.
    if (status == 1) FUZZ_CHECK(bad_precise && err == "[kelvarin] --precise-vertices needs on or off\n");
    if (err.rfind("usage: kelvarin ", 0) == 0) {
        FUZZ_CHECK(status == 2);
    } else if (err.rfind("[kelvarin] unknown option ", 0) == 0) {
        FUZZ_CHECK(status == 2 && err.find("\nusage: kelvarin ") != std::string::npos);
    } else {
        // One message; a value it quotes may hold line breaks of its own.
        FUZZ_CHECK(err.rfind("[kelvarin] ", 0) == 0 && err.back() == '\n');
    }
    return 0;
}
