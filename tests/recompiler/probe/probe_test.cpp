// Switch tables and pointer tables in guest programs.
//
// gcc lays the case blocks of a switch after the function's own return, where
// no walk of the text reaches them; read from the jump table they belong to
// their function, and the recompiled switch runs them. Functions that only a
// pointer table names and that the walk of the function before them claims are
// captured at their first call and run recompiled after the rebuild, each
// captured once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/mips_regs.h"
#include "recompiler/analysis.h"
#include "recompiler/exe.h"
#include "recompiler/mips.h"
#include "tests/common/child.h"
#include "tests/common/guest_symbols.h"
#include "tests/recompiler/mips_words.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t T = 0x80010000;

using mw::addiu;
using mw::addu;
using mw::andi;
using mw::beq;
using mw::jr;
using mw::lui;
using mw::lw;
using mw::sll;
using mw::sltiu;
constexpr uint32_t kNop = 0;

PsxExe make(const std::vector<uint32_t>& words) { return mw::text(T, words); }

// Nine words of dispatch through v0, then four cases of "jr ra; li v0, k" at
// T+36, T+44, T+52 and T+60 (the last three each after a return), then their
// table at T+68.
constexpr uint32_t kCase = T + 36, kTable = T + 68;
std::vector<uint32_t> switch_text(std::vector<uint32_t> dispatch, uint32_t last_entry = kCase + 24) {
    for (uint32_t k = 0; k < 4; ++k) {
        dispatch.push_back(jr(kRegRa));
        dispatch.push_back(addiu(kRegV0, kRegZero, k));
    }
    for (uint32_t k = 0; k < 3; ++k) dispatch.push_back(kCase + 8 * k);
    dispatch.push_back(last_entry);
    return dispatch;
}

std::vector<std::pair<uint32_t, uint32_t>> ranges(const PsxExe& exe) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const Function& f : discover_functions(exe, {})) out.emplace_back(f.start - T, f.end - T);
    return out;
}

TEST(SwitchTables, CasesNamedByABoundedTableBelongToTheirFunction) {
    using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;
    const Ranges whole = {{0, 68}};
    // Without a table to read, each case after a return is a function of its own.
    const Ranges split = {{0, 44}, {44, 52}, {52, 60}, {60, 68}};
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        Ranges want;
    };
    const Case cases[] = {
        {"index masked with andi, address from lui and addiu",
         switch_text({andi(kRegV1, kRegA0, 3), lui(kRegV0, kTable >> 16), sll(kRegV1, kRegV1, 2),
                      addiu(kRegV0, kRegV0, kTable), addu(kRegV0, kRegV0, kRegV1), lw(kRegV0, 0, kRegV0), kNop,
                      jr(kRegV0), kNop}),
         whole},
        {"index checked with sltiu, low half of the address in the load",
         switch_text({sltiu(kRegAt, kRegA0, 4), beq(kRegAt, kRegZero, T + 4, kCase + 24), sll(kRegV1, kRegA0, 2),
                      lui(kRegAt, kTable >> 16), addu(kRegAt, kRegAt, kRegV1), lw(kRegV0, kTable, kRegAt), kNop,
                      jr(kRegV0), kNop}),
         whole},
        {"an index with no bound is no table",
         switch_text({sll(kRegV1, kRegA0, 2), lui(kRegV0, kTable >> 16), addiu(kRegV0, kRegV0, kTable),
                      addu(kRegV0, kRegV0, kRegV1), lw(kRegV0, 0, kRegV0), kNop, kNop, jr(kRegV0), kNop}),
         split},
        {"a table naming an address outside the text is no table",
         switch_text(
             {andi(kRegV1, kRegA0, 3), lui(kRegV0, kTable >> 16), sll(kRegV1, kRegV1, 2), addiu(kRegV0, kRegV0, kTable),
              addu(kRegV0, kRegV0, kRegV1), lw(kRegV0, 0, kRegV0), kNop, jr(kRegV0), kNop},
             T + 0x1000),
         split},
    };
    for (const Case& c : cases) EXPECT_EQ(ranges(make(c.words)), c.want) << c.name;
}

std::string guest(const char* name, const char* ext) { return std::string(KELVARIN_GUEST_DIR) + "/" + name + ext; }

