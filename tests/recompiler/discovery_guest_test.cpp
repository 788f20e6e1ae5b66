// Function discovery on real guest programs, checked against their ELF symbol
// tables: a switch compiled to a jump table, functions reached only through
// pointer tables in .rodata and .data, and two calls of a setjmp-style
// function; functions reached only by tail jumps or by addresses the code
// builds, loops with a second entry and tables of code entries.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "recompiler/analysis.h"
#include "recompiler/mips.h"
#include "tests/common/guest_symbols.h"

namespace {

// A guest program of tests/guest/discovery: its executable, the code symbols
// of its ELF (those with a size only, or labels too), and what discovery makes
// of it.
struct Program {
    PsxExe exe;
    std::map<std::string, GuestSymbol> syms;
    std::map<uint32_t, uint32_t> found;  // start -> end

    explicit Program(const std::string& name, bool sized_only = false) {
        const std::string base = std::string(KELVARIN_GUEST_DIR) + "/" + name;
        std::vector<uint8_t> bytes;
        std::string err;
        EXPECT_TRUE(load_file(base + ".exe", bytes, err) && parse_psx_exe(bytes, exe, err)) << err;
        for (auto& [n, s] : guest_symbols(base + ".elf"))
            if ((s.type == 'T' || s.type == 't') && (s.size || !sized_only)) syms[n] = s;
        for (const Function& f : discover_functions(exe, {})) found[f.start] = f.end;
    }

    uint32_t addr(const std::string& name) const {
        const auto it = syms.find(name);
        EXPECT_NE(it, syms.end()) << name;
        return it == syms.end() ? 0 : it->second.addr;
    }

    // The lowest code symbol above a.
    uint32_t next_symbol(uint32_t a) const {
        uint32_t n = exe.text_addr + exe.text_size;
        for (auto& [name, s] : syms)
            if (s.addr > a && s.addr < n) n = s.addr;
        return n;
    }
};

class GuestDiscovery : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(p.syms.count("main")) << "no symbols from the discovery guest's ELF"; }

    // Word addresses of every `jal target` in [from, to).
    std::vector<uint32_t> calls_of(uint32_t target, uint32_t from, uint32_t to) {
        std::vector<uint32_t> sites;
        for (uint32_t a = from; a < to; a += 4) {
            Insn in = decode(p.exe.word_at(a), a);
            if (in.op == Op::jal && in.target == target) sites.push_back(a);
        }
        return sites;
    }

    Program p{"discovery", true};
};

// The program's own functions: called directly, reached only through a pointer
// table, or entered from the start-up code.
const char* const kProgramFunctions[] = {
    "_start",          "classify",  "retry",   "main",   "save_context",
    "restore_context", "op_add",    "op_sub",  "op_mul",  // .rodata table
    "op_mix",          "op_report", "op_fold",            // .data table
};

TEST_F(GuestDiscovery, EveryProgramFunctionStartsAnEntryAndEndsInsideItsSymbol) {
    for (const char* name : kProgramFunctions) {
        const GuestSymbol s = p.syms.at(name);
        ASSERT_TRUE(p.found.count(s.addr)) << name << " was not found";
        const uint32_t end = p.found[s.addr];
        // The walk reaches the last word of the function, and runs at most over
        // the padding before the next symbol.
        EXPECT_GE(end, s.addr + s.size) << name;
        EXPECT_LE(end, p.next_symbol(s.addr)) << name;
    }
    EXPECT_TRUE(p.found.count(p.addr("printf"))) << "called BIOS stub";
}

TEST_F(GuestDiscovery, JumpTableCasesAndBranchesMakeNoStartsInsideFunctions) {
    // Only the continuation points may start inside a function of the program.
    std::set<uint32_t> allowed;
    for (uint32_t site : calls_of(p.addr("save_context"), p.exe.text_addr, p.exe.text_addr + p.exe.text_size))
        allowed.insert(site + 8);
    for (const char* name : kProgramFunctions) {
        const GuestSymbol s = p.syms.at(name);
        for (auto it = p.found.upper_bound(s.addr); it != p.found.end() && it->first < s.addr + s.size; ++it)
            EXPECT_TRUE(allowed.count(it->first))
                << std::hex << it->first << " inside " << name << " is taken for a function start";
    }
    // classify really dispatches through a jump table: a word of the data
    // holds the address of one of its cases.
    const GuestSymbol c = p.syms.at("classify");
    bool table = false;
    for (uint32_t a = p.exe.text_addr; a < p.exe.text_addr + p.exe.text_size; a += 4) {
        uint32_t v = p.exe.word_at(a);
        table |= v > c.addr && v < c.addr + c.size;
    }
    EXPECT_TRUE(table) << "the compiler made no jump table; the program no longer tests one";
}

