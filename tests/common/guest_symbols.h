// Symbols of a guest program's ELF, read with binutils' nm (KELVARIN_NM).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "tests/common/test_util.h"

struct GuestSymbol {
    uint32_t addr;
    uint32_t size;  // 0 when the symbol has none
    char type;      // nm's letter: 'T' or 't' for code
};

inline std::map<std::string, GuestSymbol> guest_symbols(const std::string& elf) {
    std::map<std::string, GuestSymbol> out;
    const std::string cmd = std::string(KELVARIN_NM) + " -S --defined-only " + test_common::quote(elf);
    for (const std::string& line : test_common::lines_of(test_common::command_output(cmd))) {
        // "addr size type name", or "addr type name" for symbols without a size.
        char f[4][256];
        const int n = std::sscanf(line.c_str(), "%255s %255s %255s %255s", f[0], f[1], f[2], f[3]);
        if (n == 4 && f[2][1] == 0)
            out[f[3]] = {uint32_t(std::strtoull(f[0], nullptr, 16)), uint32_t(std::strtoull(f[1], nullptr, 16)),
                         f[2][0]};
        else if (n == 3 && f[1][1] == 0)
            out[f[2]] = {uint32_t(std::strtoull(f[0], nullptr, 16)), 0, f[1][0]};
    }
    return out;
}
