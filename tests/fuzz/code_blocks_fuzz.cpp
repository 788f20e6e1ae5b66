// Capture files: the input is one to three files of a capture folder (the first
// byte picks how many; the rest is cut into equal parts; with its top bit set
// each file's byte count is made to agree with its size, which random changes
// seldom manage). Whatever loads must be blocks the recompiler can take as they
// are: inside RAM, whole words, every target inside its block, each (base,
// hash) once.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "recompiler/recompile.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_scratch.h"

namespace fs = std::filesystem;

namespace {

constexpr char kPrefix[] = "kelvarin-fuzz-blocks-";

const fs::path& scratch() {
    static const fs::path dir = fuzz_scratch_dir(kPrefix);
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const fs::path& dir = scratch();
    const size_t files = 1 + data[0] % 3;
    const size_t part = (size - 1) / files;
    for (size_t i = 0; i < 3; i++) {
        const fs::path p = dir / ("ovl_" + std::to_string(i) + ".bin");
        if (i >= files) {
            fs::remove(p);
            continue;
        }
        const size_t len = i + 1 == files ? size - 1 - part * i : part;
        std::vector<uint8_t> bytes(data + 1 + part * i, data + 1 + part * i + len);
        if ((data[0] & 0x80) && len >= 20)
            for (int k = 0; k < 4; k++) bytes[16 + k] = uint8_t((len - 20) >> (8 * k));
        std::ofstream(p, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(len));
    }

    std::vector<CodeBlock> blocks;
    std::string err;
    if (!load_code_blocks(dir.string(), blocks, err)) {
        FUZZ_CHECK(!err.empty());
        return 0;
    }
    size_t targets = 0;
    std::set<std::pair<uint32_t, uint32_t>> seen;
    for (const CodeBlock& b : blocks) {
        FUZZ_CHECK(!b.bytes.empty() && b.bytes.size() % 4 == 0 && b.bytes.size() <= 0x100000);
        FUZZ_CHECK(b.base % 4 == 0 && b.base >= 0x80000000u);
        FUZZ_CHECK(uint64_t(b.base) + b.bytes.size() <= 0x80200000ull);
        FUZZ_CHECK(!b.targets.empty());
        for (uint32_t t : b.targets) FUZZ_CHECK(t >= b.base && t - b.base < b.bytes.size());
        FUZZ_CHECK(seen.emplace(b.base, block_hash(b.base, b.bytes)).second);
        targets += b.targets.size();
    }
    FUZZ_CHECK(targets == files);
    return 0;
}
