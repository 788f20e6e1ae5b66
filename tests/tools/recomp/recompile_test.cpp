// The recompile driver: the executable and every captured block into one tree,
// the lookup chain between them, and the clean-up of blocks no longer wanted.
#include "recompiler/recompile.h"

#include "tests/tools/recomp/tool_util.h"

namespace {

namespace fs = std::filesystem;
using tooltest::read_file;
using tooltest::TempDir;
using tooltest::write_file;

constexpr uint32_t kJrRa = 0x03E00008;

std::vector<uint8_t> words(const std::vector<uint32_t>& w) {
    std::vector<uint8_t> b;
    for (uint32_t v : w)
        for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
    return b;
}

PsxExe tiny_exe() {
    PsxExe exe;
    exe.entry_pc = exe.text_addr = 0x80010000;
    exe.gp = 0x80018000;
    exe.text = words({kJrRa, 0});
    exe.text_size = uint32_t(exe.text.size());
    return exe;
}

// Two functions; the second follows two zero words, so no scan of discovery
// finds it: only a seed does.
CodeBlock two_function_block(uint32_t base) {
    return CodeBlock{base, words({kJrRa, 0, 0, 0, kJrRa, 0x24020001}), {base}};
}

struct Outcome {
    bool ok;
    RecompileResult result;
    std::string err;
};

Outcome recompile(const std::vector<CodeBlock>& blocks, const std::string& out,
              const std::vector<uint32_t>& entries = {}) {
    Outcome r;
    r.result.functions = r.result.blocks = r.result.block_functions = 99;
    r.ok = recompile_program(tiny_exe(), entries, {}, blocks, out, r.result, r.err);
    return r;
}

TEST(Recompile, BlocksGetFoldersAndTheExecutableAsksTheirLookupsInOrder) {
    TempDir t;
    const CodeBlock a = two_function_block(0x80100000);
    CodeBlock b = two_function_block(0x80100000);
    b.bytes[20] = 2;  // same base, other code: a block of its own
    const Outcome r = recompile({a, b}, t / "out", {0x80100010, 0x80200000});
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_EQ(r.result.functions, 1u);
    EXPECT_EQ(r.result.blocks, 2u);
    // The configured entry inside the blocks seeds both of them.
    EXPECT_EQ(r.result.block_functions, 4u);

    const std::string na = block_name(a), nb = block_name(b);
    ASSERT_NE(na, nb);
    const std::string funcs = read_file(t / "out/recomp_funcs.c");
    const size_t da = funcs.find("RecompFunc " + na + "_lookup(uint32_t addr);");
    const size_t db = funcs.find("RecompFunc " + nb + "_lookup(uint32_t addr);");
    ASSERT_NE(da, std::string::npos) << funcs;
    ASSERT_NE(db, std::string::npos) << funcs;
    EXPECT_LT(da, db);
    for (const std::string& n : {na, nb}) {
        const std::string block_funcs = read_file(t / ("out/" + n + "/recomp_funcs.c"));
        EXPECT_NE(block_funcs.find("RecompFunc " + n + "_lookup(uint32_t addr) {"), std::string::npos);
        EXPECT_NE(block_funcs.find(n + "_f_80100010"), std::string::npos) << block_funcs;
    }
}

TEST(Recompile, WithoutASeedTheHiddenFunctionStaysOut) {
    TempDir t;
    const Outcome r = recompile({two_function_block(0x80100000)}, t / "out");
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_EQ(r.result.block_functions, 1u);
}

TEST(Recompile, StaleBlockFoldersGoAndNothingElse) {
    TempDir t;
    const CodeBlock keep = two_function_block(0x80100000);
    const std::string out = t / "out";
    write_file(out + "/ovl_DEADBEEF/recomp_funcs.c", "old");
    write_file(out + "/ovl_DEADBEEF/deeper/x.c", "old");
    write_file(out + "/ovl_x", "a file, not a block folder");
    write_file(out + "/other/keep.c", "not ours");
    write_file(out + "/" + block_name(keep) + "/recomp_code_001.c", "stale code file");
    // A link to a folder counts as a block folder, but only the link goes.
    write_file(t / "elsewhere/precious.txt", "keep me");
    fs::create_directory_symlink(t / "elsewhere", out + "/ovl_LINKED");

    const Outcome r = recompile({keep}, out);
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_FALSE(fs::exists(out + "/ovl_DEADBEEF"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(out + "/ovl_LINKED")));
    EXPECT_EQ(read_file(t / "elsewhere/precious.txt"), "keep me");
    EXPECT_TRUE(fs::is_regular_file(out + "/ovl_x"));
    EXPECT_TRUE(fs::exists(out + "/other/keep.c"));
    EXPECT_TRUE(fs::exists(out + "/" + block_name(keep) + "/recomp_funcs.c"));
    EXPECT_FALSE(fs::exists(out + "/" + block_name(keep) + "/recomp_code_001.c"));

    // With no blocks at all, every block folder goes.
    const Outcome none = recompile({}, out);
    ASSERT_TRUE(none.ok) << none.err;
    EXPECT_EQ(none.result.blocks, 0u);
    EXPECT_FALSE(fs::exists(out + "/" + block_name(keep)));
    EXPECT_TRUE(fs::exists(out + "/recomp_funcs.c"));
}

TEST(Recompile, BlocksWithOneNameAreAnError) {
    TempDir t;
    // Seeds 4 apart that differ only in bit 2: first bytes 0 and 4 bring both
    // hashes to one state, and the rest of the bytes are equal.
    CodeBlock a = two_function_block(0x80100000), b = two_function_block(0x80100004);
    a.bytes[0] = 0x00;
    b.bytes[0] = 0x04;
    ASSERT_EQ(block_name(a), block_name(b));
    const Outcome r = recompile({a, b}, t / "out");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.err, "captured code blocks at 80100000 and 80100004 have the same name " + block_name(a));
    EXPECT_FALSE(fs::exists(t / "out"));
}

