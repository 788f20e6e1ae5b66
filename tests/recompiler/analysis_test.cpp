// Function discovery on small hand-assembled texts: each case shows one rule of
// the control-flow walk, the heuristic scans or the continuation entries.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "recompiler/analysis.h"
#include "recompiler/mips.h"
#include "tests/recompiler/mips_words.h"

namespace {

constexpr uint32_t T = 0x80010000;

// Encoders for the few instructions the cases need.
constexpr uint32_t kNop = 0;
constexpr uint32_t kBad = 0xFC000000;  // primary opcode 63: invalid
constexpr uint32_t kJrRa = mw::jr(kRegRa);
using mw::j;
using mw::jal;
// beq zero, zero from the word at `at` to `target`.
constexpr uint32_t b(uint32_t at, uint32_t target) { return mw::beq(kRegZero, kRegZero, at, target); }
constexpr uint32_t bnez_v0(uint32_t at, uint32_t target) { return mw::bne(kRegV0, kRegZero, at, target); }
constexpr uint32_t bgezal_zero(uint32_t at, uint32_t target) { return mw::bgezal(kRegZero, at, target); }
constexpr uint32_t addiu_sp(int16_t imm) { return mw::addiu(kRegSp, kRegSp, imm); }
constexpr uint32_t kJrV0 = mw::jr(kRegV0);
constexpr uint32_t kJalrV0 = mw::jalr(kRegRa, kRegV0);
constexpr uint32_t kLi = mw::addiu(kRegV0, kRegZero, 1);  // a plain non-zero word
constexpr uint32_t kSaveRa = mw::sw(kRegRa, 0, kRegA0);
constexpr uint32_t kSaveSp = mw::sw(kRegSp, 4, kRegA0);

PsxExe make(const std::vector<uint32_t>& words, uint32_t entry = T, uint32_t base = T) {
    PsxExe exe = mw::text(base, words);
    exe.entry_pc = entry;
    return exe;
}

std::string show(const std::vector<Function>& fs) {
    std::string s;
    char buf[40];
    for (const Function& f : fs) {
        std::snprintf(buf, sizeof buf, "{%X,+%X} ", unsigned(f.start - T), unsigned(f.end - T));
        s += buf;
    }
    return s;
}

// Functions as offsets from T, for readable expectations.
std::vector<Function> at(std::initializer_list<std::pair<uint32_t, uint32_t>> offs) {
    std::vector<Function> fs;
    for (auto [s, e] : offs) fs.push_back({T + s, T + e});
    return fs;
}

struct Case {
    const char* name;
    std::vector<uint32_t> words;
    std::vector<uint32_t> seeds;
    std::vector<Function> want;
    uint32_t entry = T;
};

void check(const Case& c) {
    const std::vector<Function> got = discover_functions(make(c.words, c.entry), c.seeds);
    EXPECT_EQ(show(got), show(c.want)) << c.name;
}

TEST(DiscoverFunctions, SeedingAndTheWalk) {
    const Case cases[] = {
        {"empty text", {}, {T, T + 4}, {}},
        {"entry outside the text, seeds unaligned, outside or repeated are dropped",
         {kJrRa, kNop, kJrRa, kNop},
         {T + 2, T + 16, T - 4, T + 8, T + 8},
         at({{8, 16}}),
         T + 0x100},
        {"seed equal to the entry point is traced once", {kJrRa, kNop}, {T}, at({{0, 8}})},
        {"an invalid word ends the path and counts towards the end",
         {kNop, kNop, kBad, kJrRa, kNop},
         {},
         at({{0, 12}})},
        {"a path running off the end of the text simply ends", {kNop, kNop}, {}, at({{0, 8}})},
        {"only the first word reached", {kBad, kJrRa, kNop}, {}, at({{0, 4}})},
        {"j back to the own start is a tail call to a known start", {kNop, j(T), kNop, kNop, kLi}, {}, at({{0, 12}})},
        // T's own walk then crosses T+16 with the branch back to T: a loop
        // across a start keeps it inside the function.
        {"a branch before the start is not walked: its target becomes a start of its own",
         {jal(T + 36), kNop, kNop, kNop, b(T + 16, T), kNop, kJrRa, kNop, kBad, kJrRa, kNop},
         {},
         at({{0, 32}, {16, 32}, {36, 44}}),
         T + 16},
        {"forward branch targets are walked, the fall-through of an always-taken branch too",
         {b(T, T + 16), kNop, kJrRa, kNop, kNop, kJrRa, kNop},
         {},
         at({{0, 28}})},
        {"j forward to an unknown address is part of the function",
         {j(T + 16), kNop, kNop, kNop, kJrRa, kNop},
         {},
         at({{0, 24}})},
        {"j to a known start is a tail call",
         {j(T + 16), kNop, kNop, kNop, kJrRa, kNop},
         {T + 16},
         at({{0, 8}, {16, 24}})},
        {"j to an address at or below the start is a tail call that adds a function",
         {kJrRa, kNop, j(T), kNop, kBad},
         {},
         at({{0, 8}, {8, 16}}),
         T + 8},
        {"calls add functions; jal, bgezal and jalr go on after the delay slot",
         {jal(T + 28), kNop, bgezal_zero(T + 8, T + 36), kNop, kJalrV0, kNop, kJrRa, kJrRa, kNop, kJrRa, kNop},
         {},
         at({{0, 28}, {28, 36}, {36, 44}})},
        {"jr through another register goes on after the delay slot",
         {kJrV0, kNop, kLi, kJrRa, kNop},
         {},
         at({{0, 20}})},
        {"a function reached by j before a call names it is clipped at the new start",
         // The last seed is traced first: T, whose j runs into T+16; then the
         // entry at T+32 calls T+16.
         {j(T + 16), kNop, kNop, kNop, kLi, kJrRa, kNop, kNop, jal(T + 16), kNop, kJrRa, kNop},
         {T},
         at({{0, 16}, {16, 28}, {32, 48}}),
         T + 32},
    };
    for (const Case& c : cases) check(c);
}

// A walk follows a j (or a branch) forward as part of its function; once a
// later start clips the function, the target lies outside it and would be a
// call to nothing at run time: it starts a function, and that function's own
// jumps are judged the same way, until nothing new is found.
TEST(DiscoverFunctions, JumpsThatLeaveAClippedFunctionStartFunctions) {
    const Case cases[] = {
        {"a chain of tail jumps past called functions",
         {
             j(T + 0x10),   kNop,                     // 0x00 A: tail jump into L1
             kJrRa,         kNop,                     // 0x08 B, called
             j(T + 0x28),   kNop,                     // 0x10 L1: tail jump into L2
             kBad,          kBad,                     // 0x18 data
             kJrRa,         kNop,                     // 0x20 C, called
             kLi,           kJrRa, kNop,              // 0x28 L2
             kBad,                                    // 0x34 data
             jal(T),        kNop,  jal(T + 8), kNop,  // 0x38 the entry
             jal(T + 0x20), kNop,  kJrRa,      kNop,
         },
         {},
         at({{0, 8}, {8, 0x10}, {0x10, 0x20}, {0x20, 0x28}, {0x28, 0x34}, {0x38, 0x58}}),
         T + 0x38},
        {"a forward branch past a called function",
         {
             bnez_v0(T, T + 0x18),
             kNop,
             kJrRa,
             kNop,  // 0x00 A
             kJrRa,
             kNop,  // 0x10 B, called
             kLi,
             kJrRa,
             kNop,  // 0x18 reached only by A's branch
             jal(T),
             kNop,
             jal(T + 0x10),
             kNop,  // 0x24 the entry
             kJrRa,
             kNop,
         },
         {},
         at({{0, 0x10}, {0x10, 0x18}, {0x18, 0x24}, {0x24, 0x3C}}),
         T + 0x24},
        {"a jump that stays inside its clipped function adds nothing",
         {j(T + 8), kNop, kLi, kJrRa, kNop, kJrRa, kNop, jal(T), kNop, jal(T + 0x14), kNop, kJrRa, kNop},
         {},
         at({{0, 0x14}, {0x14, 0x1C}, {0x1C, 0x34}}),
         T + 0x1C},
    };
    for (const Case& c : cases) check(c);
}

TEST(DiscoverFunctions, TraceRefusesStartsOutsideTheText) {
    const PsxExe exe = make({kJrRa, kNop});
    Discovery d(exe);
    for (uint32_t bad : {T - 4, T + 8, T + 2, 0u}) EXPECT_EQ(d.trace(bad), bad + 4);
    EXPECT_EQ(d.covered, std::vector<bool>(2, false));
    EXPECT_EQ(d.trace(T), T + 8);
    EXPECT_EQ(d.covered, std::vector<bool>(2, true));
}

// A function stops at the next start, unless stopping there would turn one of
// its loops into a call per iteration or run a delay slot twice; the later
// start has its function all the same.
TEST(DiscoverFunctions, FunctionRangesAndLaterStarts) {
    const Case cases[] = {
        {"a start no loop runs across ends the function", {kNop, kNop, kJrRa, kNop}, {T + 8}, at({{0, 8}, {8, 16}})},
        // The loop runs from T+4 to the branch at T+12; the entry at the end
        // calls T and, at T+8, the middle of the loop. T+8's branch back to
        // T+4 makes T+4 a start too, whose function holds the whole loop.
        {"a loop with a second entry stays a loop",
         {kLi, kLi, kLi, bnez_v0(T + 12, T + 4), kNop, kJrRa, kNop, jal(T), kNop, jal(T + 8), kNop, kJrRa, kNop},
         {},
         at({{0, 4}, {4, 28}, {8, 28}, {28, 52}}),
         T + 28},
        {"a loop back to the function's own start across a later start",
         {kLi, kLi, bnez_v0(T + 8, T), kNop, kJrRa, kNop, jal(T), kNop, jal(T + 4), kNop, kJrRa, kNop},
         {},
         at({{0, 24}, {4, 24}, {24, 48}}),
         T + 24},
        {"a j back across a later start is a loop too",
         {kLi, kLi, bnez_v0(T + 8, T + 24), kNop, j(T), kNop, kJrRa, kNop},
         {T + 4},
         at({{0, 32}, {4, 32}})},
        // The seed at T+16 is the delay slot of the call at T+12: T goes on past
        // it, or the call's delay slot would run again in the next function.
        {"a start in the delay slot of a call does not end the function",
         {kLi, kLi, kLi, jal(T + 32), kNop, kLi, kJrRa, kNop, kJrRa, kNop},
         {T + 16},
         at({{0, 32}, {16, 32}, {32, 40}})},
        {"a start in the delay slot of a branch does not end the function",
         {kLi, bnez_v0(T + 4, T + 16), kLi, kNop, kJrRa, kNop},
         {T + 8},
         at({{0, 24}, {8, 24}})},
    };
    for (const Case& c : cases) check(c);
}

TEST(DiscoverFunctions, PrologueScan) {
    const Case cases[] = {
        // Accepted without a trial: the walk of T+8 stops at the invalid word.
        {"frame allocation after a return's delay slot", {kJrRa, kNop, addiu_sp(-24), kBad}, {}, at({{0, 8}, {8, 16}})},
        // The invalid word at T+8 keeps the after-return scan out of these.
        {"frame allocation after padding",
         {kJrRa, kNop, kBad, kNop, addiu_sp(-8), kJrRa, kNop},
         {},
         at({{0, 8}, {16, 28}})},
        {"frame release (positive) is no prologue",
         {kJrRa, kNop, kBad, kNop, addiu_sp(24), kJrRa, kNop},
         {},
         at({{0, 8}})},
        {"no plausible neighbour", {kJrRa, kNop, kBad, addiu_sp(-24), kJrRa, kNop}, {}, at({{0, 8}})},
        {"the first text word is a boundary", {addiu_sp(-16), kJrRa, kNop, kNop, kNop}, {}, at({{0, 12}}), T + 0x100},
        {"neighbouring candidates are all accepted before any is traced",
         // T+12 and T+16 both sit two words after a jr ra; tracing T+12 at once
         // would have covered T+16.
         {kLi, kJrRa, kJrRa, addiu_sp(-8), addiu_sp(-8), kJrRa, kNop},
         {},
         at({{0, 12}, {12, 16}, {16, 28}})},
    };
    for (const Case& c : cases) check(c);
}

// Entry at T returns at once; the only pointer to the candidate at T+20 sits at
// T+12. The 0 word after it gives the candidate its neighbour; the invalid word
// before it keeps the after-return scan (which looks past zero words) away
// from the pointer and the candidate.
std::vector<uint32_t> with_pointer(const std::vector<uint32_t>& candidate) {
    std::vector<uint32_t> w = {kJrRa, kNop, kBad, T + 20, kNop};
    w.insert(w.end(), candidate.begin(), candidate.end());
    return w;
}

TEST(DiscoverFunctions, CodePointerScanAndTrialTrace) {
    std::vector<uint32_t> long_run(0x4000 - 1, kLi);
    std::vector<uint32_t> fits = long_run;
    fits.insert(fits.end(), {kJrRa, kNop});
    std::vector<uint32_t> too_long = long_run;
    too_long.insert(too_long.end(), {kLi, kJrRa, kNop});
    const uint32_t c = T + 20;
    const Case cases[] = {
        {"a pointed-at function that returns", with_pointer({kLi, kJrRa, kNop}), {}, at({{0, 8}, {20, 32}})},
        {"returns on one path, an invalid word on another",
         with_pointer({bnez_v0(c, c + 16), kNop, kJrRa, kNop, kBad}),
         {},
         at({{0, 8}})},
        {"returns on one path, runs off the text on another",
         with_pointer({bnez_v0(c, c + 16), kNop, kJrRa, kNop, kLi}),
         {},
         at({{0, 8}})},
        {"delay slot outside the text", with_pointer({kLi, kJrRa}), {}, at({{0, 8}})},
        {"delay slot invalid", with_pointer({kLi, kJrRa, kBad}), {}, at({{0, 8}})},
        {"every path ends in a j to an address that is no start",
         with_pointer({kLi, j(T + 4), kNop, kNop}),
         {},
         at({{0, 8}})},
        {"a j to a known start ends a path as a return does",
         with_pointer({kLi, j(T), kNop, kNop}),
         {},
         at({{0, 8}, {20, 32}})},
        {"a return on one path, a j to a known start on the other",
         with_pointer({bnez_v0(c, c + 16), kNop, kJrRa, kNop, j(T), kNop}),
         {},
         at({{0, 8}, {20, 44}})},
        // The pointer to C1 (at T+24) comes first, while its tail call's target
        // C2 (at T+40) is no start yet; once C2 is found, C1 is tried again.
        {"a trial that failed for want of a known start is tried again when there are more",
         {kJrRa, kNop, kBad, T + 24, T + 40, kNop, kLi, j(T + 40), kNop, kNop, kLi, kJrRa, kNop},
         {},
         at({{0, 8}, {24, 36}, {40, 52}})},
        {"a backward branch is not followed, so the invalid word there cannot fail the trial",
         {kJrRa, kNop, kBad, T + 20, kNop, bnez_v0(c, T + 8), kNop, kJrRa, kNop},
         {},
         at({{0, 8}, {20, 36}})},
        // The candidate at T+28 follows no zero word and no return, but the
        // tail call two words before it ends the function there.
        {"a pointed-at function after a tail call to a known start",
         {kJrRa, kNop, kBad, T + 28, kBad, j(T), kLi, kLi, kJrRa, kNop},
         {},
         at({{0, 8}, {28, 40}})},
        {"after a j to an address that is no start, no plausible neighbour",
         {kJrRa, kNop, kBad, T + 28, kBad, j(T + 4), kLi, kLi, kJrRa, kNop},
         {},
         at({{0, 8}})},
        {"exactly the limit of visited addresses", with_pointer(fits), {}, at({{0, 8}, {20, 20 + 4 * 0x4001}})},
        {"one address over the limit", with_pointer(too_long), {}, at({{0, 8}})},
    };
    for (const Case& cs : cases) check(cs);
}

TEST(DiscoverFunctions, AfterReturnScan) {
    const Case cases[] = {
        {"code after a return, reached by nothing", {kJrRa, kNop, kLi, kJrRa, kNop}, {}, at({{0, 8}, {8, 20}})},
        {"one zero word of padding after the return's delay slot",
         {kJrRa, kNop, kNop, kLi, kJrRa, kNop},
         {},
         at({{0, 8}, {12, 24}})},
        {"three zero words of padding", {kJrRa, kNop, kNop, kNop, kNop, kLi, kJrRa, kNop}, {}, at({{0, 8}, {20, 32}})},
        {"four zero words are more than padding",
         {kJrRa, kNop, kNop, kNop, kNop, kNop, kLi, kJrRa, kNop},
         {},
         at({{0, 8}})},
        {"zero words after a word that is no return's delay slot",
         {kJrRa, kNop, kBad, kNop, kLi, kJrRa, kNop},
         {},
         at({{0, 8}})},
        {"code after a return that fails its trial", {kJrRa, kNop, kLi, kBad}, {}, at({{0, 8}})},
        // Unlike the pointer scans, a j to a known start proves nothing here.
        {"code after a return whose only paths end in j", {kJrRa, kNop, j(T), kNop}, {}, at({{0, 8}})},
    };
    for (const Case& c : cases) check(c);
}

// The entry at T runs `code`, its own return included; the candidate at T+0x40
// follows `neighbour`, behind invalid words that keep the after-return scan
// away from it. No word of the text points at it.
std::vector<uint32_t> with_built(std::vector<uint32_t> code,
                                 const std::vector<uint32_t>& candidate = {kLi, kJrRa, kNop},
                                 uint32_t neighbour = kNop) {
    code.resize(15, kBad);
    code.push_back(neighbour);
    code.insert(code.end(), candidate.begin(), candidate.end());
    return code;
}

TEST(DiscoverFunctions, AddressesTheCodeBuilds) {
    using namespace mw;
    const uint32_t hi = 0x8001, lo = 0x40;  // T + 0x40
    auto found = [](uint32_t entry_end) { return at({{0, entry_end}, {0x40, 0x4C}}); };
    auto alone = [](uint32_t entry_end) { return at({{0, entry_end}}); };
    const Case cases[] = {
        {"lui, then addiu of its register",
         with_built({lui(kRegA0, hi), addiu(kRegA0, kRegA0, lo), kJrRa, kNop}),
         {},
         found(16)},
        {"lui, then ori", with_built({lui(kRegA0, hi), ori(kRegA0, kRegA0, lo), kJrRa, kNop}), {}, found(16)},
        {"into another register", with_built({lui(kRegV0, hi), addiu(kRegA1, kRegV0, lo), kJrRa, kNop}), {}, found(16)},
        {"the low half in a call's delay slot, as an argument",
         with_built({lui(kRegA0, hi), kJalrV0, addiu(kRegA0, kRegA0, lo), kJrRa, kNop}),
         {},
         found(20)},
        {"eight words after the lui",
         with_built(
             {lui(kRegA0, hi), kNop, kNop, kNop, kNop, kNop, kNop, kNop, addiu(kRegA0, kRegA0, lo), kJrRa, kNop}),
         {},
         found(44)},
        {"nine words after the lui is too far",
         with_built(
             {lui(kRegA0, hi), kNop, kNop, kNop, kNop, kNop, kNop, kNop, kNop, addiu(kRegA0, kRegA0, lo), kJrRa, kNop}),
         {},
         alone(48)},
        {"the register set again in between",
         with_built({lui(kRegA0, hi), addiu(kRegA0, kRegZero, 5), addiu(kRegA0, kRegA0, lo), kJrRa, kNop}),
         {},
         alone(20)},
        {"a pair in words no walk reached",
         with_built({kJrRa, kNop, lui(kRegA0, hi), addiu(kRegA0, kRegA0, lo)}),
         {},
         alone(8)},
        {"an address that fails its trial",
         with_built({lui(kRegA0, hi), addiu(kRegA0, kRegA0, lo), kJrRa, kNop}, {kLi, kBad}),
         {},
         alone(16)},
        {"an address with no plausible neighbour",
         with_built({lui(kRegA0, hi), addiu(kRegA0, kRegA0, lo), kJrRa, kNop}, {kLi, kJrRa, kNop}, kBad),
         {},
         alone(16)},
        {"an address whose path ends in a tail call to a known start",
         with_built({lui(kRegA0, hi), addiu(kRegA0, kRegA0, lo), kJrRa, kNop}, {kLi, j(T), kNop}),
         {},
         found(16)},
    };
    for (const Case& c : cases) check(c);
}

// Only words some walk visited keep the pointer and after-return scans away;
// the prologue scan still passes over every word a walk covered.
TEST(DiscoverFunctions, ScansLookPastWordsAWalkOnlyJumpedOver) {
    const Case cases[] = {
        // Cut at the new start, the entry's jump leaves it: its target starts a function too.
        {"code after a return under a jump of the entry",
         {j(T + 0x1C), kNop, kJrRa, kNop, kLi, kJrRa, kNop, kJrRa, kNop},
         {},
         at({{0, 0x10}, {0x10, 0x1C}, {0x1C, 0x24}})},
        {"a frame allocation under a jump of the entry is still passed over",
         {j(T + 0x1C), kNop, kBad, kNop, addiu_sp(-8), kJrRa, kNop, kJrRa, kNop},
         {},
         at({{0, 0x24}})},
        // The switch could land on any word of its function's range.
        {"nothing under a jump through a register with no table",
         {j(T + 0x1C), kNop, kJrRa, kNop, kLi, kJrRa, kNop, kJrV0, kNop, kJrRa, kNop},
         {},
         at({{0, 0x2C}})},
    };
    for (const Case& c : cases) check(c);
}

TEST(DiscoverFunctions, SetjmpContinuations) {
    // Layout: T: entry calls the setjmp-style function S twice, then returns;
    // S follows at T+32. The second call's continuation is traced once though
    // every later pass meets its jal again.
    constexpr uint32_t S = T + 32;
    std::vector<uint32_t> prog = {jal(S), kNop, kLi,  jal(S), kNop, kLi,     kJrRa, kNop, kSaveRa,
                                  kNop,   kNop, kNop, kNop,   kNop, kNop,    kNop,  kNop, kNop,
                                  kNop,   kNop, kNop, kNop,   kNop, kSaveSp, kJrRa, kNop};
    {
        Case c = {"second store at S+0x3C", prog, {}, at({{0, 32}, {8, 32}, {20, 32}, {32, 104}})};
        check(c);
    }
    {
        // A start at T+24 clips the caller; the continuation at T+8 is not
        // clipped and runs past it.
        Case c = {"continuations overlap later starts",
                  prog,
                  {T + 24},
                  at({{0, 24}, {8, 32}, {20, 32}, {24, 32}, {32, 104}})};
        check(c);
    }
    {
        std::vector<uint32_t> late = prog;
        late[23] = kNop;
        late.insert(late.begin() + 24, kSaveSp);  // S+0x40
        Case c = {"second store at S+0x40", late, {}, at({{0, 32}, {32, 108}})};
        check(c);
    }
    {
        std::vector<uint32_t> other = prog;
        other[8] = mw::sw(kRegRa, 4, kRegA0);
        Case c = {"first word is not the return-address store", other, {}, at({{0, 32}, {32, 104}})};
        check(c);
    }
    {
        // The continuation at T+8 is also a start (a seed): one entry, the function's.
        Case c = {"continuation that is also a start", prog, {T + 8}, at({{0, 8}, {8, 32}, {20, 32}, {32, 104}})};
        check(c);
    }
}

TEST(DiscoverFunctions, ContinuationThatLaterBecomesAStart) {
    // The continuation after `jal S` is T+8, and a loop jumps back to it. For
    // the caller that j stays inside the function; for the continuation's own
    // walk it is a jump to its start, a tail call, which makes T+8 a start:
    // then only the function's entry stands.
    constexpr uint32_t S = T + 24;
    std::vector<uint32_t> w = {jal(S), kNop, kLi, j(T + 8), kNop, kNop, kSaveRa, kSaveSp, kJrRa, kNop};
    Case c = {"late start", w, {}, at({{0, 8}, {8, 20}, {24, 40}})};
    check(c);
}

TEST(DiscoverFunctions, TextAtTheTopOfTheAddressSpace) {
    // Targets and scans near the top must not wrap into low addresses.
    PsxExe exe = make({kNop, kJrRa, kNop, kLi, kJrRa, kNop}, 0xFFFFFFE0, 0xFFFFFFE0);
    const std::vector<Function> got = discover_functions(exe, {0xFFFFFFFC, 0x0});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].start, 0xFFFFFFE0u);
    EXPECT_EQ(got[0].end, 0xFFFFFFECu);
    EXPECT_EQ(got[1].start, 0xFFFFFFECu);
    EXPECT_EQ(got[1].end, 0xFFFFFFF8u);
}

