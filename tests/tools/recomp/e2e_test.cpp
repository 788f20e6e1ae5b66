// The whole road of a game that loads code at run time: a disc made with
// genisoimage is extracted by the tool, a real run under the runtime captures
// the code the game copied into RAM, the tool recompiles the executable from a
// configuration with code patches and an entry inside the captured block, zig
// builds the tree against the SDK, and the plugin then runs the game to its end.
#ifdef KELVARIN_TOOL_E2E

#include <sys/wait.h>

#include <cstdio>
#include <regex>

#include "tests/common/disc_fixture.h"
#include "tests/common/guest_symbols.h"

namespace {

namespace fs = std::filesystem;
using disc_test::quote;

const fs::path kProgramDir = KELVARIN_PROGRAM_DIR;
const std::string kGuest = std::string(KELVARIN_GUEST_DIR) + "/tool_overlay";

struct Result {
    int status;
    std::string out;
    std::string err;
};

Result shell(const std::string& cmd, const fs::path& cwd) {
    const fs::path out = cwd / ".out", err = cwd / ".err";
    const std::string full = "cd " + quote(cwd) + " && (" + cmd + ") >" + quote(out) + " 2>" + quote(err);
    const int raw = std::system(full.c_str());
    const std::vector<uint8_t> o = disc_test::read_file(out), e = disc_test::read_file(err);
    fs::remove(out);
    fs::remove(err);
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, std::string(o.begin(), o.end()), std::string(e.begin(), e.end())};
}

std::string symbol(const std::string& name) {
    const auto syms = guest_symbols(kGuest + ".elf");
    const auto s = syms.find(name);
    if (s == syms.end()) return "";
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", s->second.addr);
    return text;
}

// The plugin build's compile and link lines: every generated file on its own,
// plus the SDK's stub.
int build_plugin(const fs::path& tree, const fs::path& so, const fs::path& work) {
    const std::string zig = quote(kProgramDir / "compiler/zig");
    const std::string sdk = (kProgramDir / "sdk").string();
    const std::string env = "ZIG_GLOBAL_CACHE_DIR=" + quote(kProgramDir / "zig-cache") +
                            " ZIG_LOCAL_CACHE_DIR=" + quote(kProgramDir / "zig-cache") + " ";
    const std::string flags = " cc -c -O2 -w -fwrapv -fno-strict-aliasing -DKELVARIN_PLUGIN=1 -fPIC -I" +
                              quote(sdk + "/include") + " -I" + quote(tree) + " ";
    std::vector<fs::path> parts;
    for (const auto& e : fs::recursive_directory_iterator(tree)) {
        const std::string n = e.path().filename().string();
        if (n == "recomp_funcs.c" || n.rfind("recomp_code_", 0) == 0) parts.push_back(e.path());
    }
    std::sort(parts.begin(), parts.end());
    parts.push_back(sdk + "/plugin_stub.c");
    std::string objects;
    for (size_t i = 0; i < parts.size(); i++) {
        const fs::path obj = work / ("part" + std::to_string(i) + ".o");
        const std::string cmd = env + zig + flags + quote(parts[i]) + " -o " + quote(obj);
        if (int st = std::system(cmd.c_str()); st != 0) return st;
        objects += " " + quote(obj);
    }
    // The tree also compiles as one unit.
    const std::string all = env + zig + flags + quote(tree / "recomp_all.c") + " -o " + quote(work / "all.o");
    if (int st = std::system(all.c_str()); st != 0) return st;
    return std::system((env + zig + " cc -shared" + objects + " -o " + quote(so)).c_str());
}

size_t files_in(const fs::path& dir) {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir)) n += e.is_regular_file();
    return n;
}

TEST(ToolEndToEnd, CapturedCodeAndPatchesRunAfterTheRecompile) {
    disc_test::TempDir t;
    const std::string tool = quote(kProgramDir / "kelvarin-recomp");

    // The disc: SYSTEM.CNF names the game in a folder; a raw image behind a cue sheet.
    disc_test::write_file(t / "src/SYSTEM.CNF", std::string("BOOT = cdrom:\\GAME\\MAIN.EXE;1\r\nTCB = 4\r\n"));
    fs::create_directories(t / "src/GAME");
    fs::copy_file(kGuest + ".exe", t / "src/GAME/MAIN.EXE");
    disc_test::make_iso(t / "src", t / "game.iso");
    disc_test::wrap_raw(t / "game.iso", t / "game.bin");
    disc_test::write_file(t / "game.cue",
                          std::string("FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"));

    Result r = shell(tool + " extract game.cue disc", t.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Extracted 2 files to disc\nBoot executable: GAME/MAIN.EXE\n");
    EXPECT_EQ(disc_test::run("diff -r " + quote(t / "src") + " " + quote(t / "disc")), 0);

    // A real run of the unpatched game: the call into the copied code is
    // captured and the game process ends with 75.
    fs::create_directories(t / "caps");
    r = shell(
        "KELVARIN_CAPTURE_DIR=caps " + quote(TEST_HOST) + " --cache " + quote(t / "host-cache") + " disc/GAME/MAIN.EXE",
        t.path());
    ASSERT_EQ(r.status, 75) << r.err;
    EXPECT_EQ(r.out, "patched value 1\n[kelvarin] captured new game code at 80100000\n");
    ASSERT_EQ(files_in(t / "caps"), 1u);

    const std::string patch_site = symbol("patch_site");
    ASSERT_FALSE(patch_site.empty());
    disc_test::write_file(t / "game.toml",
                          "# the overlay test game\n"
                          "[game]\n"
                          "name = \"Overlay\"\n"
                          "extracted_dir = \"disc\"\n"
                          "[output]\n"
                          "dir = \"gen\"\n"
                          "[functions]\n"
                          "entries = [\n"
                          "  0x80100024,  # only a configured entry finds the overlay's second function\n"
                          "]\n"
                          "[patches]\n"
                          "code = [" +
                              patch_site + ", 0x24020002]  # li v0, 2\n");
    r = shell(tool + " recompile game.toml --captures caps", t.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(std::regex_match(r.out, std::regex("Applied 1 code patches\n"
                                                   "Recompiled disc/GAME/MAIN\\.EXE: [0-9]+ functions, entry "
                                                   "80010000 -> gen\n"
                                                   "Recompiled 1 captured code blocks: 2 functions\n")))
        << r.out;

    fs::create_directories(t / "obj");
    ASSERT_EQ(build_plugin(t / "gen", t / "game.so", t / "obj"), 0);

    // The rebuilt game runs to its end: the patch took, both overlay functions
    // run recompiled, and nothing new is captured.
    r = shell("KELVARIN_CAPTURE_DIR=caps " + quote(TEST_HOST) + " --plugin ./game.so disc/GAME/MAIN.EXE", t.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "patched value 2\nsum 55\ntriple 21\n[host] returned v0=00000000\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(files_in(t / "caps"), 1u);
}

}  // namespace

#endif
