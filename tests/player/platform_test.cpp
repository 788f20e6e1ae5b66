// Child processes and the file dialog of the platform layer, run for real:
// what a child inherits, how it ends, and what the dialog program is given.
#include <fcntl.h>

#include <optional>

#include "platform/platform.h"
#include "player/build_game.h"
#include "player_fixture.h"

namespace {

using namespace player_test;

// Descriptors of this process that a child would inherit (no close-on-exec).
std::map<int, std::string> inheritable_fds() {
    std::map<int, std::string> fds;
    // A descriptor may be closed between the listing and the fcntl call. fcntl then returns -1,
    // and the flags >= 0 test drops the entry.
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(e.path().filename().string());
        const int flags = fcntl(fd, F_GETFD);
        std::error_code ec;
        // With ec passed in, a link that can't be read gives an empty target instead of throwing.
        if (flags >= 0 && !(flags & FD_CLOEXEC)) fds[fd] = fs::read_symlink(e.path(), ec).string();
    }
    return fds;
}

TEST(ChildProcess, InheritsOnlyTheNullInputTheOutputPipeAndTheCallersOwn) {
    // A second piped child alive at the same time: none of its pipe ends may
    // reach the first, or a compiler run would wait for its sibling's end.
    const char* sleeper[] = {"sleep", "1", nullptr};
    // The sleeper must still be running when find starts, so its one second has to outlast the
    // start of the second child.
    PlatformProcess* other = platform_process_start(sleeper, 1);
    ASSERT_NE(other, nullptr) << platform_error();
    std::string out;
    // find lists its own descriptors, since /proc/self is whichever process reads it. Each output
    // line is a number, a space and the link target, such as "1 pipe:[123]". The directory find
    // opens for the listing may show up too, but its target is no pipe, so the loop below skips
    // it.
    const int status =
        build_game_run({"find", "/proc/self/fd/", "-mindepth", "1", "-maxdepth", "1", "-printf", "%f %l\\n"}, out);
    platform_process_destroy(other);
    EXPECT_EQ(status, 0);
    std::map<int, std::string> fds;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t sp = line.find(' ');
        fds[std::stoi(line.substr(0, sp))] = line.substr(sp + 1);
    }
    // A missing descriptor makes operator[] insert an empty string, so it fails the comparison
    // here like a wrong target would.
    EXPECT_EQ(fds[0], "/dev/null");
    EXPECT_EQ(fds[1].rfind("pipe:", 0), 0u) << fds[1];
    const std::map<int, std::string> own = inheritable_fds();
    for (const auto& [fd, target] : fds) {
        // Above 2 no pipe but those this process itself hands down.
        if (fd <= 2 || target.rfind("pipe:", 0) != 0) continue;
        // The number alone proves nothing, because a leaked pipe could land on a number this
        // process also uses. Pipe targets carry the pipe's inode, so number and target together
        // identify the same pipe.
        auto it = own.find(fd);
        EXPECT_TRUE(it != own.end() && it->second == target) << fd << " " << target << "\n" << out;
    }
}

TEST(ChildProcess, ExitStatusesSignalsAndStartFailures) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string output;
    };
    const Case cases[] = {
        // Standard error joins the output: a compiler tells why it failed there.
        {{"sh", "-c", "echo out; echo err >&2; exit 0"}, 0, "out\nerr\n"},
        {{"/bin/sh", "-c", "printf partial; exit 3"}, 3, "partial"},
        {{"sh", "-c", "echo before; kill -SEGV $$"}, -1, "before\nsh was killed by signal 11 (Segmentation fault)"},
        {{"/no/such/program", "x"}, -1, "cannot start /no/such/program: No such file or directory"},
        {{"no-such-program-in-path"}, -1, "cannot start no-such-program-in-path: No such file or directory"},
    };
    for (const Case& c : cases) {
        // None of the expected outputs contains this text, so each run must replace the string
        // rather than append to it, even when the program can't be started.
        std::string out = "untouched";
        EXPECT_EQ(build_game_run(c.args, out), c.status) << c.args[0];
        EXPECT_EQ(out, c.output);
    }
}

TEST(ChildProcess, WaitReportsTheSignal) {
    const char* argv[] = {"sh", "-c", "kill -KILL $$", nullptr};
    PlatformProcess* p = platform_process_start(argv, 0);
    ASSERT_NE(p, nullptr);
    // Both start values differ from the expected -1 and 9, so the checks pass only if the wait
    // fills in both.
    int code = 0, sig = 0;
    EXPECT_EQ(platform_process_wait(p, &code, &sig), 0);
    EXPECT_EQ(code, -1);
    EXPECT_EQ(sig, 9);
    char text[64];
    EXPECT_STREQ(platform_signal_text(sig, text, sizeof text), "signal 9 (Killed)");
    platform_process_destroy(p);
}

