// The whole chain with the real zig: the self-test on a fresh data folder, and
// real launches of games on genisoimage discs: one that unpacks code at run
// time, whose first start is captured (status 75), rebuilt with the block and
// run to its end; one that reads its data file from the disc with the CD-ROM
// drive; ones whose code is reached only by tail jumps, callback tables,
// addresses the code builds, second entries of loops and tables of code
// entries, which must need no restart at all; and one that jumps into a table
// of code that nothing marks, each entry of it captured once.
#ifdef PLAYER_REAL_ZIG

#include <regex>

#include "common/fnv.h"
#include "player_fixture.h"
#include "tests/common/guest_symbols.h"

namespace {

using namespace player_test;

const std::string kGuest = std::string(KELVARIN_GUEST_DIR) + "/player_unpack.exe";
const std::string kCdGame = std::string(KELVARIN_GUEST_DIR) + "/cd_game.exe";

// Text in order: every piece found after the one before it.
::testing::AssertionResult in_order(const std::string& text, const std::vector<std::string>& pieces) {
    size_t at = 0;
    for (const std::string& p : pieces) {
        const size_t found = text.find(p, at);
        if (found == std::string::npos)
            return ::testing::AssertionFailure() << "missing in order: " << p << "\n" << text;
        at = found + p.size();
    }
    return ::testing::AssertionSuccess();
}

std::string slurp_expected(const std::string& name) {
    return read_file(std::string(KELVARIN_SOURCE_DIR) + "/tests/guest/" + name);
}

// Counts occurrences of the text, not line ends as such: the count equals a number of lines only
// because callers pass text that ends in a newline.
size_t count_lines(const std::string& text, const std::string& end) {
    size_t n = 0;
    for (size_t at = text.find(end); at != std::string::npos; at = text.find(end, at + 1)) n++;
    return n;
}

TEST(SelfTest, PassesWithTheRealCompilerOnAFreshDataFolder) {
    TempDir t;
    fs::create_directories(t / "home");
    // Options before "--self-test" do not matter and none after it is read.
    const std::string cmd = clean_env(t / "home") + "KELVARIN_DATA_DIR=" + quote(t / "data") + " " + quote(kKelvarin) +
                            " --headless --scale 2 --self-test --no-such-option disc.cue";
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        const Result r = shell(cmd, t.path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out,
                  "[kelvarin] Recompiling the game's code (first launch only)\n"
                  "[kelvarin] Recompiled 1 functions\n"
                  "[kelvarin] Compiling (this takes a few minutes, once)\n"
                  "[kelvarin] Compiled 1 of 3 parts\n"
                  "[kelvarin] Compiled 2 of 3 parts\n"
                  "[kelvarin] Compiled 3 of 3 parts\n"
                  "[kelvarin] Built " +
                      (t / "data/self-test/game.so").string() +
                      "\n"
                      "[kelvarin] self-test passed\n");
    }
    EXPECT_TRUE(fs::is_directory(t / "data/compiler-cache")) << "the compiler's cache goes to the data folder";
    EXPECT_TRUE(fs::exists(t / "data/self-test/build.key"));
    EXPECT_FALSE(fs::exists(t / "data/self-test/obj"));
}

TEST(SelfTest, AMissingDriverIsTheBuildError) {
    TempDir t;
    const Result r = shell(clean_env(t.path()) + "KELVARIN_DATA_DIR=" + quote(t / "data") +
                               " KELVARIN_CC=/no/such/cc " + quote(kKelvarin) + " --self-test",
                           t.path());
    EXPECT_EQ(r.status, 1);
    // Which of the three files has its failure reported is not fixed, so the pattern accepts each
    // name. regex_match has to cover all of the error text, so a second message from another part
    // would fail the test.
    EXPECT_TRUE(std::regex_match(r.err, std::regex("\\[kelvarin\\] self-test: compiling (recomp_funcs|recomp_code_000|"
                                                   "plugin_stub)\\.c failed:\ncannot start /no/such/cc: No such file "
                                                   "or directory\n")))
        << r.err;
    // The progress count covers parts that were tried, not parts that succeeded: it reaches 3 of 3
    // although the compiler could not be started for any of them.
    EXPECT_TRUE(in_order(r.out, {"Compiled 3 of 3 parts\n"}));
    EXPECT_EQ(r.out.find("passed"), std::string::npos);
}

// A guest program as the boot executable of a disc of its own, played headless
// through the launcher with the real zig until it ends.
struct Played {
    // The restarts are counted from the launcher's messages and the captures from the files left
    // on disk, so a test can check one against the other.
    Result r;
    size_t restarts = 0;
    size_t captures = 0;
};

