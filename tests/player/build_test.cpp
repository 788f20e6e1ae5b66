// The plugin build driven directly, with the stand-in compiler recording every
// command line: the key decides when to build, the compile and link lines and
// their order, the worker threads, and what survives a failure.
#include <sched.h>

#include <mutex>
#include <regex>

#include "player/build_game.h"
#include "player_fixture.h"

namespace {

using namespace player_test;

// Functions of jr ra; nop one after another: enough of them to make several
// source parts of 200 functions.
std::vector<uint32_t> many_functions(size_t n) {
    std::vector<uint32_t> words;
    // Each function is two words, so 450 of them are 900 words and fill three parts of at most 200
    // functions. With recomp_funcs.c and the stub that makes the five parts some tests count on.
    for (size_t i = 0; i < n; i++) {
        words.push_back(0x03E00008u);          // jr ra
        words.push_back(0x24020000u + i % 7);  // li v0, i % 7 (its delay slot)
    }
    return words;
}

class PluginBuild : public ::testing::Test {
public:
    void SetUp() override {
        write_file(t / "sdk/include/psx_runtime.h", "/* runtime */\n");
        write_file(t / "sdk/plugin_stub.c", "/* stub */\n");
        req.exe = make_exe(many_functions(450));
        req.config_text = "[game]\nname = \"Test\"\n";
        req.out_dir = (t / "build/game").string();
        req.compiler = kFakeCc;
        req.sdk_dir = (t / "sdk").string();
        req.capture_dir = (t / "captures").string();
        setenv("FAKE_CC_LOG", log().c_str(), 1);
        for (const char* v :
             {"FAKE_CC_FAIL", "FAKE_CC_KILL", "FAKE_CC_QUIET_FAIL", "FAKE_CC_NO_LINK_OUTPUT", "FAKE_CC_SLEEP"})
            unsetenv(v);
        // The link "writes" the stand-in plugin, which a fresh build must load
        // before it counts.
        setenv("FAKE_PLUGIN", FAKE_PLUGIN, 1);
    }
    // Runs even when an ASSERT has left the test body early, so a planted failure does not reach
    // the next test.
    void TearDown() override {
        for (const char* v : {"FAKE_CC_LOG", "FAKE_CC_FAIL", "FAKE_CC_KILL", "FAKE_CC_QUIET_FAIL",
                              "FAKE_CC_NO_LINK_OUTPUT", "FAKE_CC_SLEEP", "FAKE_PLUGIN"})
            unsetenv(v);
    }

    std::string log() const { return (t / "cc.log").string(); }
    fs::path out() const { return req.out_dir; }

    // One build with the progress messages collected; the compiler log starts
    // afresh.
    bool build(std::string& error, int workers = 16) {
        // Removing a log that does not exist is no error, so the first build passes here too.
        // After the build, a missing log means that no compiler was started.
        fs::remove(log());
        messages.clear();
        plugin.clear();
        // The callback takes the lock so that worker threads may report at the same time. The
        // tests read messages without it, which is fine only because they do so after the build
        // has returned.
        return build_game_plugin_with_workers(req, workers, plugin, error, [this](const std::string& m) {
            std::lock_guard<std::mutex> hold(lock);
            messages.push_back(m);
        });
    }
    // The EXPECT shows the build's error text but does not stop the test; callers wrap the
    // returned value in ASSERT_TRUE for that.
    bool build_ok(int workers = 16) {
        std::string error;
        const bool ok = build(error, workers);
        EXPECT_TRUE(ok) << error;
        return ok;
    }

