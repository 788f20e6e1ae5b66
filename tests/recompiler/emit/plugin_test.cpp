// Generated trees built by the real zig against the program folder's SDK and
// run: every start is found, block lookups follow the code in memory, skipped
// functions log, and loops pay for their iterations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recompiler/analysis.h"
#include "recompiler/emit.h"
#include "tests/recompiler/emit/harness.h"
#include "tests/recompiler/mips_words.h"

#ifdef KELVARIN_EMIT_ZIG

namespace {

namespace fs = std::filesystem;
using namespace mw;

// Each test writes a small MIPS program as words, turns it into C with emit_c, compiles that into
// plugin.so and loads it inside in_child. The child works through harness::m(), the shared state
// that holds the plugin, the console's RAM, the logs, the faults and the loop counters. Findings
// are gathered in the out string instead of being asserted in the child, and the parent compares
// the whole string once it has checked for an exit status of 0. Emit, build, load and lookup must
// come in that order, since each uses what the step before produced. B is the text address of the
// executables; one overlay is loaded there as well.
constexpr uint32_t B = 0x80010000;

// Bytes go in low end first, so the word 0x12345678 is stored as 78 56 34 12. text_size is set
// again after the loop to keep it equal to the number of bytes, which lets a program grow over
// many calls.
void append(PsxExe& exe, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words)
        for (int b = 0; b < 4; ++b) exe.text.push_back(uint8_t(w >> (8 * b)));
    exe.text_size = uint32_t(exe.text.size());
}

// The names are relative to dir, and sub is joined to them as plain text, so a non-empty sub must
// end in a slash.
std::vector<std::string> sources_of(const fs::path& dir, const std::string& sub = "") {
    std::vector<std::string> s = {sub + "recomp_funcs.c"};
    // The number of code files is found by probing for 0, 1, 2 and so on, and the first gap ends
    // the list. Two fixed zeros and one digit make the three-digit name, which fits k up to 9.
    for (size_t k = 0; fs::exists(dir / sub / ("recomp_code_00" + std::to_string(k) + ".c")); ++k)
        s.push_back(sub + "recomp_code_00" + std::to_string(k) + ".c");
    return s;
}

// The console's RAM, cleared.
void console_ram() { std::fill(harness::m().ram.begin(), harness::m().ram.end(), 0); }

void poke(uint32_t a, uint32_t w) { harness::put(a, 4, w); }

// Added to the output so that a fault raised during a run breaks the exact comparison in the
// parent, even when the computed values are right.
std::string faults() {
    std::string s;
    for (const std::string& f : harness::m().faults) s += "fault: " + f + "\n";
    return s;
}

TEST(GeneratedPlugin, EveryStartOfTwoHundredOneFunctionsIsFound) {
    // 201 functions returning their index in r2: two code files. Built file by
    // file as the plugin build does, and as the single unit of recomp_all.c.
    PsxExe exe = text(B, {});
    std::vector<Function> fns;
    for (uint32_t i = 0; i < 201; ++i) {
        // The addiu sits in the delay slot of jr, so it still runs before the return takes effect.
        // Function i covers 8 bytes: function 7 starts at 0x80010038 and returns 7.
        append(exe, {jr(kRegRa), addiu(kRegV0, kRegZero, int(i))});
        fns.push_back({B + 8 * i, B + 8 * i + 8});
    }
    // Not the first function, so a plugin that simply reported the text address as its entry would
    // be noticed.
    exe.entry_pc = B + 8 * 7;
    for (bool one_unit : {false, true}) {
        const fs::path dir = harness::work_dir(one_unit ? "plugin_201_all" : "plugin_201");
        std::string err;
        ASSERT_TRUE(emit_c(exe, fns, dir.string(), EmitOptions{}, err)) << err;
        const std::vector<std::string> srcs = one_unit ? std::vector<std::string>{"recomp_all.c"} : sources_of(dir);
        // Three sources are recomp_funcs.c and two code files; another count means the functions
        // were split differently.
        ASSERT_EQ(srcs.size(), one_unit ? 1u : 3u);
        ASSERT_TRUE(harness::build_plugin(dir, srcs, err)) << err;
        const harness::Outcome o = harness::in_child([&](std::string& out) {
            std::string e;
            if (!harness::load(dir / "plugin.so", e)) {
                out = "load: " + e;
                return;
            }
            GamePlugin& p = harness::m().plugin;
            if (p.entry_pc != B + 8 * 7) out += "entry " + hex(p.entry_pc) + "\n";
            for (uint32_t i = 0; i < 201; ++i) {
                RecompFunc f = p.lookup(B + 8 * i);
                // A fresh zeroed context for each call, so no result can be left over from the
                // function before.
                CPUContext ctx{};
                if (!f) {
                    out += "no function at " + hex(B + 8 * i) + "\n";
                    continue;
                }
                f(&ctx);
                if (ctx.r[kRegV0] != i) out += hex(B + 8 * i) + " gave " + std::to_string(ctx.r[kRegV0]) + "\n";
                // The delay slot of a function is inside its range but is not a start, so the
                // lookup must give null there.
                if (p.lookup(B + 8 * i + 4)) out += "a function at " + hex(B + 8 * i + 4) + "\n";
            }
            // Addresses outside the table: zero, one function below the first, the first address
            // past the last (B + 1608 = 0x80010648) and the highest, unaligned value.
            for (uint32_t a : {0u, B - 8, B + 8 * 201, 0xFFFFFFFFu})
                if (p.lookup(a)) out += "a function at " + hex(a) + "\n";
        });
        EXPECT_TRUE(o.exited && o.status == 0) << harness::describe(o);
        EXPECT_EQ(o.output, "") << (one_unit ? "recomp_all.c" : "separate files");
    }
}