// The disc of a guest program and the command line that plays it headless
// through the launcher with the real zig, on the data folder t/data.
std::string guest_command(const TempDir& t, const std::string& guest, const std::string& options = "") {
    fs::create_directories(t / "home");
    write_file(t / "root/SYSTEM.CNF", "BOOT = cdrom:\\GAME.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n");
    fs::copy_file(std::string(KELVARIN_GUEST_DIR) + "/" + guest + ".exe", t / "root/GAME.EXE",
                  fs::copy_options::overwrite_existing);
    make_iso(t / "root", t / "game.iso");
    write_file(t / "game.toml", "[game]\nname = \"" + guest + "\"\n");
    return clean_env(t / "home") + "KELVARIN_DATA_DIR=" + quote(t / "data") +
           " KELVARIN_TEST_GAME=" + quote(t / "game.toml") +
           " ZIG_GLOBAL_CACHE_DIR=" + quote(fs::path(KELVARIN_PROGRAM_DIR) / "tests/player-zig-cache") + " " +
           quote(kKelvarin) + " --headless --renderer software " + options + " game.iso";
}

Played play_guest(const TempDir& t, const std::string& guest) {
    Played p;
    p.r = shell(guest_command(t, guest), t.path());
    const std::string restart = "[kelvarin] the game unpacked new code: rebuilding and starting again\n";
    for (size_t at = p.r.out.find(restart); at != std::string::npos; at = p.r.out.find(restart, at + 1)) p.restarts++;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(t / "data/test/captures", ec)) p.captures += e.is_regular_file();
    return p;
}

// Code in the executable that no walk from the entry point reaches: functions
// reached by tail jumps, through tables, by addresses the code builds
// (callbacks and interrupt handlers, one of which ends in a tail jump to a BIOS
// stub), loops entered in their middle and tables of code entries entered
// through a register. All of it is in the plugin from the first build.
TEST(RealLaunch, CodeInTheExecutableNeedsNoRestart) {
    for (const char* guest : {"tail_jumps", "callbacks", "code_entries"}) {
        SCOPED_TRACE(guest);
        TempDir t;
        const Played p = play_guest(t, guest);
        ASSERT_EQ(p.r.status, 0) << p.r.err << p.r.out;
        EXPECT_EQ(p.restarts, 0u) << p.r.out;
        EXPECT_EQ(p.captures, 0u);
        EXPECT_EQ(p.r.err, "");
        std::string expected = slurp_expected(std::string("discovery/") + guest + ".expected");
        expected = expected.substr(0, expected.find("[host]"));
        EXPECT_TRUE(
            in_order(p.r.out, {"[kelvarin] Built ", expected, "[kelvarin] game code returned (v0 = 00000000)\n"}));
    }
}

TEST(RealLaunch, EntriesOfATableOfCodeAreCapturedOnceEachAndThenRun) {
    TempDir t;
    const Played p = play_guest(t, "rt_code_table");
    ASSERT_EQ(p.r.status, 0) << p.r.err << p.r.out;
    // The address of the table comes from the symbols of the ELF file of the same program, so the
    // test still holds when a change to the guest moves the table.
    const auto syms = guest_symbols(std::string(KELVARIN_GUEST_DIR) + "/rt_code_table.elf");
    const uint32_t stubs = syms.at("value_stubs").addr;
    auto captured = [&](uint32_t index) {
        char line[64];
        // Entries are 16 bytes apart: entry 5 lies at stubs + 0x50 and entry 63 at stubs + 0x3F0.
        // The line needs 47 characters with its end, so 64 are enough.
        std::snprintf(line, sizeof line, "[kelvarin] captured new game code at %08X\n", stubs + 16 * index);
        return std::string(line);
    };
    // The three stubs the program enters, one start each, then the whole run.
    EXPECT_EQ(p.restarts, 3u) << p.r.out;
    EXPECT_EQ(p.captures, 3u);
    const std::string before = "t1 return 0000002A\n";
    // Each start begins the program again and gets one entry further. The first stops at entry 5,
    // the second runs 5 and stops at 63, the third runs 63, then 5 again without a new capture,
    // and stops at 17. The fourth prints the whole expected text.
    EXPECT_TRUE(in_order(p.r.out, {before, captured(5), before + "stub 5 0000040B\n", captured(63),
                                   "stub 63 000005A1\nstub 5 again 0000040B\n", captured(17),
                                   slurp_expected("runtime/rt_code_table.expected"),
                                   "[kelvarin] game code returned (v0 = 00000000)\n"}));
    // The return through t1 goes back to its caller in every start.
    EXPECT_EQ(count_lines(p.r.err, "treated as a return\n"), 4u) << p.r.err;
    EXPECT_EQ(p.r.err.find("no recompiled function"), std::string::npos) << p.r.err;
}