    TempDir t;
    BuildRequest req;
    std::string plugin;
    std::vector<std::string> messages;
    std::mutex lock;
};

// Finds the sources by position, in the order of the log: a compile line has -c right after the
// driver and ends in source, -o, object. A link also ends in -o and its output, so the second word
// tells them apart. Lines of a driver that gets cc first have -c one place later and are not found
// here.
std::vector<std::string> compiles(const CcLog& log) {
    std::vector<std::string> sources;
    for (const auto& c : log.commands)
        if (c.size() > 2 && c[c.size() - 2] == "-o" && c[1] == "-c") sources.push_back(c[c.size() - 3]);
    return sources;
}

TEST_F(PluginBuild, FullBuildRunsTheCompileAndLinkLinesAndStoresTheKey) {
    ASSERT_TRUE(build_ok());
    const fs::path src = out() / "src", obj = out() / "obj";
    EXPECT_EQ(plugin, (out() / "game.so").string());

    // Progress: recompile, count, one "Compiled" line per part in increasing
    // order, then the plugin.
    ASSERT_GE(messages.size(), 5u);
    EXPECT_EQ(messages[0], "Recompiling the game's code (first launch only)");
    EXPECT_TRUE(std::regex_match(messages[1], std::regex("Recompiled [0-9]+ functions"))) << messages[1];
    EXPECT_EQ(messages[2], "Compiling (this takes a few minutes, once)");
    // Four messages are not about a single part: the first three and the last. The size check
    // above keeps this unsigned subtraction from wrapping.
    const size_t parts = messages.size() - 4;
    // The number is a running count and not the index of a part, so it must rise by one each time
    // even though 16 workers can finish their parts in any order.
    for (size_t i = 0; i < parts; i++)
        EXPECT_EQ(messages[3 + i], "Compiled " + std::to_string(i + 1) + " of " + std::to_string(parts) + " parts");
    EXPECT_EQ(messages.back(), "Built " + (out() / "game.so").string());

    // Every generated part (sorted by path) and the SDK stub last, each on its
    // own command line; then one link of all objects in part order.
    std::vector<std::string> expected_sources;
    for (const auto& e : fs::recursive_directory_iterator(src)) {
        const std::string n = e.path().filename().string();
        if (n == "recomp_funcs.c" || n.rfind("recomp_code_", 0) == 0) expected_sources.push_back(e.path().string());
    }
    // Directory iteration has no fixed order, so the paths are sorted to get the part numbers. The
    // stub is added after the sort because it is last by rule, not by name.
    std::sort(expected_sources.begin(), expected_sources.end());
    ASSERT_GE(expected_sources.size(), 4u) << "the test needs several parts";
    expected_sources.push_back((t / "sdk/plugin_stub.c").string());
    ASSERT_EQ(expected_sources.size(), parts);

    const CcLog cc = read_cc_log(log());
    // One command for each part and one link, which must be the last line of the log; the compiles
    // before it may stand in any order.
    ASSERT_EQ(cc.commands.size(), parts + 1);
    std::vector<std::vector<std::string>> compile_lines(cc.commands.begin(), cc.commands.end() - 1);
    // Both lists are sorted by their last word, the object's path, since workers log in no fixed
    // order. As text part10.o comes before part2.o, which does no harm here because both sides are
    // sorted alike.
    std::sort(compile_lines.begin(), compile_lines.end(),
              [](const auto& a, const auto& b) { return a.back() < b.back(); });
    std::vector<std::string> objects;
    for (size_t i = 0; i < parts; i++) objects.push_back((obj / ("part" + std::to_string(i) + ".o")).string());
    std::vector<std::vector<std::string>> expected_lines;
    for (size_t i = 0; i < parts; i++) {
        expected_lines.push_back({kFakeCc, "-c", "-O2", "-w", "-fwrapv", "-fno-strict-aliasing", "-DKELVARIN_PLUGIN=1",
                                  "-fPIC", "-I" + (t / "sdk/include").string(), "-I" + src.string(),
                                  expected_sources[i], "-o", objects[i]});
    }
    std::sort(expected_lines.begin(), expected_lines.end(),
              [](const auto& a, const auto& b) { return a.back() < b.back(); });
    EXPECT_EQ(compile_lines, expected_lines);
    // The link line is compared unsorted: its objects must stand in the order of the part numbers,
    // whichever compile ended first.
    std::vector<std::string> link = {kFakeCc, "-shared"};
    link.insert(link.end(), objects.begin(), objects.end());
    link.push_back("-o");
    link.push_back((out() / "building-game.so").string());
    EXPECT_EQ(cc.commands.back(), link);

    // The plugin in place, the key text, the tree kept, the objects gone.
    EXPECT_EQ(read_file(out() / "game.so"), read_file(FAKE_PLUGIN));
    EXPECT_FALSE(fs::exists(out() / "building-game.so"));
    // The number is lower-case hexadecimal without leading zeros, and the line feed belongs to the
    // key.
    EXPECT_TRUE(std::regex_match(read_file(out() / "build.key"), std::regex("kelvarin-plugin-2 [1-9a-f][0-9a-f]*\n")))
        << read_file(out() / "build.key");
    EXPECT_TRUE(fs::exists(src / "recomp.h"));
    EXPECT_FALSE(fs::exists(obj));
}

TEST_F(PluginBuild, AnUpToDatePluginCostsNoCompilerRunAndNoMessage) {
    ASSERT_TRUE(build_ok());
    const std::string key = read_file(out() / "build.key");
    ASSERT_TRUE(build_ok());
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(fs::exists(log()));
    // build() clears the path first, so this value was set by the skipped build and is not left
    // over from the one before.
    EXPECT_EQ(plugin, (out() / "game.so").string());
    EXPECT_EQ(read_file(out() / "build.key"), key);
    std::string text, error;
    // The key worked out from the request alone must equal the stored file byte for byte, line
    // feed included.
    ASSERT_TRUE(build_game_key_text(req, text, error)) << error;
    EXPECT_EQ(text, key);
}

// Each case changes one thing and expects one full build, then a skipped one. The changes to files
// and request are not undone: every case starts from the state the case before it left up to date.
TEST_F(PluginBuild, EveryInputOfThePluginForcesAFullBuild) {
    struct Case {
        const char* what;
        std::function<void(PluginBuild&)> change;
    };
    const Case cases[] = {
        {"no game.so", [](PluginBuild& b) { fs::remove(b.out() / "game.so"); }},
        {"key one character off",
         [](PluginBuild& b) {
             std::string k = read_file(b.out() / "build.key");
             // The last character is the line feed, so size - 2 is the last digit. It becomes 0,
             // or 1 if it was 0 already, and so always differs: a key ending in 3f now ends in 30.
             k[k.size() - 2] = k[k.size() - 2] == '0' ? '1' : '0';
             write_file(b.out() / "build.key", k);
         }},
        {"key without its line feed",
         [](PluginBuild& b) {
             std::string k = read_file(b.out() / "build.key");
             k.pop_back();
             write_file(b.out() / "build.key", k);
         }},
        {"rebuild asked for", [](PluginBuild& b) { b.req.rebuild = true; }},
        {"configuration text", [](PluginBuild& b) { b.req.config_text += "# note\n"; }},
        {"executable", [](PluginBuild& b) { b.req.exe.push_back(0); }},
        {"SDK header", [](PluginBuild& b) { write_file(b.t / "sdk/include/psx_runtime.h", "/* runtime 2 */\n"); }},
        {"SDK stub", [](PluginBuild& b) { write_file(b.t / "sdk/plugin_stub.c", "/* stub 2 */\n"); }},
        {"new SDK file", [](PluginBuild& b) { write_file(b.t / "sdk/include/extra.h", "\n"); }},
    };
    ASSERT_TRUE(build_ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change(*this);
        ASSERT_TRUE(build_ok());
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages[0], "Recompiling the game's code (first launch only)");
        EXPECT_EQ(read_cc_log(log()).links(), 1u);
        // The flag forces a build whatever the key says, so it must be off again before the check
        // that nothing is done.
        req.rebuild = false;
        // And the next build with nothing changed is skipped again.
        ASSERT_TRUE(build_ok());
        EXPECT_TRUE(messages.empty());
    }
}

