// The generated source tree: header, address table and lookup, code files of
// a fixed number of function bodies, and the file that includes them all.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/file_read.h"
#include "common/fnv.h"
#include "recompiler/emit.h"

namespace fs = std::filesystem;

namespace {

// Opens the header, the table and each code file. is_generated_tree looks for the same text at the
// start of recomp.h, so the header must begin with it.
const char* const kBanner = kGeneratedBanner;

// One check at the end covers opening, writing and flushing: a failed stream stays failed, and
// closing flushes first. Binary mode keeps line feeds as they are on every platform.
bool write_text(const fs::path& file, const std::string& text, std::string& err) {
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f.write(text.data(), std::streamsize(text.size()));
    f.close();
    if (f.fail()) {
        err = "cannot write " + file.string();
        return false;
    }
    return true;
}

// The number is padded to at least three digits: 7 gives recomp_code_007.c and 1000 gives
// recomp_code_1000.c. Writing and the removal of leftovers both take names from here, so they
// agree.
std::string code_file_name(size_t k) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "recomp_code_%03zu.c", k);
    return buf;
}

// Word of the text, 0 outside it: a range from a bad function list never reads
// past the bytes.
uint32_t text_word(const PsxExe& exe, uint64_t a) {
    // The lower bound is tested first so that the subtraction can't wrap. Adding 4 demands a whole
    // word: with 0x800 bytes of text, offset 0x7FC is read and offset 0x800 gives 0.
    if (a < exe.text_addr || a - exe.text_addr + 4 > exe.text.size()) return 0;
    return exe.word_at(uint32_t(a));
}

// First half of a binary search over [lo, hi), shared by both lookups. It needs recomp_table
// ascending by address, which holds because emit_c is given its functions in that order. The
// caller adds the body that runs on a match.
const char kSearchHead[] =
    "    size_t lo = 0, hi = sizeof(recomp_table) / sizeof(recomp_table[0]);\n"
    "    while (lo < hi) {\n"
    "        size_t mid = (lo + hi) / 2;\n"
    "        if (recomp_table[mid].addr == addr) {\n";
// The match body must return, since this half only narrows the range: on a match that fell
// through, hi = mid would search on below it.
const char kSearchTail[] =
    "        }\n"
    "        if (recomp_table[mid].addr < addr) lo = mid + 1; else hi = mid;\n"
    "    }\n";

std::string header_text(const std::vector<Function>& functions) {
    std::string h = kBanner;
    h += "#ifndef KELVARIN_RECOMP_H\n#define KELVARIN_RECOMP_H\n\n";
    h += "#include \"psx_cpu_ops.h\"\n#include \"psx_runtime.h\"\n\n";
    // Declaring every function here lets any code file call any other, whatever the order of the
    // bodies.
    for (const Function& f : functions) h += "void " + fn_name(f.start) + "(CPUContext* ctx);\n";
    h += "\n#endif\n";
    return h;
}

std::string executable_table_text(const PsxExe& exe, const std::vector<Function>& functions,
                                  const EmitOptions& options) {
    std::string t = kBanner;
    t += "#include \"recomp.h\"\n\n";
    t += "const uint32_t recomp_entry_pc = " + hex(exe.entry_pc) + ";\n\n";
    // Only declared here; each block's own table text defines the function of this name.
    for (const std::string& b : options.extra_lookups) t += "RecompFunc " + b + "_lookup(uint32_t addr);\n";
    t += "static const struct { uint32_t addr; RecompFunc fn; } recomp_table[] = {\n";
    for (const Function& f : functions) t += "    {" + hex(f.start) + ", " + fn_name(f.start) + "},\n";
    // A C array needs at least one element, so an empty list gets one row with a null function.
    if (functions.empty()) t += "    {0u, 0},\n";
    t += "};\n\n";
    t += "RecompFunc recomp_lookup(uint32_t addr) {\n";
    t += kSearchHead;
    t += "            return recomp_table[mid].fn;\n";
    t += kSearchTail;
    // Blocks are asked only after the executable's own table has no match, and the first one with
    // an answer wins.
    for (const std::string& b : options.extra_lookups) {
        t += "    {\n        RecompFunc fn = " + b + "_lookup(addr);\n";
        t += "        if (fn) return fn;\n    }\n";
    }
    t += "    return 0;\n}\n";
    return t;
}

