// kelvarin-recomp: extracts a disc image's files into a folder and recompiles a
// boot executable, with any captured code blocks, into the generated C tree.
// Each command answers the program's exit status.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "disc/extract.h"
#include "recompiler/config.h"
#include "recompiler/exe.h"
#include "recompiler/recompile.h"

namespace {

// Turns the command line into one of two jobs and hands it to the disc or recompiler library. Both
// forms of the recompile command, a configuration file or separate options, only check their
// arguments and fill a Job; recompile() then does the work for either. Errors go to stderr and
// results to stdout, and each function's return value travels up through main as the exit status.
constexpr char kUsage[] =
    "usage:\n"
    "  kelvarin-recomp extract <disc.cue|disc.bin|disc.iso> <out-dir>\n"
    "  kelvarin-recomp recompile <config.toml> [--captures <dir>]\n"
    "  kelvarin-recomp recompile --exe <file> --out <dir> [--entry 0xADDRESS]...\n";

constexpr int kFailure = 1;
// Kept apart from kFailure so that a script can tell a malformed command line, including a bad
// --entry address, from work that was tried and failed.
constexpr int kUsageError = 2;

int usage() {
    std::fputs(kUsage, stderr);
    return kUsageError;
}

// Base 0 lets the prefix choose the radix: 0x10 is 16, 010 is 8 and 10 is ten. Empty text,
// trailing characters and values above 32 bits are refused, and out is then left untouched.
bool parse_address(const char* text, uint32_t& out) {
    // strtoull does not clear errno on success, so an old ERANGE would otherwise reject a good
    // address.
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 0);
    if (end == text || errno == ERANGE || *end != '\0' || v > 0xFFFFFFFFull) return false;
    out = uint32_t(v);
    return true;
}

// The configuration form fills this by position, and three neighbouring fields share one type, so
// a changed order would still compile but mix up the lists.
struct Job {
    std::string exe_path;
    std::string out_dir;
    std::vector<uint32_t> entries;
    std::vector<uint32_t> skip;
    std::vector<uint32_t> code_patches;
    std::string captures;
};

int recompile(const Job& job) {
    std::string err;
    std::vector<uint8_t> bytes;
    PsxExe exe;
    if (!load_file(job.exe_path, bytes, err) || !parse_psx_exe(bytes, exe, err)) {
        std::fprintf(stderr, "recompile: %s: %s\n", job.exe_path.c_str(), err.c_str());
        return kFailure;
    }
    // Patches go into the loaded image before recompiling, so the generated code is made from the
    // patched words.
    if (!apply_code_patches(exe, job.code_patches, err)) {
        std::fprintf(stderr, "recompile: %s\n", err.c_str());
        return kFailure;
    }
    // Each patch takes two entries of the list: six values are reported as 3 patches.
    if (!job.code_patches.empty()) std::printf("Applied %zu code patches\n", job.code_patches.size() / 2);

    std::vector<CodeBlock> blocks;
    RecompileResult result;
    // Captures load first, so if that fails recompile_program is never called and the output
    // folder is not touched.
    if (!load_code_blocks(job.captures, blocks, err) ||
        !recompile_program(exe, job.entries, job.skip, blocks, job.out_dir, result, err)) {
        std::fprintf(stderr, "recompile: %s\n", err.c_str());
        return kFailure;
    }
    std::printf("Recompiled %s: %zu functions, entry %08X -> %s\n", job.exe_path.c_str(), result.functions,
                exe.entry_pc, job.out_dir.c_str());
    if (result.blocks)
        std::printf("Recompiled %zu captured code blocks: %zu functions\n", result.blocks, result.block_functions);
    return 0;
}

int recompile_from_config(int argc, char** argv) {
    const bool plain = argc == 3;
    const bool with_captures = argc == 5 && std::strcmp(argv[3], "--captures") == 0;
    if (!plain && !with_captures) return usage();
    const std::string config_path = argv[2];
    RecompConfig cfg;
    std::string err;
    if (!load_config(config_path, cfg, err) || !resolve_exe_path(cfg, err)) {
        std::fprintf(stderr, "recompile: %s\n", err.c_str());
        return kFailure;
    }
    if (cfg.output_dir.empty()) {
        std::fprintf(stderr, "recompile: %s does not set output.dir\n", config_path.c_str());
        return kFailure;
    }
    Job job{cfg.exe_path, cfg.output_dir, cfg.entries, cfg.skip, cfg.code_patches, with_captures ? argv[4] : ""};
    // A capture folder asked for by name must be there: building without it
    // would replace the block code generated earlier with none.
    if (with_captures) {
        struct stat st;
        const char* why = nullptr;
        // stat follows symbolic links, so a link to a folder is accepted.
        if (::stat(argv[4], &st) != 0)
            why = std::strerror(errno);
        else if (!S_ISDIR(st.st_mode))
            why = "it is not a folder";
        if (why) {
            std::fprintf(stderr, "recompile: cannot read capture folder %s: %s\n", argv[4], why);
            return kFailure;
        }
    }
    return recompile(job);
}

int recompile_from_options(int argc, char** argv) {
    Job job;
    // Options come in name and value pairs. A repeated --exe or --out replaces the earlier value,
    // while each --entry adds one more address.
    for (int i = 2; i < argc; i += 2) {
        if (i + 1 >= argc) return usage();
        const char* option = argv[i];
        const char* value = argv[i + 1];
        if (std::strcmp(option, "--exe") == 0) {
            job.exe_path = value;
        } else if (std::strcmp(option, "--out") == 0) {
            job.out_dir = value;
        } else if (std::strcmp(option, "--entry") == 0) {
            uint32_t address = 0;
            if (!parse_address(value, address)) {
                std::fprintf(stderr, "recompile: bad address %s\n", value);
                return kUsageError;
            }
            job.entries.push_back(address);
        } else {
            return usage();
        }
    }
    // An option given an empty value counts as missing here.
    if (job.exe_path.empty() || job.out_dir.empty()) return usage();
    return recompile(job);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    // Asked for, the usage is the answer, not an error.
    if (argc == 2 && (command == "--help" || command == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == "extract" && argc == 4) return extract_disc(argv[2], argv[3]);
    if (command == "recompile") {
        if (argc < 3) return usage();
        // A leading "--" selects the options form, so a configuration path cannot begin with it.
        if (std::strncmp(argv[2], "--", 2) != 0) return recompile_from_config(argc, argv);
        return recompile_from_options(argc, argv);
    }
    return usage();
}
