// Function discovery on a real guest program, checked against its ELF symbol
// table: a switch compiled to a jump table, functions reached only through
// pointer tables in .rodata and .data, and two calls of a setjmp-style function.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "recompiler/analysis.h"
#include "recompiler/mips.h"
#include "tests/common/guest_symbols.h"

namespace {

// Sized code symbols of an ELF, by name.
std::map<std::string, GuestSymbol> text_symbols(const std::string& elf) {
    std::map<std::string, GuestSymbol> out;
    for (auto& [name, s] : guest_symbols(elf))
        if ((s.type == 'T' || s.type == 't') && s.size) out[name] = s;
    return out;
}

class GuestDiscovery : public testing::Test {
protected:
    void SetUp() override {
        const std::string base = std::string(KELVARIN_GUEST_DIR) + "/discovery";
        std::vector<uint8_t> bytes;
        std::string err;
        ASSERT_TRUE(load_file(base + ".exe", bytes, err)) << err;
        ASSERT_TRUE(parse_psx_exe(bytes, exe_, err)) << err;
        syms_ = text_symbols(base + ".elf");
        ASSERT_TRUE(syms_.count("main")) << "no symbols from " << base << ".elf";
        for (const Function& f : discover_functions(exe_, {})) found_[f.start] = f.end;
    }

    uint32_t addr(const char* name) { return syms_.at(name).addr; }

    // The lowest symbol start above `a`.
    uint32_t next_symbol(uint32_t a) {
        uint32_t n = exe_.text_addr + exe_.text_size;
        for (auto& [name, s] : syms_)
            if (s.addr > a && s.addr < n) n = s.addr;
        return n;
    }

    // Word addresses of every `jal target` in [from, to).
    std::vector<uint32_t> calls_of(uint32_t target, uint32_t from, uint32_t to) {
        std::vector<uint32_t> sites;
        for (uint32_t a = from; a < to; a += 4) {
            Insn in = decode(exe_.word_at(a), a);
            if (in.op == Op::jal && in.target == target) sites.push_back(a);
        }
        return sites;
    }

    PsxExe exe_;
    std::map<std::string, GuestSymbol> syms_;
    std::map<uint32_t, uint32_t> found_;  // start -> end
};

// The program's own functions: called directly, reached only through a pointer
// table, or entered from the start-up code.
const char* const kProgramFunctions[] = {
    "_start", "classify", "retry", "main", "save_context", "restore_context",
    "op_add", "op_sub", "op_mul",          // .rodata table
    "op_mix", "op_report", "op_fold",      // .data table
};

TEST_F(GuestDiscovery, EveryProgramFunctionStartsAnEntryAndEndsInsideItsSymbol) {
    for (const char* name : kProgramFunctions) {
        const GuestSymbol s = syms_.at(name);
        ASSERT_TRUE(found_.count(s.addr)) << name << " was not found";
        const uint32_t end = found_[s.addr];
        // The walk reaches the last word of the function, and runs at most over
        // the padding before the next symbol.
        EXPECT_GE(end, s.addr + s.size) << name;
        EXPECT_LE(end, next_symbol(s.addr)) << name;
    }
    EXPECT_TRUE(found_.count(addr("printf"))) << "called BIOS stub";
}

TEST_F(GuestDiscovery, JumpTableCasesAndBranchesMakeNoStartsInsideFunctions) {
    // Only the continuation points may start inside a function of the program.
    std::set<uint32_t> allowed;
    for (uint32_t site : calls_of(addr("save_context"), exe_.text_addr, exe_.text_addr + exe_.text_size))
        allowed.insert(site + 8);
    for (const char* name : kProgramFunctions) {
        const GuestSymbol s = syms_.at(name);
        for (auto it = found_.upper_bound(s.addr); it != found_.end() && it->first < s.addr + s.size; ++it)
            EXPECT_TRUE(allowed.count(it->first))
                << std::hex << it->first << " inside " << name << " is taken for a function start";
    }
    // classify really dispatches through a jump table: a word of the data
    // holds the address of one of its cases.
    const GuestSymbol c = syms_.at("classify");
    bool table = false;
    for (uint32_t a = exe_.text_addr; a < exe_.text_addr + exe_.text_size; a += 4) {
        uint32_t v = exe_.word_at(a);
        table |= v > c.addr && v < c.addr + c.size;
    }
    EXPECT_TRUE(table) << "the compiler made no jump table; the program no longer tests one";
}

TEST_F(GuestDiscovery, ContinuationAfterEveryCallOfTheSetjmpStyleFunction) {
    const GuestSymbol m = syms_.at("main"), r = syms_.at("retry");
    std::vector<uint32_t> sites = calls_of(addr("save_context"), m.addr, m.addr + m.size);
    const std::vector<uint32_t> in_retry = calls_of(addr("save_context"), r.addr, r.addr + r.size);
    ASSERT_EQ(sites.size(), 1u);
    ASSERT_EQ(in_retry.size(), 1u);
    sites.push_back(in_retry[0]);
    for (uint32_t site : sites) {
        const uint32_t c = site + 8;
        ASSERT_TRUE(found_.count(c)) << std::hex << "no entry for the continuation " << c;
        EXPECT_GT(found_[c], c + 4);
    }
    // main's continuation walks on through main's always-taken branch and the
    // padding into save_context: continuation entries are not clipped.
    EXPECT_GT(found_[sites[0] + 8], addr("save_context"));
    // restore_context begins with a load, not with sw ra,0(a0): no continuation
    // follows its calls.
    for (uint32_t site : calls_of(addr("restore_context"), m.addr, m.addr + m.size))
        EXPECT_FALSE(found_.count(site + 8)) << std::hex << site + 8;
}

TEST_F(GuestDiscovery, SeedsReachDeadCode) {
    // bios_puts is never called and nothing points at it.
    const GuestSymbol s = syms_.at("bios_puts");
    EXPECT_FALSE(found_.count(s.addr));
    std::map<uint32_t, uint32_t> seeded;
    for (const Function& f : discover_functions(exe_, {s.addr})) seeded[f.start] = f.end;
    ASSERT_TRUE(seeded.count(s.addr));
    // Its jump through t2 runs on into printf, a known start that clips it.
    EXPECT_EQ(seeded[s.addr], s.addr + s.size);
    EXPECT_EQ(seeded.size(), found_.size() + 1);
}

}  // namespace