TEST(RealLaunch, UnpackedCodeIsCapturedRebuiltAndRun) {
    TempDir t;
    fs::create_directories(t / "home");
    write_file(t / "root/SYSTEM.CNF", "BOOT = cdrom:\\UNPACK.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n");
    fs::copy_file(kGuest, t / "root/UNPACK.EXE");
    make_iso(t / "root", t / "game.iso");
    const std::string wrap = "python3 " + quote(std::string(KELVARIN_SOURCE_DIR) + "/tests/common/wrap_raw.py") + " " +
                             quote(t / "game.iso") + " " + quote(t / "game.bin");
    ASSERT_EQ(std::system(wrap.c_str()), 0);
    write_file(t / "game.cue", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    write_file(t / "unpack.toml", "[game]\nname = \"Unpack\"\n");

    // The compiler's cache is shared with later runs of this test; the data
    // folder is new.
    const std::string cmd = clean_env(t / "home") + "KELVARIN_DATA_DIR=" + quote(t / "data") +
                            " KELVARIN_TEST_GAME=" + quote(t / "unpack.toml") + " ZIG_GLOBAL_CACHE_DIR=" +
                            quote(fs::path(KELVARIN_PROGRAM_DIR) / "tests/player-zig-cache") + " " + quote(kKelvarin) +
                            " --headless --renderer software game.cue";
    Result r = shell(cmd, t.path());
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_TRUE(in_order(r.out, {
                                    "[kelvarin] test disc (UNPACK.EXE)\n",
                                    "[kelvarin] Recompiling the game's code (first launch only)\n",
                                    " functions\n",
                                    "[kelvarin] Built " + (t / "data/test/game.so").string() + "\n",
                                    "unpacked\n[kelvarin] captured new game code at 80100000\n",
                                    "[kelvarin] the game unpacked new code: rebuilding and starting again\n",
                                    "[kelvarin] Rebuilding for the code the game unpacked: recompiling\n",
                                    " and 1 in 1 unpacked code blocks\n",
                                    "[kelvarin] Rebuilding for the code the game unpacked: compiling\n",
                                    "[kelvarin] Built ",
                                    "unpacked\ntimes five 55\n",
                                    "[kelvarin] game code returned (v0 = 00000000)\n",
                                }));
    EXPECT_EQ(r.out.find("times five"), r.out.rfind("times five")) << "the game ran to its end once";
    // Each stage of the first launch is told once; the second build says what it is.
    for (const char* stage : {"[kelvarin] Recompiling the game's code (first launch only)\n",
                              "[kelvarin] Compiling (this takes a few minutes, once)\n"})
        EXPECT_EQ(count_lines(r.out, stage), 1u) << stage;
    size_t captures = 0;
    for (const auto& e : fs::directory_iterator(t / "data/test/captures")) captures += e.is_regular_file();
    EXPECT_EQ(captures, 1u);
    bool block_tree = false;
    for (const auto& e : fs::directory_iterator(t / "data/test/src"))
        block_tree |= e.is_directory() && e.path().filename().string().rfind("ovl_", 0) == 0;
    EXPECT_TRUE(block_tree);

    // The next start from the remembered disc finds the plugin up to date and
    // plays at once.
    const std::string again = clean_env(t / "home") + "KELVARIN_DATA_DIR=" + quote(t / "data") +
                              " KELVARIN_TEST_GAME=" + quote(t / "unpack.toml") + " " + quote(kKelvarin) +
                              " --headless --renderer software";
    fs::create_directories(t / "elsewhere");
    r = shell(again, t / "elsewhere");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("Recompiling"), std::string::npos) << r.out;
    EXPECT_TRUE(in_order(r.out, {"[kelvarin] test disc (UNPACK.EXE)\n", "unpacked\ntimes five 55\n"}));
}