TEST(GeneratedPlugin, BlockLookupsFollowTheCodeInMemory) {
    const fs::path dir = harness::work_dir("plugin_blocks");
    std::string err;
    // The executable: r2 = 1 at B; B + 8 is skipped.
    PsxExe exe = text(B, {jr(kRegRa), addiu(kRegV0, kRegZero, 1), jr(kRegRa), addiu(kRegV0, kRegZero, 2)});
    EmitOptions opt;
    // The skipped function still has an entry in the lookup. Calling it logs its address and
    // leaves r2 at 0, where its real code would have given 2.
    opt.skip = {B + 8};
    // These names must equal the prefixes the blocks are emitted with below; that is how the
    // executable's lookup reaches the lookups of the blocks.
    opt.extra_lookups = {"ovl_0000000A", "ovl_0000000B", "ovl_0000000C", "ovl_0000000D"};
    ASSERT_TRUE(emit_c(exe, {{B, B + 8}, {B + 8, B + 16}}, dir.string(), opt, err)) << err;

    // Two overlays loaded at one address, one over the executable's own code,
    // and one of 100 bytes whose hash covers only the first 64.
    struct Block {
        const char* name;
        uint32_t base;
        std::vector<uint32_t> words;
    };
    // The function returns 13 from its first two words. The 23 words after them are not executed
    // and serve to bring the block to 25 words, or 100 bytes.
    std::vector<uint32_t> long_words = {jr(kRegRa), addiu(kRegV0, kRegZero, 0xD)};
    for (uint32_t i = 2; i < 25; ++i) long_words.push_back(0x24000000u + i);  // addiu r0: no effect
    const Block blocks[] = {
        {"ovl_0000000A", 0x80100000, {jr(kRegRa), addiu(kRegV0, kRegZero, 0xA)}},
        {"ovl_0000000B", 0x80100000, {jr(kRegRa), addiu(kRegV0, kRegZero, 0xB)}},
        {"ovl_0000000C", B, {jr(kRegRa), addiu(kRegV0, kRegZero, 0xC)}},
        {"ovl_0000000D", 0x80200000, long_words},
    };
    std::vector<std::string> srcs = sources_of(dir);
    for (const Block& b : blocks) {
        PsxExe be = text(b.base, {});
        for (uint32_t w : b.words) append(be, {w});
        EmitOptions bo;
        bo.prefix = b.name;
        // Each block is emitted as one function over its whole length, into a folder named after
        // its prefix so that the equal file names do not collide.
        ASSERT_TRUE(emit_c(be, {{b.base, b.base + uint32_t(4 * b.words.size())}}, (dir / b.name).string(), bo, err))
            << err;
        for (const std::string& s : sources_of(dir, std::string(b.name) + "/")) srcs.push_back(s);
    }
    ASSERT_TRUE(harness::build_plugin(dir, srcs, err)) << err;

    const harness::Outcome o = harness::in_child([&](std::string& out) {
        std::string e;
        if (!harness::load(dir / "plugin.so", e)) {
            out = "load: " + e;
            return;
        }
        console_ram();
        // Gives r2 as decimal text, or "none" for a null lookup. As the context starts at zero,
        // "0" means that the function ran without setting r2.
        auto answer = [&](uint32_t a) -> std::string {
            RecompFunc f = harness::m().plugin.lookup(a);
            if (!f) return "none";
            CPUContext ctx{};
            f(&ctx);
            return std::to_string(ctx.r[kRegV0]);
        };
        auto load_words = [&](uint32_t base, const std::vector<uint32_t>& words) {
            for (size_t i = 0; i < words.size(); ++i) poke(base + 4 * uint32_t(i), words[i]);
        };
        // With RAM cleared no block's code is present, so the address has no function although two
        // blocks were built for it.
        out += "empty " + answer(0x80100000) + "\n";
        load_words(0x80100000, blocks[0].words);
        out += "A " + answer(0x80100000) + "\n";
        // Overlay B replaces A in place. They differ in the second word alone, and that must be
        // enough to change the answer from 10 to 11.
        load_words(0x80100000, blocks[1].words);
        out += "B " + answer(0x80100000) + "\n";
        out += "B+4 " + answer(0x80100004) + "\n";
        // RAM at B now holds block C exactly, yet the answer stays 1: for an address of the
        // executable its own function wins over a matching block.
        load_words(B, blocks[2].words);
        out += "exe " + answer(B) + "\n";
        load_words(0x80200000, long_words);
        out += "D " + answer(0x80200000) + "\n";
        // Offset 80 is word 20, past the hashed 64 bytes, so the block still matches. Offset 60,
        // poked next, is the last word inside them, and the block is no longer found.
        poke(0x80200000 + 80, 0x12345678);
        out += "D past 64 " + answer(0x80200000) + "\n";
        poke(0x80200000 + 60, 0x12345678);
        out += "D within 64 " + answer(0x80200000) + "\n";
        out += "skipped " + answer(B + 8) + "\n";
        for (const std::string& l : harness::m().logs) out += "log: " + l + "\n";
        out += faults();
    });
    EXPECT_TRUE(o.exited && o.status == 0) << harness::describe(o);
    EXPECT_EQ(o.output,
              "empty none\n"
              "A 10\n"
              "B 11\n"
              "B+4 none\n"
              "exe 1\n"
              "D 13\n"
              "D past 64 13\n"
              "D within 64 none\n"
              "skipped 0\n"
              "log: skipped function 80010008 called\n");
}

