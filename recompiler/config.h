// The per-game configuration file: a line-based subset of TOML naming the
// extracted disc, the boot executable, the output folder, extra function
// entries, functions to stub out and code patches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RecompConfig {
    std::string name;
    std::string extracted_dir;  // relative to the configuration file's folder, normalised
    std::string exe_path;       // inside extracted_dir, normalised
    std::string output_dir;     // relative to the configuration file's folder, normalised
    std::vector<uint32_t> entries;
    std::vector<uint32_t> skip;
    std::vector<uint32_t> code_patches;  // address, word, address, word, ...
};

// Parses the file at path into cfg. On failure err holds one message; cfg keeps
// what was parsed up to the failing line (it is untouched when the file cannot
// be opened).
bool load_config(const std::string& path, RecompConfig& cfg, std::string& err);

// Fills exe_path from the extracted disc's SYSTEM.CNF when the file did not set
// game.executable.
bool resolve_exe_path(RecompConfig& cfg, std::string& err);
