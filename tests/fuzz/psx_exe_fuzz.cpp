// PS-X EXE files and the code patches applied to them. The input's first byte
// gives a number of patch pairs, the next 8 bytes each their address (half of
// them relative to the text, so that many land near it) and word, and the rest
// is the file. A parsed text must be exactly what the header says; patches are
// applied whole or not at all.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include "recompiler/exe.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t pairs = data[0] % 8;
    if (size < 1 + pairs * 8) return 0;
    const uint8_t* patch_bytes = data + 1;
    const std::vector<uint8_t> file(data + 1 + pairs * 8, data + size);

    PsxExe exe;
    std::string err;
    if (!parse_psx_exe(file, exe, err)) {
        FUZZ_CHECK(!err.empty());
        FUZZ_CHECK(exe.text.empty());
        return 0;
    }
    FUZZ_CHECK(file.size() >= 2048 && std::memcmp(file.data(), "PS-X EXE", 8) == 0);
    FUZZ_CHECK(exe.entry_pc == le32(&file[0x10]) && exe.gp == le32(&file[0x14]));
    FUZZ_CHECK(exe.text_addr == le32(&file[0x18]) && exe.text_size == le32(&file[0x1C]));
    FUZZ_CHECK(exe.text_addr % 4 == 0 && exe.text_size % 4 == 0 && exe.text.size() == exe.text_size);
    FUZZ_CHECK(file.size() - 2048 >= exe.text_size);
    FUZZ_CHECK(std::equal(exe.text.begin(), exe.text.end(), file.begin() + 2048));
    uint32_t sum = 0;
    for (uint64_t a = exe.text_addr; a < uint64_t(exe.text_addr) + exe.text_size; a += 4)
        sum += exe.word_at(uint32_t(a));
    (void)sum;

    std::vector<uint32_t> list;
    for (size_t i = 0; i < pairs; i++) {
        uint32_t address = le32(patch_bytes + 8 * i);
        if (i % 2 == 0) address = exe.text_addr + address % (exe.text_size + 8);
        list.push_back(address);
        list.push_back(le32(patch_bytes + 8 * i + 4));
    }
    const std::vector<uint8_t> before = exe.text;
    if (!apply_code_patches(exe, list, err)) {
        FUZZ_CHECK(exe.text == before);
        return 0;
    }
    for (size_t i = 0; i < list.size(); i += 2) {
        const uint32_t a = list[i];
        FUZZ_CHECK(a % 4 == 0 && a >= exe.text_addr && a - exe.text_addr < exe.text_size);
        uint32_t last = list[i + 1];
        for (size_t j = i + 2; j < list.size(); j += 2)
            if (list[j] == a) last = list[j + 1];
        FUZZ_CHECK(exe.word_at(a) == last);
    }
    return 0;
}
