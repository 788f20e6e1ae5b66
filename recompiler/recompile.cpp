#include "recompiler/recompile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <utility>

#include "common/capture_file.h"
#include "common/file_read.h"
#include "common/le.h"
#include "common/psx_memory_map.h"
#include "recompiler/analysis.h"
#include "recompiler/emit.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kFunctionsPerFile = 200;

bool read_capture(const fs::path& path, uint32_t& target, uint32_t& base, std::vector<uint8_t>& data,
                  std::string& err) {
    const std::string not_block = path.string() + " is not a captured code block";
    // The writer saves at most 1 MiB, from the 2 MiB of main RAM, based in the
    // 0x80000000 segment: a stray huge file in the folder is refused without
    // being loaded whole.
    std::vector<uint8_t> bytes;
    if (!read_whole_file(path.string(), bytes, kCaptureHeaderSize + kCaptureMaxBlock).ok ||
        bytes.size() < kCaptureHeaderSize || (bytes.size() - kCaptureHeaderSize) % 4 != 0) {
        err = not_block;
        return false;
    }
    const size_t size = bytes.size();
    const uint32_t count = le_read32(&bytes[kCaptureLength]);
    base = le_read32(&bytes[kCaptureBase]);
    target = le_read32(&bytes[kCaptureEntry]);
    if (std::memcmp(bytes.data(), kCaptureMagic, sizeof kCaptureMagic) != 0 || count != size - kCaptureHeaderSize ||
        base % 4 != 0 || base < kKseg0 || base - kKseg0 > kRamSize - count) {
        err = not_block;
        return false;
    }
    // A call through the 0x00000000 or 0xA0000000 segment or a 2 MiB mirror runs
    // the same RAM; the block and its functions live at the 0x80000000 address.
    target = fold_ram_address(target);
    if (count == 0 || target < base || target - base >= count) {
        err = path.string() + ": the target is outside the block";
        return false;
    }
    data.assign(bytes.begin() + kCaptureHeaderSize, bytes.end());
    return true;
}

PsxExe block_exe(const CodeBlock& block, uint32_t gp) {
    PsxExe exe;
    exe.entry_pc = block.targets.front();
    exe.gp = gp;
    exe.text_addr = block.base;
    exe.text_size = uint32_t(block.bytes.size());
    exe.text = block.bytes;
    return exe;
}

std::string hex8(uint32_t v) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

// Only the link itself goes when a stale folder is a link: what it points to
// belongs to someone else.
void remove_stale(const fs::directory_entry& entry) {
    std::error_code ec;
    if (entry.is_symlink(ec))
        fs::remove(entry.path(), ec);
    else
        fs::remove_all(entry.path(), ec);
}

}  // namespace

uint32_t block_hash(uint32_t base, const std::vector<uint8_t>& bytes) {
    return capture_block_hash(base, bytes.data(), bytes.size());
}

std::string block_name(const CodeBlock& block) { return "ovl_" + hex8(block_hash(block.base, block.bytes)); }

bool load_code_blocks(const std::string& dir, std::vector<CodeBlock>& blocks, std::string& err,
                      std::vector<DamagedCapture>* damaged) {
    blocks.clear();
    if (damaged) damaged->clear();
    if (dir.empty()) return true;
    std::error_code ec;
    const fs::file_status st = fs::status(dir, ec);
    if (st.type() == fs::file_type::not_found) return true;
    // Captures are never deleted, so a folder that silently read as empty would
    // rebuild the plugin without code the game needs.
    if (ec) {
        err = "cannot read capture folder " + dir + ": " + ec.message();
        return false;
    }
    if (!fs::is_directory(st)) return true;

    std::vector<std::pair<std::string, fs::path>> files;
    fs::directory_iterator it(dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& p = it->path();
        const std::string name = p.filename().string();
        if (name.rfind("ovl_", 0) == 0 && p.extension() == ".bin") files.emplace_back(name, p);
    }
    if (ec) {
        err = "cannot read capture folder " + dir + ": " + ec.message();
        return false;
    }
    std::sort(files.begin(), files.end());

    std::map<std::pair<uint32_t, uint32_t>, size_t> index;
    for (const auto& [name, path] : files) {
        uint32_t target = 0, base = 0;
        std::vector<uint8_t> data;
        if (!read_capture(path, target, base, data, err)) {
            if (!damaged) return false;
            damaged->push_back(DamagedCapture{path.string(), err});
            err.clear();
            continue;
        }
        const auto key = std::make_pair(base, block_hash(base, data));
        auto found = index.find(key);
        if (found != index.end()) {
            blocks[found->second].targets.push_back(target);
        } else {
            index.emplace(key, blocks.size());
            blocks.push_back(CodeBlock{base, std::move(data), {target}});
        }
    }
    return true;
}

bool recompile_program(const PsxExe& exe, const std::vector<uint32_t>& entries, const std::vector<uint32_t>& skip,
                       const std::vector<CodeBlock>& blocks, const std::string& out_dir, RecompileResult& result,
                       std::string& err) {
    result = RecompileResult{};

    // Two blocks of one name would share a folder and their function names:
    // the second would silently replace the first.
    std::vector<std::string> names;
    std::map<std::string, size_t> seen;
    for (size_t i = 0; i < blocks.size(); i++) {
        const CodeBlock& b = blocks[i];
        if (b.bytes.empty() || b.targets.empty()) {
            err = "captured code block at " + hex8(b.base) + " has no code or no target";
            return false;
        }
        names.push_back(block_name(b));
        auto [at, fresh] = seen.emplace(names.back(), i);
        if (!fresh) {
            err = "captured code blocks at " + hex8(blocks[at->second].base) + " and " + hex8(b.base) +
                  " have the same name " + names.back();
            return false;
        }
    }

    EmitOptions options;
    options.skip = skip;
    options.functions_per_file = kFunctionsPerFile;
    options.extra_lookups = names;
    const std::vector<Function> functions = discover_functions(exe, entries);
    if (!emit_c(exe, functions, out_dir, options, err)) return false;
    result.functions = functions.size();

    for (size_t i = 0; i < blocks.size(); i++) {
        const CodeBlock& b = blocks[i];
        const PsxExe text = block_exe(b, exe.gp);
        std::vector<uint32_t> seeds = b.targets;
        for (uint32_t e : entries)
            if (e >= b.base && e - b.base < b.bytes.size()) seeds.push_back(e);
        EmitOptions block_options;
        block_options.functions_per_file = kFunctionsPerFile;
        block_options.prefix = names[i];
        const std::vector<Function> block_functions = discover_functions(text, seeds);
        if (!emit_c(text, block_functions, (fs::path(out_dir) / names[i]).string(), block_options, err)) return false;
        result.blocks++;
        result.block_functions += block_functions.size();
    }

    // Only folders that hold a tree emit_c wrote are ours to remove: with
    // "--out ." a folder of the user's may well begin with "ovl_".
    const std::set<std::string> current(names.begin(), names.end());
    std::error_code ec;
    fs::directory_iterator it(out_dir, ec);
    std::vector<fs::directory_entry> stale;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code st;
        if (name.rfind("ovl_", 0) == 0 && it->is_directory(st) && !current.count(name) &&
            is_generated_tree(it->path().string()))
            stale.push_back(*it);
    }
    for (const fs::directory_entry& e : stale) remove_stale(e);
    return true;
}