TEST(RealLaunch, GameReadsItsDataFileFromTheDiscWithTheDrive) {
    TempDir t;
    fs::create_directories(t / "home");
    write_file(t / "root/SYSTEM.CNF", "BOOT = cdrom:\\CDGAME.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n");
    fs::copy_file(kCdGame, t / "root/CDGAME.EXE");
    // Five sectors and a piece of a sixth, different bytes in each.
    std::vector<uint8_t> data(5 * 2048 + 700);
    uint32_t x = 12345;
    // A fixed seed gives the same 10940 bytes in every run. The product wraps modulo 2^32, which
    // is defined for unsigned values, and bits 16 to 23 are taken: from 12345 the first x is
    // 3554416254, or D3DC167E, which gives the byte DC.
    for (uint8_t& b : data) b = uint8_t((x = x * 1103515245u + 12345u) >> 16);
    write_file(t / "root/GAME.DAT", data);
    make_iso(t / "root", t / "game.iso");
    const std::string wrap = "python3 " + quote(std::string(KELVARIN_SOURCE_DIR) + "/tests/common/wrap_raw.py") + " " +
                             quote(t / "game.iso") + " " + quote(t / "game.bin");
    ASSERT_EQ(std::system(wrap.c_str()), 0);
    write_file(t / "game.cue", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    write_file(t / "cdgame.toml", "[game]\nname = \"CD game\"\n");

    const std::string cmd = clean_env(t / "home") + "KELVARIN_DATA_DIR=" + quote(t / "data") +
                            " KELVARIN_TEST_GAME=" + quote(t / "cdgame.toml") + " ZIG_GLOBAL_CACHE_DIR=" +
                            quote(fs::path(KELVARIN_PROGRAM_DIR) / "tests/player-zig-cache") + " " + quote(kKelvarin) +
                            " --headless --renderer software game.cue";
    const Result r = shell(cmd, t.path());
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(r.err, "");
    char line[96];
    // The expected line is computed from the bytes written to the disc, and the game has to arrive
    // at it from the bytes it read. A swapped sector, a lost 700-byte tail or padding counted as
    // data would change the size or the checksum.
    std::snprintf(line, sizeof line, "GAME.DAT: %zu bytes, checksum %08X\n", data.size(),
                  fnv1a32(kFnv32Basis, data.data(), data.size()));
    EXPECT_TRUE(in_order(r.out, {
                                    "[kelvarin] test disc (CDGAME.EXE)\n",
                                    "[kelvarin] Built " + (t / "data/test/game.so").string() + "\n",
                                    "[kelvarin] loading CDGAME.EXE from the disc image\n",
                                    line,
                                    "[kelvarin] game code returned (v0 = 00000000)\n",
                                }));
}

// Two launchers started at once on a fresh data folder share one build: both
// play the game to its end, and it is recompiled and built once.
TEST(RealLaunch, TwoLaunchersAtOnceOnAFreshDataFolderBothPlay) {
    TempDir t;
    const std::string cmd = guest_command(t, "tail_jumps", "--memcard1 none --memcard2 none");
    const Result both = shell(
        "(" + cmd + " >a.out 2>a.err; echo $? >a.status) & (" + cmd + " >b.out 2>b.err; echo $? >b.status) & wait",
        t.path());
    ASSERT_EQ(both.status, 0);
    std::string expected = slurp_expected("discovery/tail_jumps.expected");
    expected = expected.substr(0, expected.find("[host]"));
    std::string outs;
    for (const char* run : {"a", "b"}) {
        SCOPED_TRACE(run);
        const std::string out = read_file(t / (std::string(run) + ".out"));
        EXPECT_EQ(read_file(t / (std::string(run) + ".status")), "0\n") << read_file(t / (std::string(run) + ".err"));
        EXPECT_EQ(read_file(t / (std::string(run) + ".err")), "");
        EXPECT_TRUE(in_order(out, {expected, "[kelvarin] game code returned (v0 = 00000000)\n"}));
        outs += out;
    }
    EXPECT_EQ(count_lines(outs, "[kelvarin] Recompiling the game's code (first launch only)\n"), 1u) << outs;
    EXPECT_EQ(count_lines(outs, "[kelvarin] Built "), 1u) << outs;
}

// The game unpacked code but its capture cannot be written: the message says
// where and why, not that the game's configuration lacks an entry.
TEST(RealLaunch, ACaptureThatCannotBeWrittenSaysWhereAndWhy) {
    struct Case {
        const char* what;
        const char* why;
    };
    const Case cases[] = {{"captures is a file", "Not a directory"}, {"a full disk", "No space left on device"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir t;
        const fs::path captures = t / "data/test/captures";
        std::string cmd = guest_command(t, "player_unpack", "--memcard1 none --memcard2 none");
        if (std::string(c.what) == "captures is a file") {
            write_file(captures, "not a folder\n");
        } else {
            fs::create_directories(captures);
            // One page: less than the page of code the capture holds with its header.
            cmd = test_common::on_small_disk_command(captures, 4096, cmd);
            if (cmd.empty()) GTEST_SKIP() << "no mount namespace for a small disk on this machine";
        }
        const Result r = shell(cmd, t.path());
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_TRUE(std::regex_search(
            r.err, std::regex("\\[kelvarin\\] the game unpacked new code at 80100000, but it could not be captured: "
                              "cannot write " +
                              captures.string() + "/ovl_80100000_[0-9A-F]{8}\\.bin: " + c.why + "\n")))
            << r.err;
        EXPECT_EQ(r.err.find("no recompiled function"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("rebuilding and starting again"), std::string::npos) << r.out;
    }
}

}  // namespace

#endif
