// Symbols of a guest program's ELF, read with binutils' nm.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

struct GuestSymbol {
    uint32_t addr;
    uint32_t size;  // 0 when the symbol has none
    char type;      // nm's letter: 'T' or 't' for code
};

inline std::map<std::string, GuestSymbol> guest_symbols(const std::string& elf) {
    std::map<std::string, GuestSymbol> out;
    const std::string cmd = std::string(KELVARIN_NM) + " -S --defined-only " + elf;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        // "addr size type name", or "addr type name" for symbols without a size.
        char f[4][256];
        const int n = std::sscanf(line, "%255s %255s %255s %255s", f[0], f[1], f[2], f[3]);
        if (n == 4 && f[2][1] == 0)
            out[f[3]] = {uint32_t(std::strtoull(f[0], nullptr, 16)), uint32_t(std::strtoull(f[1], nullptr, 16)), f[2][0]};
        else if (n == 3 && f[1][1] == 0)
            out[f[2]] = {uint32_t(std::strtoull(f[0], nullptr, 16)), 0, f[1][0]};
    }
    pclose(p);
    return out;
}