// "build.key" is read whole: a folder of that name must not end the launcher;
// it is no stored key, so the plugin is built (and the folder left alone).
TEST_F(PluginBuild, AFolderNamedBuildKeyIsNoKey) {
    ASSERT_TRUE(build_ok());
    fs::remove(out() / "build.key");
    // The inner folder keeps build.key from being empty, since fs::remove would delete an empty
    // folder as readily as a file.
    fs::create_directories(out() / "build.key/inside");
    // The key cannot be stored while the folder has its name, so the second round finds no key
    // either and must build again.
    for (int round = 0; round < 2; round++) {
        ASSERT_TRUE(build_ok());
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back(), "Built " + (out() / "game.so").string());
        EXPECT_EQ(read_cc_log(log()).links(), 1u);
        EXPECT_TRUE(fs::is_directory(out() / "build.key/inside"));
    }
}

// The key is written beside its place and renamed: one that cannot be put in
// place is said, the plugin still counts as built, and no half-written key is
// left behind.
TEST_F(PluginBuild, AKeyThatCannotBeWrittenIsSaidAndLeavesNothing) {
    fs::create_directories(out() / "build.key/inside");
    ASSERT_TRUE(build_ok());
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages.back(), "Built " + (out() / "game.so").string());
    // The warning comes just before the closing message, and its reason is the system's own text
    // for the failed rename.
    EXPECT_EQ(messages[messages.size() - 2], "cannot write " + (out() / "build.key").string() +
                                                 ": Is a directory; the next start builds the game plugin again");
    // The dot at the end of the searched text matters: it matches temporary names such as
    // build.key.x but not the folder build.key itself.
    for (const fs::directory_entry& e : fs::directory_iterator(out()))
        EXPECT_EQ(e.path().filename().string().find("build.key."), std::string::npos) << e.path();
}