TEST_F(GuestDiscovery, ContinuationAfterEveryCallOfTheSetjmpStyleFunction) {
    const GuestSymbol m = p.syms.at("main"), r = p.syms.at("retry");
    std::vector<uint32_t> sites = calls_of(p.addr("save_context"), m.addr, m.addr + m.size);
    const std::vector<uint32_t> in_retry = calls_of(p.addr("save_context"), r.addr, r.addr + r.size);
    ASSERT_EQ(sites.size(), 1u);
    ASSERT_EQ(in_retry.size(), 1u);
    sites.push_back(in_retry[0]);
    for (uint32_t site : sites) {
        const uint32_t c = site + 8;
        ASSERT_TRUE(p.found.count(c)) << std::hex << "no entry for the continuation " << c;
        EXPECT_GT(p.found[c], c + 4);
    }
    // main's continuation walks on through main's always-taken branch and the
    // padding into save_context: continuation entries are not clipped.
    EXPECT_GT(p.found[sites[0] + 8], p.addr("save_context"));
    // restore_context begins with a load, not with sw ra,0(a0): no continuation
    // follows its calls.
    for (uint32_t site : calls_of(p.addr("restore_context"), m.addr, m.addr + m.size))
        EXPECT_FALSE(p.found.count(site + 8)) << std::hex << site + 8;
}

TEST_F(GuestDiscovery, SeedsReachDeadCode) {
    // bios_puts is never called and nothing points at it.
    const GuestSymbol s = p.syms.at("bios_puts");
    EXPECT_FALSE(p.found.count(s.addr));
    std::map<uint32_t, uint32_t> seeded;
    for (const Function& f : discover_functions(p.exe, {s.addr})) seeded[f.start] = f.end;
    ASSERT_TRUE(seeded.count(s.addr));
    // Its jump through t2 runs on into printf, a known start that clips it.
    EXPECT_EQ(seeded[s.addr], s.addr + s.size);
    EXPECT_EQ(seeded.size(), p.found.size() + 1);
}