// Blocks handed in by a caller that did not read them from captures: a block
// needs its code and a target to start discovery from.
TEST(Recompile, ABlockWithoutCodeOrTargetIsRefused) {
    TempDir t;
    CodeBlock no_target = two_function_block(0x80100000), no_code = two_function_block(0x80100000);
    no_target.targets.clear();
    no_code.bytes.clear();
    for (const CodeBlock& b : {no_target, no_code}) {
        const Outcome r = recompile({b}, t / "out");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.err, "captured code block at 80100000 has no code or no target");
        EXPECT_FALSE(fs::exists(t / "out"));
    }
}

TEST(Recompile, AnEmissionFailureStopsBeforeTheCleanUp) {
    TempDir t;
    const CodeBlock block = two_function_block(0x80100000);
    const std::string out = t / "out";
    write_file(out + "/ovl_OLD/recomp_funcs.c", "old");
    // The block's folder cannot be made: a file stands in its place.
    write_file(out + "/" + block_name(block), "in the way");
    const Outcome r = recompile({block}, out);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.err.rfind("cannot create " + out + "/" + block_name(block) + ": ", 0), 0u) << r.err;
    EXPECT_EQ(r.result.functions, 1u);
    EXPECT_EQ(r.result.blocks, 0u);
    EXPECT_TRUE(fs::exists(out + "/ovl_OLD/recomp_funcs.c"));

    // The executable's own folder.
    write_file(t / "file", "x");
    const Outcome top = recompile({}, t / "file");
    EXPECT_FALSE(top.ok);
    EXPECT_EQ(top.err.rfind("cannot create " + (t / "file") + ": ", 0), 0u) << top.err;
    EXPECT_EQ(top.result.functions, 0u);
}

}  // namespace
