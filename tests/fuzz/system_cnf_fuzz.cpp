// SYSTEM.CNF text from a disc: the boot path found in it is joined to host
// folders, so it must come out relative and without "." or ".." components.
#include <cstdint>
#include <string>

#include "disc/disc.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string boot = boot_exe_from_system_cnf(text);
    if (boot.empty()) return 0;

    std::string upper = text;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    FUZZ_CHECK(upper.find("BOOT") != std::string::npos);
    FUZZ_CHECK(boot.front() != '/' && boot.front() != ' ' && boot.front() != '\t');
    FUZZ_CHECK(boot.back() != ' ' && boot.back() != '\t' && boot.back() != '\r');
    FUZZ_CHECK(boot.find_first_of(std::string("\\;\n\0", 4)) == std::string::npos);
    size_t at = 0;
    while (at <= boot.size()) {
        size_t slash = boot.find('/', at);
        if (slash == std::string::npos) slash = boot.size();
        const std::string part = boot.substr(at, slash - at);
        FUZZ_CHECK(part != "." && part != "..");
        at = slash + 1;
    }
    return 0;
}
