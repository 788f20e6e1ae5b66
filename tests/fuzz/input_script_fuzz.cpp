// Input scripts: any bytes as a script file. A script that loads has frames
// that never go backwards, pads 0 and 1 and only the sixteen button bits, and
// its lookup answers as the rule reads, in any order of frames; one that does
// not has a message that fits its buffer and leaves the script empty. The
// first byte sizes the message buffer.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/input_script.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

uint16_t rule(const InputScript& s, int pad, uint32_t frame) {
    uint16_t b = 0;
    for (size_t i = 0; i < s.count && s.steps[i].frame <= frame; ++i)
        if (s.steps[i].pad == pad) b = s.steps[i].buttons;
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int fd = memfd_create("input_script", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    static InputScript script;  // loaded again every time: the old steps must go
    FUZZ_CHECK(fd >= 0);
    if (size < 1) return 0;
    const size_t err_size = data[0] % 64;
    FUZZ_CHECK(ftruncate(fd, 0) == 0);
    FUZZ_CHECK(pwrite(fd, data + 1, size - 1, 0) == ssize_t(size - 1));

    char err[80];
    std::memset(err, '#', sizeof err);
    const int ok = input_script_load(path.c_str(), &script, err, err_size);
    for (size_t i = err_size; i < sizeof err; ++i) FUZZ_CHECK(err[i] == '#');
    if (!ok) {
        FUZZ_CHECK(script.count == 0 && script.steps == nullptr);
        if (err_size) FUZZ_CHECK(std::strlen(err) < err_size);
        return 0;
    }
    if (err_size) FUZZ_CHECK(err[0] == '\0');
    for (size_t i = 0; i < script.count; ++i) {
        FUZZ_CHECK(script.steps[i].pad == 0 || script.steps[i].pad == 1);
        if (i) FUZZ_CHECK(script.steps[i].frame >= script.steps[i - 1].frame);
    }
    FUZZ_CHECK(script.pad_count[0] + script.pad_count[1] == script.count);
    // Frames around every step, going up, then coming down again.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t k = 0; k < script.count + 1; ++k) {
            const size_t i = pass == 0 ? k : script.count - k;
            const uint32_t base = i < script.count ? script.steps[i].frame : 0xFFFFFFFF;
            for (uint32_t f : {base - 1, base, base + 1})
                for (int pad = 0; pad < 2; ++pad)
                    FUZZ_CHECK(input_script_buttons(&script, pad, f) == rule(script, pad, f));
        }
    }
    return 0;
}
