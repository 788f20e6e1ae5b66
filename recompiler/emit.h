// C emission: the statement of each instruction, one C function per discovered
// function, and the generated source tree the plugin build compiles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "recompiler/analysis.h"
#include "recompiler/exe.h"
#include "recompiler/mips.h"

// The only makers of generated text, so that the exact output stays easy to see.
std::string hex(uint32_t v);        // "0x%08Xu"
std::string reg(int n);             // "ctx->r[n]"
std::string fn_name(uint32_t a);    // g_prefix + "%08X"
std::string label(uint32_t a);      // "L_%08X"

// Name prefix of the generated functions: "f_" for the executable, the block
// name + "_f_" for a captured block. Set by emit_c; not safe to change while
// an emitter runs on another thread.
extern std::string g_prefix;

// Writes one C function doing what the MIPS code in [start, end) does.
struct FunctionEmitter {
    const PsxExe* exe;
    const std::set<uint32_t>* functions;  // every start the code may call by name
    uint32_t start;
    uint32_t end;
    std::string& out;
    std::set<uint32_t> labels;
    std::set<uint32_t> delay_slots;
    std::vector<uint32_t> switch_targets;

    void emit();
    std::string condition(const Insn& insn) const;
    std::string go_charged(const Insn& insn) const;
    void emit_plain(const Insn& insn, const std::string& indent);

private:
    uint32_t word(uint64_t address) const;  // 0 outside the text
    std::string call(uint32_t target) const;
    void label_pass();
    void emit_delayed(const Insn& insn, const Insn& slot);
};

struct EmitOptions {
    std::vector<uint32_t> skip;      // starts whose body becomes a logging stub
    size_t functions_per_file = 200; // 0 counts as 1
    std::string prefix;              // empty for the executable, else the block name
    std::vector<std::string> extra_lookups;  // block names the executable's lookup asks, in order
};

// Writes recomp.h, recomp_funcs.c, the recomp_code_NNN.c files and recomp_all.c
// into dir, and removes code files left over from a larger earlier emission.
// functions must be ascending by start with distinct starts.
bool emit_c(const PsxExe& exe, const std::vector<Function>& functions, const std::string& dir,
            const EmitOptions& options, std::string& err);