// Random texts built from the words discovery cares about: whatever the text,
// entry and seeds, the result keeps its shape.
TEST(DiscoverFunctions, ResultShapeOnRandomTexts) {
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        const uint32_t base = (round % 5 == 0) ? 0xFFFFFF00 : T;
        const size_t n = rng() % 64;
        std::vector<uint32_t> w(n);
        auto addr = [&] { return base + 4 * uint32_t(rng() % (n + 4)) - 8 + (rng() % 8 == 0 ? 2 : 0); };
        for (size_t i = 0; i < n; ++i) {
            const uint32_t at_i = base + 4 * uint32_t(i);
            switch (rng() % 14) {
            case 0: w[i] = kJrRa; break;
            case 1: w[i] = addiu_sp(-16); break;
            case 2: w[i] = jal(addr()); break;
            case 3: w[i] = j(addr()); break;
            case 4: w[i] = bnez_v0(at_i, addr()); break;
            case 5: w[i] = bgezal_zero(at_i, addr()); break;
            case 6: w[i] = addr(); break;  // a code pointer
            case 7: w[i] = kSaveRa; break;
            case 8: w[i] = kSaveSp; break;
            case 9: w[i] = kBad; break;
            case 10: w[i] = kJrV0; break;
            case 11: w[i] = rng(); break;
            default: w[i] = kNop; break;
            }
        }
        const PsxExe exe = make(w, addr(), base);
        std::vector<uint32_t> seeds;
        for (int k = rng() % 4; k > 0; --k) seeds.push_back(addr());

        Discovery d(exe);
        d.run(seeds);
        const std::vector<Function> got = d.result();
        ASSERT_EQ(show(got), show(discover_functions(exe, seeds))) << "round " << round;
        const uint64_t end = uint64_t(base) + 4 * n;
        for (size_t i = 0; i < got.size(); ++i) {
            const Function& f = got[i];
            ASSERT_TRUE(f.start % 4 == 0 && f.start >= base && f.start < end) << round;
            ASSERT_GE(uint64_t(f.end), uint64_t(f.start) + 4) << round;
            if (i + 1 < got.size()) {
                ASSERT_LT(f.start, got[i + 1].start) << "sorted, distinct starts, round " << round;
            }
            // Continuation entries may overlap anything; a function runs past
            // a later start only where the text gives a reason: a branch or j
            // at or after it back before it, or a delay slot just before it.
            if (!d.functions.count(f.start)) continue;
            ASSERT_EQ(f.end, d.function_end(f.start)) << round;
            for (auto n = d.functions.upper_bound(f.start); n != d.functions.end() && *n < f.end; ++n) {
                bool loop = false;
                for (uint32_t pc = *n; pc < f.end; pc += 4) {
                    const Insn in = decode(exe.word_at(pc), pc);
                    loop |= (is_branch(in.op) || in.op == Op::j) && in.target >= f.start && in.target < *n;
                }
                const bool slot = has_delay_slot(decode(exe.word_at(*n - 4), *n - 4).op);
                ASSERT_TRUE(loop || slot) << std::hex << f.start << " runs past " << *n << ", round " << round;
            }
        }
        for (uint32_t s : seeds) {
            if (s % 4 == 0 && s >= base && s < end) {
                ASSERT_TRUE(d.functions.count(s)) << "seed dropped, round " << round;
            }
        }
        ASSERT_TRUE(d.queue.empty());
        for (uint32_t s : d.functions) ASSERT_TRUE(d.ends.count(s)) << "untraced start, round " << round;
    }
}

}  // namespace