TEST(SwitchTables, GuestSwitchFunctionsAreWholeWithTheirCasesAfterReturns) {
    std::vector<uint8_t> bytes;
    PsxExe exe;
    std::string err;
    ASSERT_TRUE(load_file(guest("probe_switch", ".exe"), bytes, err) && parse_psx_exe(bytes, exe, err)) << err;
    const auto syms = guest_symbols(guest("probe_switch", ".elf"));
    std::map<uint32_t, uint32_t> found;
    for (const Function& f : discover_functions(exe, {})) found[f.start] = f.end;
    for (const char* name : {"returns_per_case", "two_switches", "bounded", "machine"}) {
        ASSERT_TRUE(syms.count(name)) << name;
        const GuestSymbol s = syms.at(name);
        // The compiler really put a case named by a table after a return inside
        // the function; otherwise this program no longer tests anything.
        bool case_after_return = false;
        for (uint32_t a = exe.text_addr; a < exe.text_addr + exe.text_size; a += 4) {
            const uint32_t v = exe.word_at(a);
            case_after_return |=
                v > s.addr + 8 && v < s.addr + s.size && (v & 3) == 0 && exe.word_at(v - 8) == 0x03E00008;
        }
        EXPECT_TRUE(case_after_return) << name << " has no case after a return";
        ASSERT_TRUE(found.count(s.addr)) << name;
        EXPECT_GE(found[s.addr], s.addr + s.size) << name << " ends before its last case";
        auto inside = found.upper_bound(s.addr);
        EXPECT_TRUE(inside == found.end() || inside->first >= s.addr + s.size)
            << std::hex << inside->first << " inside " << name << " is taken for a function";
    }
}

fs::path scratch_dir(const char* what) {
    return test_common::fresh_dir(fs::path(KELVARIN_PROGRAM_DIR) / "tests" / "probe-scratch" / what);
}

std::vector<std::string> capture_files(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SwitchTables, RecompiledSwitchesPrintWhatQemuPrints) {
    const ChildResult q = run_capturing({KELVARIN_QEMU_MIPSEL, guest("probe_switch", ".linux")}, nullptr);
    ASSERT_TRUE(q.exited && q.status == 0) << q.err;
    ASSERT_EQ(count_of(q.out, "\n"), 51) << q.out;

    const fs::path captures = scratch_dir("switch");
    const ChildResult h = run_capturing({TEST_HOST, guest("probe_switch", ".exe")}, captures.c_str());
    EXPECT_TRUE(h.exited) << h.err;
    EXPECT_EQ(h.status, 0) << h.out << h.err;
    EXPECT_EQ(h.out, q.out + "[host] returned v0=00000000\n");
    EXPECT_EQ(h.err, "");  // no jump treated as a return
    EXPECT_TRUE(capture_files(captures).empty());
}

TEST(PointerTables, ClaimedFunctionsAreCapturedOnceEachAndThenRun) {
    const auto syms = guest_symbols(guest("probe_table", ".elf"));
    ASSERT_TRUE(syms.count("plus_hundred") && syms.count("times_three"));
    const uint32_t plus = syms.at("plus_hundred").addr, times = syms.at("times_three").addr;
    {
        std::vector<uint8_t> bytes;
        PsxExe exe;
        std::string err;
        ASSERT_TRUE(load_file(guest("probe_table", ".exe"), bytes, err) && parse_psx_exe(bytes, exe, err)) << err;
        for (const Function& f : discover_functions(exe, {}))
            ASSERT_TRUE(f.start != plus && f.start != times)
                << std::hex << f.start << " is found: the program no longer needs a capture";
    }
    const std::string expected = slurp(std::string(KELVARIN_SOURCE_DIR) + "/tests/guest/probe/probe_table.expected");
    char line[80];
    auto captured = [&](uint32_t a) {
        std::snprintf(line, sizeof line, "[kelvarin] captured new game code at %08X\n", a);
        return std::string(line);
    };

    // Each start captures the first call it cannot make and runs on from there
    // after the rebuild: one start per missing function, then the whole game.
    const fs::path captures = scratch_dir("table");
    const std::vector<std::string> args = {TEST_HOST, "--captures", captures.string(), guest("probe_table", ".exe")};
    const ChildResult first = run_capturing(args, captures.c_str());
    EXPECT_EQ(first.status, 75) << first.err;
    EXPECT_EQ(first.out, "down 00000005\ndouble 00000006\n" + captured(plus));
    ASSERT_EQ(capture_files(captures).size(), 1u);

    const ChildResult second = run_capturing(args, captures.c_str());
    EXPECT_EQ(second.status, 75) << second.err;
    EXPECT_EQ(second.out, "down 00000005\ndouble 00000006\nplus 00000069\n" + captured(times));
    ASSERT_EQ(capture_files(captures).size(), 2u);

    const ChildResult third = run_capturing(args, captures.c_str());
    EXPECT_TRUE(third.exited) << third.err;
    EXPECT_EQ(third.status, 0) << third.err;
    EXPECT_EQ(third.out, expected + "[host] returned v0=00000000\n");
    EXPECT_EQ(third.err, "");
    EXPECT_EQ(capture_files(captures).size(), 2u);
}

}  // namespace