// Every function a program reaches (by name, by a table, by an address it
// builds, by a tail jump, as a second entry of a loop) is a start. The
// program's own functions cover their symbol and run at most into the padding
// before the next one.
TEST(GuestDiscoveryOfReachedCode, EveryReachedFunctionIsAStart) {
    const struct {
        const char* program;
        std::vector<std::string> functions;
        std::vector<std::string> other_starts;  // BIOS stubs, entries inside a symbol
    } cases[] = {
        // cb_skipped lies under a tail jump of pick that its walk follows.
        {"tail_jumps",
         {"front", "between", "lib_squares", "middle", "lib_mix", "cb_twice", "spacer", "cb_negate", "tail_after",
          "lib_clamp", "pick", "cb_skipped", "lib_halve", "main"},
         {}},
        // The handler's only end is its tail jump to the exception-return stub.
        {"callbacks",
         {"install_handler", "vsync_callback", "blank_pending", "on_blank", "on_frame", "main"},
         {"bios_return_from_exception"}},
        {"code_entries",
         {"sum_down_next", "scale_more", "gte_set", "gte_get", "main"},
         {"sum_down", "scale_sum", "scale_loop"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const Program p(c.program);
        for (const std::string& name : c.functions) {
            const GuestSymbol& s = p.syms.at(name);
            ASSERT_TRUE(p.found.count(s.addr)) << name << " was not found";
            const uint32_t end = p.found.at(s.addr);
            EXPECT_GE(end, s.addr + s.size) << name;
            EXPECT_LE(end, p.next_symbol(s.addr)) << name;
        }
        for (const std::string& name : c.other_starts) EXPECT_TRUE(p.found.count(p.addr(name))) << name;
    }
}

TEST(GuestDiscoveryOfReachedCode, EveryEntryOfATableOfCodeIsAFunctionOfItsOwn) {
    const Program p("code_entries");
    for (const char* table : {"gte_set_table", "gte_get_table"}) {
        for (uint32_t k = 0; k < 32; ++k) {
            const uint32_t e = p.addr(table) + 16 * k;
            // The instruction, the return and its delay slot; the padding word
            // after them belongs to no function.
            ASSERT_TRUE(p.found.count(e)) << table << " entry " << k;
            EXPECT_EQ(p.found.at(e), e + 12) << table << " entry " << k;
            EXPECT_FALSE(p.found.count(e + 12)) << table << " entry " << k;
        }
    }
}

// No start cuts a loop apart: the function that runs a backward branch holds
// its target too, or its target is a start whose function holds the whole
// loop (entered by one call, then looping inside). A cut loop would cost a
// call per iteration. A backward branch is taken for a loop when no return or
// j lies between its target and itself.
TEST(GuestDiscoveryOfReachedCode, NoStartCutsALoop) {
    for (const char* name : {"discovery", "tail_jumps", "callbacks", "code_entries"}) {
        SCOPED_TRACE(name);
        const Program p(name);
        size_t loops = 0;
        for (const auto& [sym, s] : p.syms) {
            if (!s.size || sym.rfind("bios_", 0) == 0 || sym == "printf") continue;
            for (uint32_t pc = s.addr; pc < s.addr + s.size; pc += 4) {
                const Insn in = decode(p.exe.word_at(pc), pc);
                if (!(is_branch(in.op) || in.op == Op::j) || in.target > pc || in.target < s.addr) continue;
                const uint32_t t = in.target;
                bool leaves = false;
                for (uint32_t a = t; a < pc; a += 4) {
                    const Op op = decode(p.exe.word_at(a), a).op;
                    leaves |= op == Op::j || op == Op::jr;
                }
                if (leaves) continue;
                ++loops;
                for (const auto& [start, end] : p.found) {
                    if (start > pc || end <= pc || start <= t) continue;
                    ASSERT_TRUE(p.found.count(t)) << std::hex << "the loop " << t << ".." << pc << " of " << sym
                                                  << " is cut at " << start << " and " << t << " is no start";
                    EXPECT_GE(p.found.at(t), pc + 8)
                        << std::hex << "the function at " << t << " does not hold the loop";
                }
            }
        }
        EXPECT_GT(loops, 0u) << "no loop to look at";
    }
}

TEST(GuestDiscoveryOfReachedCode, LoopsWithASecondEntryStayLoops) {
    const Program p("code_entries");
    // sum_down's loop begins at its first instruction and runs through the
    // second entry sum_down_next: both functions hold it, and sum_down's
    // branch back is a loop of its own, not a call of sum_down_next's.
    const uint32_t sum = p.addr("sum_down"), next = p.addr("sum_down_next");
    ASSERT_TRUE(p.found.count(sum) && p.found.count(next));
    EXPECT_GT(p.found.at(sum), next + 8);
    EXPECT_EQ(p.found.at(next), p.found.at(sum));
    // scale_sum's loop begins after its first instruction: scale_more's branch
    // back before its own start makes the loop's head a start, whose function
    // holds the whole loop, and scale_sum runs into it.
    const uint32_t scale = p.addr("scale_sum"), head = p.addr("scale_loop"), more = p.addr("scale_more");
    ASSERT_TRUE(p.found.count(scale) && p.found.count(head) && p.found.count(more));
    EXPECT_EQ(p.found.at(scale), head);
    EXPECT_GT(p.found.at(head), more + 8);
}

// No start lies in data: each one is inside a code symbol of the program or
// in its tables of code.
TEST(GuestDiscoveryOfReachedCode, NoStartInData) {
    for (const char* name : {"discovery", "tail_jumps", "callbacks", "code_entries"}) {
        SCOPED_TRACE(name);
        const Program p(name);
        std::vector<std::pair<uint32_t, uint32_t>> code;
        for (const auto& [n, s] : p.syms)
            if (s.size) code.push_back({s.addr, s.addr + s.size});
        if (p.syms.count("gte_set_table")) code.push_back({p.addr("gte_set_table"), p.addr("gte_set")});
        for (const auto& [start, end] : p.found) {
            bool in_code = false;
            for (const auto& [lo, hi] : code) in_code |= start >= lo && start < hi;
            EXPECT_TRUE(in_code) << std::hex << start << " is no code of the program";
        }
    }
}

}  // namespace
