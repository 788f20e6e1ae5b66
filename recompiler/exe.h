// PS-X EXE files: reading, header parsing and code patches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/le.h"

struct PsxExe {
    uint32_t entry_pc = 0;
    uint32_t gp = 0;
    uint32_t text_addr = 0;
    uint32_t text_size = 0;
    uint32_t bss_addr = 0;
    uint32_t bss_size = 0;
    uint32_t stack_addr = 0;
    std::vector<uint8_t> text;

    // Little-endian word of the text at a console address. Callers pass only
    // word addresses inside the text: no bounds or alignment check.
    uint32_t word_at(uint32_t address) const { return le_read32(text.data() + (address - text_addr)); }
};

bool load_file(const std::string& path, std::vector<uint8_t>& out, std::string& err);
bool parse_psx_exe(const std::vector<uint8_t>& bytes, PsxExe& exe, std::string& err);
bool apply_code_patches(PsxExe& exe, const std::vector<uint32_t>& pairs, std::string& err);