// A block's lookup answers only while memory still holds the code it was
// recompiled from: the game may have loaded something else at the same place.
std::string block_table_text(const PsxExe& exe, const std::vector<Function>& functions, const EmitOptions& options) {
    std::string t = kBanner;
    t += "#include \"recomp.h\"\n\n";
    t += "static const struct { uint32_t addr; RecompFunc fn; uint32_t len; uint32_t hash; } recomp_table[] = {\n";
    for (const Function& f : functions) {
        // At most the first 64 bytes, or 16 words, are hashed, which bounds the work of each
        // lookup. A function of 40 bytes is hashed over its 10 words.
        const uint32_t len = std::min<uint32_t>(f.end - f.start, 64);
        // FNV-1a over whole words, the same arithmetic as the lookup below.
        uint32_t h = kFnv32Basis;
        // The 64-bit counter keeps the end from wrapping for a function near the top of the
        // address space.
        for (uint64_t a = f.start; a < uint64_t(f.start) + len; a += 4) {
            h ^= text_word(exe, a);
            h *= kFnv32Prime;
        }
        t += "    {" + hex(f.start) + ", " + fn_name(f.start) + ", " + std::to_string(len) + "u, " + hex(h) + "},\n";
    }
    if (functions.empty()) t += "    {0u, 0, 0u, 0u},\n";
    t += "};\n\n";
    // The name must equal the one the executable's table declares from extra_lookups: prefix "blk"
    // gives blk_lookup.
    t += "RecompFunc " + options.prefix + "_lookup(uint32_t addr) {\n";
    t += kSearchHead;
    // The generated code hashes the memory as it is at the time of the call, with the same
    // constants written out as numbers. A changed word makes the result differ from the stored
    // hash, and the lookup returns 0 as if the address were unknown.
    t += "            uint32_t h = " + std::to_string(kFnv32Basis) +
         "u;\n"
         "            for (uint32_t a = addr; a < addr + recomp_table[mid].len; a += 4) {\n"
         "                h ^= mem_read32(a);\n"
         "                h *= " +
         std::to_string(kFnv32Prime) +
         "u;\n"
         "            }\n"
         "            return h == recomp_table[mid].hash ? recomp_table[mid].fn : 0;\n";
    t += kSearchTail;
    t += "    return 0;\n}\n";
    return t;
}

}  // namespace

bool is_generated_tree(const std::string& dir) {
    std::string header;
    if (!read_whole_file((fs::path(dir) / "recomp.h").string(), header).ok) return false;
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    return header.rfind(kGeneratedBanner, 0) == 0;
}

bool emit_c(const PsxExe& exe, const std::vector<Function>& functions, const std::string& dir,
            const EmitOptions& options, std::string& err) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir)) {
        // When creation reports no error but the path is not a folder, ec is still empty; setting
        // it gives the message a reason.
        if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
        err = "cannot create " + dir + ": " + ec.message();
        return false;
    }
    // Must come before any text is made, since fn_name reads this prefix for declarations, tables,
    // bodies and calls alike.
    g_prefix = options.prefix.empty() ? "f_" : options.prefix + "_f_";

    // The emitter calls these starts by name and sends other targets through rt_call_indirect.
    // Skipped functions stay in the set because their stub still defines the name.
    std::set<uint32_t> starts;
    for (const Function& f : functions) starts.insert(f.start);
    const std::set<uint32_t> skip(options.skip.begin(), options.skip.end());
    const fs::path folder(dir);

    if (!write_text(folder / "recomp.h", header_text(functions), err)) return false;
    const std::string table = options.prefix.empty() ? executable_table_text(exe, functions, options)
                                                     : block_table_text(exe, functions, options);
    if (!write_text(folder / "recomp_funcs.c", table, err)) return false;

    std::string all = "/* Generated by kelvarin-recomp: every generated file in one unit. */\n";
    all += "#include \"recomp_funcs.c\"\n";
    // With 0 per file, next would never advance and the loop below would not end.
    const size_t per_file = options.functions_per_file == 0 ? 1 : options.functions_per_file;
    size_t files = 0;
    size_t next = 0;
    // Runs at least once, so an empty function list still yields recomp_code_000.c. With 450
    // functions and 200 per file it writes three files holding 200, 200 and 50 bodies.
    do {
        const size_t last = std::min(next + per_file, functions.size());
        std::string code = kBanner;
        code += "#include \"recomp.h\"\n\n";
        for (size_t i = next; i < last; ++i) {
            const Function& f = functions[i];
            if (skip.count(f.start)) {
                code += "void " + fn_name(f.start) + "(CPUContext* ctx) {\n    (void)ctx;\n";
                code += "    rt_log_once(\"skipped function %08X called\", " + hex(f.start) + ");\n}\n\n";
                continue;
            }
            // The initialisers follow the field order of FunctionEmitter. Its out field refers to
            // code, so each emit appends to the current file's text.
            FunctionEmitter emitter{&exe, &starts, f.start, f.end, code, {}, {}, {}};
            emitter.emit();
        }
        const std::string name = code_file_name(files);
        if (!write_text(folder / name, code, err)) return false;
        all += "#include \"" + name + "\"\n";
        ++files;
        next = last;
    } while (next < functions.size());

    // Numbering has no gaps, so the first absent name ends the search. If five files existed and
    // three were written now, 003 and 004 are removed and the loop stops at 005.
    for (size_t k = files;; ++k) {
        const fs::path stale = folder / code_file_name(k);
        if (!fs::exists(stale, ec)) break;
        fs::remove(stale, ec);
    }
    // Written last, when the list of code files is complete; an earlier failure returns before
    // reaching it.
    return write_text(folder / "recomp_all.c", all, err);
}