TEST(Environment, AnEmptyValueCountsAsUnset) {
    setenv("KELVARIN_PLAYER_TEST_VAR", "", 1);
    EXPECT_EQ(platform_getenv("KELVARIN_PLAYER_TEST_VAR"), nullptr);
    EXPECT_EQ(platform_setenv("KELVARIN_PLAYER_TEST_VAR", "a", 0), 0);
    EXPECT_STREQ(std::getenv("KELVARIN_PLAYER_TEST_VAR"), "");  // set, so not overwritten
    EXPECT_EQ(platform_setenv("KELVARIN_PLAYER_TEST_VAR", "b", 1), 0);
    EXPECT_STREQ(platform_getenv("KELVARIN_PLAYER_TEST_VAR"), "b");
    std::string out;
    // The child shell expands the variable, not this process, and printf adds no newline, so the
    // output is exactly the value.
    EXPECT_EQ(build_game_run({"sh", "-c", "printf %s \"$KELVARIN_PLAYER_TEST_VAR\""}, out), 0);
    EXPECT_EQ(out, "b") << "children receive what was set";
    unsetenv("KELVARIN_PLAYER_TEST_VAR");
}

TEST(Folders, TheProgramFolderHoldsTheRunningExecutable) {
    char exe[4096], dir[4096];
    ASSERT_EQ(platform_executable_path(exe, sizeof exe), 0);
    ASSERT_EQ(platform_base_dir(dir, sizeof dir), 0);
    EXPECT_EQ(fs::path(exe), fs::canonical("/proc/self/exe"));
    EXPECT_EQ(std::string(dir), fs::path(exe).parent_path().string() + "/");
    // Four bytes hold three characters and the terminator, so this relies on the folder path,
    // final slash included, being longer than three characters.
    EXPECT_EQ(platform_base_dir(dir, 4), -1) << "a buffer too small is refused, not overrun";
    EXPECT_GE(platform_cpu_count(), 1);
}

// The dialog program is found in PATH; the fake one records its arguments.
class FileDialog : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(t / "bin");
        fs::create_symlink(kFakeZenity, t / "bin/zenity");
        for (const char* v : {"PATH", "DISPLAY", "WAYLAND_DISPLAY"}) {
            const char* old = std::getenv(v);
            // nullopt records a variable that was unset, which TearDown must tell apart from one
            // set to an empty string.
            saved[v] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        setenv("FAKE_ZENITY_LOG", (t / "zenity.log").c_str(), 1);
    }
    void TearDown() override {
        for (const auto& [k, v] : saved) {
            if (v)
                setenv(k.c_str(), v->c_str(), 1);
            else
                unsetenv(k.c_str());
        }
        // These would otherwise stay in the process environment and steer the fake dialog in a
        // later test.
        for (const char* v : {"FAKE_ZENITY_LOG", "FAKE_ZENITY_CHOICE", "FAKE_ZENITY_STATUS"}) unsetenv(v);
    }
    int ask(std::string& chosen) {
        // Patterns are separated by semicolons. On the command line each becomes a glob in lower
        // and upper case, so "cue" gives *.cue *.CUE, while "*" stays single.
        const PlatformFileFilter filters[] = {{"PlayStation disc images", "cue;bin;iso"}, {"All files", "*"}};
        char buf[4096] = "";
        const int r = platform_open_file_dialog(filters, 2, buf, sizeof buf);
        chosen = buf;
        return r;
    }
    TempDir t;
    std::map<std::string, std::optional<std::string>> saved;
};

TEST_F(FileDialog, ChoiceCancelAndTheTwoFilters) {
    // The scratch folder comes first so the fake wins over an installed zenity; the system folders
    // stay for the programs a script may call.
    setenv("PATH", ((t / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
    setenv("DISPLAY", ":97", 1);
    std::string chosen;
    setenv("FAKE_ZENITY_CHOICE", "/discs/My Game.cue", 1);
    setenv("FAKE_ZENITY_STATUS", "0", 1);
    EXPECT_EQ(ask(chosen), 1);
    EXPECT_EQ(chosen, "/discs/My Game.cue");
    const std::vector<std::string> args = split(read_file(t / "zenity.log"), '\n');
    // Stops the test here on a short log, since size() - 2 would wrap around for fewer than two
    // entries.
    ASSERT_GE(args.size(), 3u);
    EXPECT_EQ(args[0], "--file-selection");
    EXPECT_EQ(args[args.size() - 2], "--file-filter=PlayStation disc images | *.cue *.CUE *.bin *.BIN *.iso *.ISO");
    EXPECT_EQ(args.back(), "--file-filter=All files | *");

    unsetenv("FAKE_ZENITY_CHOICE");
    setenv("FAKE_ZENITY_STATUS", "1", 1);
    EXPECT_EQ(ask(chosen), 0) << "cancelled";
    setenv("FAKE_ZENITY_STATUS", "5", 1);
    EXPECT_EQ(ask(chosen), -1) << "the dialog program failing is not a cancel";
}

TEST_F(FileDialog, NoDisplayOrNoDialogProgramIsAnError) {
    // The fake program can be found here, which leaves the missing display as the reason for the
    // error.
    setenv("PATH", ((t / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    std::string chosen;
    EXPECT_EQ(ask(chosen), -1);
    EXPECT_STREQ(platform_error(), "there is no display to show a file dialog on");
    EXPECT_FALSE(fs::exists(t / "zenity.log")) << "nothing was started";

    setenv("DISPLAY", ":97", 1);
    // This folder is never created, and being the whole PATH it also hides an installed zenity.
    // DISPLAY is set again first, or the display error would come back instead.
    setenv("PATH", (t / "empty").c_str(), 1);
    EXPECT_EQ(ask(chosen), -1);
    EXPECT_STREQ(platform_error(), "no file dialog is available (zenity is not installed)");
}

}  // namespace