TEST_F(PluginBuild, ANewCaptureRebuildsWithItsBlockCounted) {
    ASSERT_TRUE(build_ok());
    // The count of the executable's own functions. It has to stay the same below, where the
    // capture's count is only added behind it.
    const std::string before = messages[1];
    // Two functions at 0x80100000: jr ra; nop and, after a return, another.
    write_file(t / "captures/ovl_80100000.bin",
               make_capture(0x80100000u, 0x80100000u, {0x03E00008u, 0, 0x03E00008u, 0x24020001u}));
    ASSERT_TRUE(build_ok());
    ASSERT_GE(messages.size(), 2u);
    // Either count is accepted, because the second function is reached by no call and follows only
    // from its place after a return.
    EXPECT_TRUE(std::regex_match(messages[1], std::regex(before + " and [12] in 1 unpacked code blocks")))
        << messages[1];
    bool block_part = false;
    for (const std::string& s : compiles(read_cc_log(log()))) block_part |= s.find("/ovl_") != std::string::npos;
    EXPECT_TRUE(block_part) << "the block's own files are compiled too";

    // A damaged capture would fail every start: it is set aside, said once,
    // and the plugin stays the one of the good captures.
    const fs::path broken = t / "captures/ovl_80200000.bin";
    write_file(broken, std::string(19, 'x'));
    ASSERT_TRUE(build_ok());
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0], broken.string() + " is not a captured code block; set aside as ovl_80200000.bin.damaged");
    // The damaged file was moved away and does not enter the key, so the stored key still fits and
    // nothing is linked.
    EXPECT_EQ(read_cc_log(log()).links(), 0u) << "the key is that of the good captures";
    EXPECT_FALSE(fs::exists(broken));
    EXPECT_EQ(read_file(broken.string() + ".damaged"), std::string(19, 'x'));
    ASSERT_TRUE(build_ok());
    EXPECT_TRUE(messages.empty()) << messages[0];
}