TEST(GeneratedPlugin, OverlappingFunctionsOfABlockAreEachFoundAndLoop) {
    // A captured block whose loop begins at its first instruction and is
    // entered at its second too: discovery gives two functions that share the
    // loop, and the block's lookup answers for both while the code is there.
    constexpr uint32_t base = 0x80100000;
    // The loop adds r4 to r5, lowers r4 and branches back while it is above zero. The final addu
    // is in the delay slot of jr and copies the sum to r2.
    const std::vector<uint32_t> words = {
        addu(kRegA1, kRegA1, kRegA0),  addiu(kRegA0, kRegA0, -1), bgtz(kRegA0, base + 8, base), nop, jr(kRegRa),
        addu(kRegV0, kRegA1, kRegZero)};
    PsxExe be = text(base, {});
    for (uint32_t w : words) append(be, {w});
    be.entry_pc = base;
    // Both starts are passed in, and both functions end at base + 24. The second one's range
    // leaves out base, the target of its own backward branch.
    const std::vector<Function> fns = discover_functions(be, {base, base + 4});
    ASSERT_EQ(fns.size(), 2u);
    EXPECT_EQ(fns[0].start, base);
    EXPECT_EQ(fns[0].end, base + 24);
    EXPECT_EQ(fns[1].start, base + 4);
    EXPECT_EQ(fns[1].end, base + 24);

    const fs::path dir = harness::work_dir("plugin_overlap");
    std::string err;
    EmitOptions opt;
    // The name ties the block's lookup to the executable, which is just a bare return here.
    opt.extra_lookups = {"ovl_0000000E"};
    ASSERT_TRUE(emit_c(text(B, {jr(kRegRa), nop}), {{B, B + 8}}, dir.string(), opt, err)) << err;
    EmitOptions bo;
    bo.prefix = "ovl_0000000E";
    ASSERT_TRUE(emit_c(be, fns, (dir / "ovl_0000000E").string(), bo, err)) << err;
    std::vector<std::string> srcs = sources_of(dir);
    for (const std::string& x : sources_of(dir, "ovl_0000000E/")) srcs.push_back(x);
    ASSERT_TRUE(harness::build_plugin(dir, srcs, err)) << err;

    const harness::Outcome o = harness::in_child([&](std::string& out) {
        std::string e;
        if (!harness::load(dir / "plugin.so", e)) {
            out = "load: " + e;
            return;
        }
        console_ram();
        for (size_t i = 0; i < words.size(); ++i) poke(base + 4 * uint32_t(i), words[i]);
        auto run = [&](uint32_t at, uint32_t n, uint32_t acc) -> std::string {
            RecompFunc f = harness::m().plugin.lookup(at);
            if (!f) return "none";
            CPUContext ctx{};
            ctx.r[kRegA0] = n;
            ctx.r[kRegA1] = acc;
            f(&ctx);
            return std::to_string(ctx.r[kRegV0]);
        };
        // Entering at the second word skips the first addition: 1000 is lowered to 999 before
        // anything is added, so the sum is 7 + 499500 = 499507. From the start, the sum
        // 500000500000 wraps to 1784293664 in 32 bits.
        out += "start " + run(base, 1000000, 0) + ", second entry " + run(base + 4, 1000, 7) + "\n";
        // The changed word belongs to both functions, so neither may be found afterwards, and the
        // two runs that follow end at the null lookup.
        poke(base + 16, addu(kRegZero, kRegZero, kRegZero));  // other code where the loop's return was
        out += "changed: start " + run(base, 3, 0) + ", second entry " + run(base + 4, 3, 0) + "\n";
        out += faults();
    });
    EXPECT_TRUE(o.exited && o.status == 0) << harness::describe(o);
    // 1 + ... + 1000000 modulo 2^32; 7 + 999 + ... + 1.
    EXPECT_EQ(o.output, "start 1784293664, second entry 499507\nchanged: start none, second entry none\n");
}

