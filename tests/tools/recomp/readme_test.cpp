// The recompiler tool's commands as the README gives them, run word for word
// in a copy of a fresh checkout with its program folder built: the game's
// disc (the one thing a user brings) lies where the README's placeholder
// names it, and every command must succeed.
#include <sys/wait.h>

#include <regex>

#include "tests/common/disc_fixture.h"
#include "tests/tools/recomp/tool_util.h"

namespace {

namespace fs = std::filesystem;
using test_common::quote;

// The README's command lines for the tool, without their comments.
std::vector<std::string> readme_tool_commands() {
    std::vector<std::string> out;
    const std::regex line("^    (build/kelvarin-recomp [^#]*?)\\s*(#.*)?$");
    std::smatch m;
    for (const std::string& l :
         test_common::lines_of(test_common::read_text(std::string(KELVARIN_SOURCE_DIR) + "/README.md")))
        if (std::regex_match(l, m, line)) out.push_back(m[1]);
    return out;
}

TEST(Readme, TheToolsCommandsWorkAsWritten) {
    const std::vector<std::string> commands = readme_tool_commands();
    ASSERT_GE(commands.size(), 3u);
    bool config_form = false;
    for (const std::string& c : commands) config_form |= c.find(" recompile games/") != std::string::npos;
    EXPECT_TRUE(config_form) << "the README shows a game's configuration";

    tooltest::TempDir t;
    const fs::path root = t.path() / "checkout";
    const fs::path program = KELVARIN_PROGRAM_DIR;
    // The checkout's files the commands read, and the program folder setup.sh builds.
    fs::create_directories(root);
    fs::copy(fs::path(KELVARIN_SOURCE_DIR) / "games", root / "games", fs::copy_options::recursive);
    fs::create_directories(root / "tests/guest/hello");
    fs::copy_file(fs::path(KELVARIN_SOURCE_DIR) / "tests/guest/hello/config.toml",
                  root / "tests/guest/hello/config.toml");
    fs::create_directories(root / "build");
    fs::create_symlink(program / "kelvarin-recomp", root / "build/kelvarin-recomp");
    fs::create_symlink(KELVARIN_GUEST_DIR, root / "build/guest");
    fs::create_symlink(program / "demo", root / "build/demo");
    // The user's disc: a cue sheet over raw sectors, booting GAME_001.01.
    tooltest::write_file(t / "disc/SYSTEM.CNF", "BOOT = cdrom:\\GAME_001.01;1\r\nTCB = 4\r\n");
    fs::copy_file(std::string(KELVARIN_GUEST_DIR) + "/hello.exe", t / "disc/GAME_001.01");
    disc_test::make_iso(t / "disc", t / "disc.iso");
    fs::create_directories(root / "path/to");
    disc_test::wrap_raw(t / "disc.iso", root / "path/to/disc.bin");
    tooltest::write_file(root / "path/to/disc.cue",
                         "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    fs::create_directories(t / "home");
    // The README's --captures folders are the player's, there once the games
    // were played (a named folder that is missing is an error).
    for (const char* id : {"sr1", "orrery"})
        fs::create_directories(t.path() / "home/.local/share/Kelvarin/Kelvarin" / id / "captures");

    for (const std::string& c : commands) {
        SCOPED_TRACE(c);
        // Exported first, so that the commands' "~" is the scratch home too.
        const std::string cmd = "cd " + quote(root) + " && export HOME=" + quote(t / "home") + " && " + c + " >" +
                                quote(t / "out") + " 2>&1";
        const int raw = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << tooltest::read_file(t / "out");
    }
    // What they made: the extracted disc and the trees, where the README says.
    EXPECT_TRUE(fs::exists(root / "games/sr1/disc/GAME_001.01"));
    EXPECT_TRUE(fs::exists(root / "games/sr1/src/recomp_funcs.c"));
    EXPECT_TRUE(fs::exists(root / "build/hello-src/recomp_funcs.c"));
    EXPECT_TRUE(fs::exists(root / "games/orrery/src/recomp_funcs.c")) << "the demo disc's";
}

}  // namespace
