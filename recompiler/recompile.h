// Captured code blocks (game code the runtime saved from RAM because the plugin
// lacked it) and the driver of one whole recompilation: the executable into the
// output folder, every block into a sub-folder named after its content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "recompiler/exe.h"

struct CodeBlock {
    uint32_t base = 0;              // console address of the first byte, in the 0x80000000 segment
    std::vector<uint8_t> bytes;     // as captured; never empty
    std::vector<uint32_t> targets;  // called addresses, in capture-file order, each inside the block
};

struct RecompileResult {
    size_t functions = 0;        // of the executable
    size_t blocks = 0;           // captured blocks emitted
    size_t block_functions = 0;  // functions of those blocks
};

// FNV-1a over the bytes seeded with the base: two captures are one block when
// base and hash agree.
uint32_t block_hash(uint32_t base, const std::vector<uint8_t>& bytes);
// "ovl_%08X" of the hash: the block's sub-folder, function prefix and lookup.
std::string block_name(const CodeBlock& block);

// A capture file that cannot be read as a block, and why.
struct DamagedCapture {
    std::string path;
    std::string why;
};

// Replaces blocks with the blocks of every "ovl_*.bin" capture file in dir,
// merging captures of the same block. A missing folder (or an empty dir) gives
// no blocks. A damaged file fails the whole call, unless damaged is given: then
// it is listed there and left out.
bool load_code_blocks(const std::string& dir, std::vector<CodeBlock>& blocks, std::string& err,
                      std::vector<DamagedCapture>* damaged = nullptr);

// exe is parsed and patched; entries and skip come from the configuration.
bool recompile_program(const PsxExe& exe, const std::vector<uint32_t>& entries, const std::vector<uint32_t>& skip,
                       const std::vector<CodeBlock>& blocks, const std::string& out_dir, RecompileResult& result,
                       std::string& err);