TEST(GeneratedPlugin, TakenBackwardBranchesPayForTheirLoop) {
    // Two instructions and the delay slot, taken n - 1 times for n in r4: a
    // charge of 3 each, with a safe point at every full step of 100.
    const fs::path dir = harness::work_dir("plugin_loop");
    const PsxExe exe = text(
        B, {addiu(kRegA0, kRegA0, -1), bne(kRegA0, kRegZero, B + 4, B), addiu(kRegV0, kRegV0, 1), jr(kRegRa), nop});
    std::string err;
    ASSERT_TRUE(emit_c(exe, {{B, B + 20}}, dir.string(), EmitOptions{}, err)) << err;
    ASSERT_TRUE(harness::build_plugin(dir, sources_of(dir), err)) << err;
    const harness::Outcome o = harness::in_child([&](std::string& out) {
        std::string e;
        if (!harness::load(dir / "plugin.so", e)) {
            out = "load: " + e;
            return;
        }
        // Must be set before the call, as the generated loop is charged against it while it runs.
        harness::m().loop_step = 100;
        CPUContext ctx{};
        ctx.r[kRegA0] = 1000;
        harness::m().plugin.lookup(B)(&ctx);
        // The delay slot also runs when the branch is not taken, hence 1000 iterations for 999
        // charges. The 97 left shows that the remainder is carried over: 34 charges make 102, and
        // 2 must stay in the count. Clearing it at each safe point would also give 29 of them, but
        // with 39 left.
        out += std::to_string(ctx.r[kRegV0]) + " iterations, " + std::to_string(harness::m().safe_points) +
               " safe points, " + std::to_string(harness::m().loop_cycles) + " left\n";
    });
    EXPECT_TRUE(o.exited && o.status == 0) << harness::describe(o);
    EXPECT_EQ(o.output, "1000 iterations, 29 safe points, 97 left\n");  // 999 * 3 = 2997
}

}  // namespace

#endif