// The choice goes by the whole file name, without regard to case or an .exe ending; zigzag shows
// that a matching beginning is not enough.
TEST_F(PluginBuild, TheDriverNamedZigGetsCcFirst) {
    struct Case {
        const char* name;
        bool cc;
    };
    const Case cases[] = {{"zig", true}, {"zig.exe", true}, {"ZIG", true}, {"gcc", false}, {"zigzag", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path link = t / "bin" / c.name;
        fs::create_directories(link.parent_path());
        fs::create_symlink(kFakeCc, link);
        req.compiler = link.string();
        req.rebuild = true;
        ASSERT_TRUE(build_ok());
        const CcLog cc = read_cc_log(log());
        ASSERT_FALSE(cc.commands.empty());
        for (const auto& cmd : cc.commands) {
            ASSERT_GE(cmd.size(), 2u);
            EXPECT_EQ(cmd[0], link.string());
            // Compares two truth values, so it also fails when a driver of another name is given
            // cc.
            EXPECT_EQ(cmd[1] == "cc", c.cc);
            if (c.cc) {
                EXPECT_TRUE(cmd[2] == "-c" || cmd[2] == "-shared");
            }
        }
        fs::remove(link);
    }
}

TEST_F(PluginBuild, AFailedPartStillCompilesTheRestAndKeepsTheOldPlugin) {
    ASSERT_TRUE(build_ok());
    const std::string old_key = read_file(out() / "build.key");
    // Recognisable text in place of the plugin, so that any replacement shows. The changed
    // configuration below is what makes the key differ and starts a build.
    write_file(out() / "game.so", "old plugin");
    req.config_text += "# changed\n";
    setenv("FAKE_CC_FAIL", "recomp_code_001.c", 1);
    std::string error;
    EXPECT_FALSE(build(error));
    EXPECT_EQ(error, "compiling recomp_code_001.c failed:\nrecomp_code_001.c:1: error: a planted failure");
    const CcLog cc = read_cc_log(log());
    // Counted from the log, so the failed part is among them: its compiler was started too.
    const size_t parts = compiles(cc).size();
    EXPECT_EQ(cc.links(), 0u);
    // The count reaches the total although one part failed, and with no link there is no "Built"
    // message after it.
    EXPECT_EQ(messages.back(), "Compiled " + std::to_string(parts) + " of " + std::to_string(parts) + " parts");
    size_t counted = 0;
    for (const auto& m : messages) counted += m.rfind("Compiled ", 0) == 0;
    EXPECT_EQ(counted, parts);
    EXPECT_EQ(read_file(out() / "game.so"), "old plugin");
    EXPECT_EQ(read_file(out() / "build.key"), old_key);
    EXPECT_TRUE(fs::exists(out() / "obj")) << "the objects stay after a failed compile";
}

TEST_F(PluginBuild, ADriverKilledByASignalIsAFailureNamingIt) {
    setenv("FAKE_CC_KILL", "plugin_stub.c", 1);
    std::string error;
    EXPECT_FALSE(build(error));
    // A killed driver has no exit status to report, so the error names the signal instead. No
    // build came before this one, so neither plugin nor key may exist afterwards.
    EXPECT_EQ(error, "compiling plugin_stub.c failed:\n" + kFakeCc + " was killed by signal 9 (Killed)");
    EXPECT_FALSE(fs::exists(out() / "game.so"));
    EXPECT_FALSE(fs::exists(out() / "build.key"));
}

// A compiler that fails without a word: the error still says what happened.
TEST_F(PluginBuild, ASilentFailureGivesTheExitStatus) {
    struct Case {
        const char* part;
        std::string error;
    };
    const Case cases[] = {
        {"recomp_funcs.c",
         "compiling recomp_funcs.c failed:\n" + kFakeCc + " wrote nothing and ended with exit status 3"},
        {"link", "linking the game failed:\n" + kFakeCc + " wrote nothing and ended with exit status 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        // Overwrites the value of the case before, so only one step fails at a time: first a
        // compile, then the link after all compiles have passed.
        setenv("FAKE_CC_QUIET_FAIL", c.part, 1);
        std::string error;
        EXPECT_FALSE(build(error));
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(fs::exists(out() / "game.so"));
    }
}

TEST_F(PluginBuild, ALinkThatWritesNothingDoesNotReplaceThePlugin) {
    ASSERT_TRUE(build_ok());
    const std::string old_key = read_file(out() / "build.key");
    write_file(out() / "game.so", "old plugin");
    // Even a leftover of an interrupted build does not pass for the output.
    write_file(out() / "building-game.so", "stale");
    setenv("FAKE_CC_NO_LINK_OUTPUT", "1", 1);
    // Nothing in the request has changed and the stored key still fits, so without this flag the
    // build would be skipped and never reach the link.
    req.rebuild = true;
    std::string error;
    EXPECT_FALSE(build(error));
    EXPECT_EQ(error, "linking the game failed:\nthe linker wrote no " + (out() / "building-game.so").string());
    EXPECT_EQ(read_file(out() / "game.so"), "old plugin");
    EXPECT_EQ(read_file(out() / "build.key"), old_key);
}

TEST_F(PluginBuild, AMissingDriverFailsEveryPartWithThePlatformsReason) {
    req.compiler = (t / "no/such/cc").string();
    std::string error;
    EXPECT_FALSE(build(error));
    // All parts fail alike and the workers run side by side, so the error may name any one of
    // them.
    EXPECT_TRUE(std::regex_match(error, std::regex("compiling (recomp_funcs|recomp_code_[0-9]+|plugin_stub)\\.c "
                                                   "failed:\ncannot start " +
                                                   req.compiler + ": No such file or directory")))
        << error;
    size_t counted = 0;
    for (const auto& m : messages) counted += m.rfind("Compiled ", 0) == 0;
    // A part whose driver could not be started is still counted: three code parts, recomp_funcs.c
    // and the stub make five.
    EXPECT_GE(counted, 5u);
    EXPECT_FALSE(fs::exists(out() / "game.so"));
}

TEST_F(PluginBuild, ABadExecutableOrPatchIsTheReadersError) {
    req.exe.resize(100);
    std::string error;
    EXPECT_FALSE(build(error));
    EXPECT_EQ(error, "file is smaller than a PS-X EXE header");
    // A good executable again, so that the error can only come from the patch, whose address is
    // not a multiple of four.
    req.exe = make_exe({0x03E00008u, 0});
    req.code_patches = {0x80010002u, 0};
    EXPECT_FALSE(build(error));
    EXPECT_EQ(error, "code patch address 80010002 is not word-aligned");
    EXPECT_FALSE(fs::exists(log())) << "no compiler run";
}

TEST(CompileWorkers, ClampedToOneToSixteen) {
    const std::pair<int, int> cases[] = {{-3, 1}, {0, 1}, {1, 1}, {8, 8}, {16, 16}, {17, 16}, {64, 16}};
    for (auto [cpus, workers] : cases) EXPECT_EQ(build_game_worker_count(cpus), workers) << cpus;
}

TEST_F(PluginBuild, WorkersFollowTheProcessorsThisProcessMayUse) {
    setenv("FAKE_CC_SLEEP", "0.5", 1);
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    // One processor: one worker, the parts in order.
    cpu_set_t one;
    CPU_ZERO(&one);
    // Takes the first processor this process is allowed to use; processor 0 may not be among them,
    // and asking for a forbidden one would fail.
    for (int c = 0; c < CPU_SETSIZE; c++) {
        if (CPU_ISSET(c, &saved)) {
            CPU_SET(c, &one);
            break;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    std::string error;
    // Calls the entry point without a worker count, unlike build(), so the number has to come from
    // the processors allowed. Threads started from here inherit the narrowed set.
    const bool ok = build_game_plugin(req, plugin, error, [](const std::string&) {});
    // Restored before any check can leave the test, or the tests after it would run on one
    // processor.
    sched_setaffinity(0, sizeof saved, &saved);
    ASSERT_TRUE(ok) << error;
    CcLog cc = read_cc_log(log());
    EXPECT_EQ(cc.max_overlap(), 1u);
    std::vector<std::string> order = compiles(cc);
    ASSERT_GE(order.size(), 5u);
    // The stub is left out of the sort and put back at the end, because its place is fixed by
    // rule. The size check above makes end() - 1 valid.
    std::vector<std::string> sorted(order.begin(), order.end() - 1);
    std::sort(sorted.begin(), sorted.end());
    sorted.push_back(order.back());
    EXPECT_EQ(order, sorted);
    EXPECT_NE(order.back().find("plugin_stub.c"), std::string::npos);

    // More workers than parts: many runs at once, never more than the parts
    // (a loaded machine may start some late, so not exactly all of them).
    req.rebuild = true;
    ASSERT_TRUE(build_ok(16));
    cc = read_cc_log(log());
    const size_t parts = compiles(cc).size();
    EXPECT_GT(cc.max_overlap(), 2u);
    EXPECT_LE(cc.max_overlap(), parts);
    // Two workers never run three compilers.
    ASSERT_TRUE(build_ok(2));
    // Exactly two: the half-second runs make both workers overlap, and a third would mean that the
    // limit was not kept.
    EXPECT_EQ(read_cc_log(log()).max_overlap(), 2u);
}

}  // namespace
