// The launcher and the game process as a hostile or unlucky user meets them,
// through the real kelvarin with the stand-in compiler and game plugin: the
// launcher killed by every signal, two launchers at once, damaged plugins and
// captures, leftovers of a kill, FIFOs, discs under any name, output paths
// that name the user's own files, and the options the launcher refuses.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "player_fixture.h"
#include "tests/common/disc_fixture.h"

namespace {

using namespace player_test;

// Runs a shell command line in the background in cwd, its outputs into files.
// The command starts with "env", which the shell replaces itself with, so the
// process number returned is kelvarin's own.
pid_t start_in_background(const std::string& cmd, const fs::path& cwd, const fs::path& out, const fs::path& err) {
    const std::string full = "cd " + quote(cwd) + " && exec " + cmd + " </dev/null >" + quote(out) + " 2>" + quote(err);
    const pid_t test = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        test_common::end_with_test_process(test);
        execl("/bin/sh", "sh", "-c", full.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// Polls until done() holds or the time is up.
bool wait_for(const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// Ended: no such process, or one that has ended and waits for a parent to
// collect it (an orphan's new parent here may never do that).
bool process_gone(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return true;
    const size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && (stat[paren + 2] == 'Z' || stat[paren + 2] == 'X');
}

// True while another process holds the lock a game takes on its card.
bool card_locked(const fs::path& card) {
    const int fd = open(card.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return locked;
}

pid_t read_pid(const fs::path& p) {
    const std::string text = read_file(p);
    return text.empty() ? 0 : pid_t(std::stol(text));
}

// A process number that belongs to no process: one of a child already reaped.
pid_t a_dead_pid() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

class Faults : public Launcher {
protected:
    void SetUp() override {
        Launcher::SetUp();
        make_game_disc(t.path(), t / "d.iso", "MAIN.EXE", kExe);
    }
    fs::path card(int slot) const { return data() / "memcards" / ("test-card" + std::to_string(slot) + ".mcd"); }
    std::string game_pid_env() const { return " FAKE_GAME_PID=" + quote(t / "game.pid"); }
};

// ---------------------------------------------------------------------------
// Processes.

TEST_F(Faults, WhateverEndsTheLauncherEndsTheGameAndFreesItsCards) {
    ASSERT_EQ(kelvarin("--headless d.iso", test_game()).status, 0);
    for (const int sig : {SIGTERM, SIGHUP, SIGINT, SIGKILL}) {
        SCOPED_TRACE(strsignal(sig));
        fs::remove(t / "game.pid");
        const pid_t launcher = start_in_background(
            kelvarin_command("--headless d.iso", test_game() + game_pid_env(), "run"), t.path(), t / "out", t / "err");
        // The game plays, holding both cards.
        ASSERT_TRUE(
            wait_for([&] { return read_pid(t / "game.pid") > 0 && card_locked(card(1)) && card_locked(card(2)); }, 30))
            << read_file(t / "err");
        const pid_t game = read_pid(t / "game.pid");
        kill(launcher, sig);
        int status = 0;
        ASSERT_EQ(waitpid(launcher, &status, 0), launcher);
        // The launcher ends as the signal ends a program, the game with it.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status << "\n" << read_file(t / "err");
        // (The last of its threads may still be on its way out when its main
        // one has gone.)
        EXPECT_TRUE(wait_for([&] { return process_gone(game) && !card_locked(card(1)) && !card_locked(card(2)); }, 20))
            << "the game outlived its launcher, or kept its cards";
    }
    // The next start has both cards.
    const Result r = kelvarin("--headless d.iso", test_game(), "load");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("[kelvarin] memory card 1: " + card(1).string() + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[kelvarin] memory card 2: " + card(2).string() + "\n"), std::string::npos) << r.out;
}

// Another launcher holds the game's folder: this one waits and says so,
// builds nothing meanwhile, and plays once the folder is free.
TEST_F(Faults, ASecondLauncherWaitsForTheBuildInProgressAndSaysSo) {
    fs::create_directories(data() / "test");
    const int lock = open((data() / "test/build.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    const pid_t launcher =
        start_in_background(kelvarin_command("--headless d.iso", test_game()), t.path(), t / "out", t / "err");
    const std::string waiting = "[kelvarin] Another Kelvarin is building this game; waiting for it to finish\n";
    EXPECT_TRUE(wait_for([&] { return read_file(t / "out").find(waiting) != std::string::npos; }, 30))
        << read_file(t / "out");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(cc().commands.empty()) << "nothing is built while another build holds the folder";
    EXPECT_FALSE(process_gone(launcher));
    close(lock);
    int status = 0;
    ASSERT_EQ(waitpid(launcher, &status, 0), launcher);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(t / "err");
    EXPECT_EQ(count(read_file(t / "out"), waiting), 1u);
    EXPECT_EQ(cc().links(), 1u);
    EXPECT_EQ(starts().size(), 1u);
}

// The race of a fresh data folder: both launchers play, the game is built
// once, and the folder holds one whole plugin.
TEST_F(Faults, TwoLaunchersStartedAtOnceBothPlayAndBuildOnce) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        fs::remove_all(data());
        reset_logs();
        const std::string cmd = kelvarin_command("--headless d.iso", test_game() + " FAKE_CC_SLEEP=0.2");
        const pid_t a = start_in_background(cmd, t.path(), t / "a.out", t / "a.err");
        const pid_t b = start_in_background(cmd, t.path(), t / "b.out", t / "b.err");
        int sa = 0, sb = 0;
        ASSERT_EQ(waitpid(a, &sa, 0), a);
        ASSERT_EQ(waitpid(b, &sb, 0), b);
        EXPECT_TRUE(WIFEXITED(sa) && WEXITSTATUS(sa) == 0) << read_file(t / "a.err");
        EXPECT_TRUE(WIFEXITED(sb) && WEXITSTATUS(sb) == 0) << read_file(t / "b.err");
        EXPECT_EQ(read_file(t / "a.err") + read_file(t / "b.err"), "");
        const std::string outs = read_file(t / "a.out") + read_file(t / "b.out");
        EXPECT_EQ(count(outs, "[kelvarin] Built "), 1u) << outs;
        EXPECT_LE(count(outs, "waiting for it to finish"), 1u) << outs;
        EXPECT_EQ(cc().links(), 1u);
        EXPECT_EQ(starts().size(), 2u);
        EXPECT_TRUE(read_file(data() / "test/game.so") == read_file(FAKE_PLUGIN)) << "one whole plugin";
        EXPECT_FALSE(fs::exists(data() / "test/obj"));
        EXPECT_FALSE(fs::exists(data() / "test/building-game.so"));
    }
}

// The compiler's reason, which zig writes on its standard error only.
TEST_F(Faults, ACompilerThatFailsSaysWhyInTheMessage) {
    const Result r = kelvarin("--headless d.iso", test_game() + " FAKE_CC_STDERR_FAIL=plugin_stub.c");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "[kelvarin] compiling plugin_stub.c failed:\n"
              "plugin_stub.c:1:10: fatal error: 'recomp.h' file not found\n");
    EXPECT_TRUE(starts().empty());
}

// ---------------------------------------------------------------------------
// The data folder.

// An up-to-date key whose plugin cannot be loaded any more: said, built
// again once, and played.
TEST_F(Faults, ADamagedPluginIsBuiltAgainOnce) {
    const fs::path so = data() / "test/game.so";
    const std::string good = read_file(FAKE_PLUGIN);
    ASSERT_GT(good.size(), 8192u);
    struct Case {
        const char* what;
        std::function<void()> damage;
        std::string why;
    };
    const std::string load = "[kelvarin] cannot load " + so.string() + ": ";
    const Case cases[] = {
        // Into its code, which follows the first page.
        {"cut short", [&] { fs::resize_file(so, 4096 + 16); },
         "the file is cut short (a part of its code lies past its end)"},
        {"empty", [&] { fs::resize_file(so, 0); }, "the file is empty"},
        {"random bytes", [&] { write_file(so, disc_test::pattern(good.size(), 9)); }, "it is not a shared library"},
        {"a folder",
         [&] {
             fs::remove(so);
             fs::create_directories(so / "inside");
         },
         "it is a folder"},
        {"a dangling link",
         [&] {
             fs::remove(so);
             fs::create_symlink(t / "gone.so", so);
         },
         "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(kelvarin("--headless d.iso", test_game()).status, 0);
        c.damage();
        reset_logs();
        const Result r = kelvarin("--headless d.iso", test_game());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find(load + c.why + "; building the game plugin again\n"), std::string::npos) << r.out;
        EXPECT_EQ(cc().links(), 1u);
        EXPECT_EQ(starts().size(), 1u);
        EXPECT_TRUE(read_file(so) == good) << "the stand-in plugin again";
        // Once: the next start finds it up to date.
        reset_logs();
        const Result again = kelvarin("--headless d.iso", test_game());
        EXPECT_EQ(again.out, "[kelvarin] test disc (MAIN.EXE)\n");
        EXPECT_EQ(cc().links(), 0u);
    }
}

// A compiler that ends with 0 and writes something no process can load: the
// build fails, and nothing is recorded as built.
TEST_F(Faults, APluginThatDoesNotLoadIsNeverRecordedAsBuilt) {
    const std::string why = "the compiler built a game plugin that cannot be used: cannot load " +
                            (data() / "test/building-game.so").string() + ": it is not a shared library";
    Result r = kelvarin("--headless d.iso", test_game() + " FAKE_CC_GARBAGE_LINK=1");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "[kelvarin] " + why + "\n");
    EXPECT_FALSE(fs::exists(data() / "test/build.key"));
    EXPECT_FALSE(fs::exists(data() / "test/game.so"));
    EXPECT_TRUE(starts().empty());
    // A good build, then a bad one over it: the good plugin and its key stay.
    ASSERT_EQ(kelvarin("--headless d.iso", test_game()).status, 0);
    const std::string key = read_file(data() / "test/build.key");
    r = kelvarin("--rebuild --headless d.iso", test_game() + " FAKE_CC_GARBAGE_LINK=1");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(data() / "test/build.key"), key);
    EXPECT_TRUE(read_file(data() / "test/game.so") == read_file(FAKE_PLUGIN));
    reset_logs();
    r = kelvarin("--headless d.iso", test_game());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(cc().links(), 0u) << "up to date";
}

// The game runs a copy of its plugin: the file cut short under it (a rebuild
// elsewhere, a full disk) cannot pull its code away.
TEST_F(Faults, CuttingThePluginShortUnderARunningGameDoesNotKillIt) {
    const std::string beats_env = " FAKE_GAME_BEATS=" + quote(t / "beats");
    const pid_t launcher =
        start_in_background(kelvarin_command("--headless d.iso", test_game() + game_pid_env() + beats_env, "run"),
                            t.path(), t / "out", t / "err");
    ASSERT_TRUE(wait_for([&] { return read_pid(t / "game.pid") > 0 && card_locked(card(1)); }, 30))
        << read_file(t / "err");
    const pid_t game = read_pid(t / "game.pid");
    auto beats = [&] { return read_file(t / "beats").size(); };
    fs::resize_file(data() / "test/game.so", 100);
    // The game's code runs every 10 ms and counts each run: it runs on, thirty
    // times at least, however slowly this machine gets to it.
    const size_t at_cut = beats();
    EXPECT_TRUE(wait_for([&] { return beats() >= at_cut + 30 || process_gone(game); }, 30));
    EXPECT_GE(beats(), at_cut + 30) << read_file(t / "err");
    EXPECT_FALSE(process_gone(game)) << read_file(t / "err");
    EXPECT_FALSE(process_gone(launcher));
    kill(launcher, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(launcher, &status, 0), launcher);
    EXPECT_EQ(read_file(t / "err").find("killed"), std::string::npos) << read_file(t / "err");
    EXPECT_TRUE(wait_for([&] { return process_gone(game); }, 20));
}

// A damaged capture file would fail every start, "--rebuild" included: it is
// set aside, said once, and the game plays.
TEST_F(Faults, ADamagedCaptureIsSetAsideOnceAndTheGamePlays) {
    ASSERT_EQ(kelvarin("--headless d.iso", test_game()).status, 0);
    const fs::path captures = data() / "test/captures";
    for (const char* args : {"--headless d.iso", "--rebuild --headless d.iso"}) {
        SCOPED_TRACE(args);
        const fs::path broken = captures / "ovl_80200000.bin";
        write_file(broken, std::string(19, 'x'));
        Result r = kelvarin(args, test_game());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const std::string said =
            "[kelvarin] " + broken.string() + " is not a captured code block; set aside as ovl_80200000.bin.damaged\n";
        EXPECT_EQ(count(r.out, said), 1u) << r.out;
        EXPECT_FALSE(fs::exists(broken));
        EXPECT_TRUE(fs::exists(broken.string() + ".damaged"));
        r = kelvarin("--headless d.iso", test_game());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.find("set aside"), std::string::npos) << r.out;
        fs::remove(broken.string() + ".damaged");
    }
}

// What a game killed while making a fresh card left beside it goes at the
// next start; the file of a game still making its card stays.
TEST_F(Faults, AFreshCardsLeftoverTemporaryFileIsRemoved) {
    const fs::path stale = card(1).string() + ".new-" + std::to_string(a_dead_pid()) + "-0";
    const fs::path live = card(2).string() + ".new-" + std::to_string(getpid()) + "-0";
    write_file(stale, std::string(4096, '\0'));
    write_file(live, std::string(4096, '\0'));
    const int held = open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const Result r = kelvarin("--headless d.iso", test_game(), "load");
    close(held);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_EQ(fs::file_size(card(1)), 131072u);
}

// ---------------------------------------------------------------------------
// Paths.

// The sound dump never lands on the card or the disc, and never cuts short a
// file that is no earlier dump.
TEST_F(Faults, TheSoundDumpNeverOverwritesACardTheDiscOrAnotherFile) {
    ASSERT_EQ(kelvarin("--headless d.iso", test_game(), "load").status, 0);  // the cards are made
    write_file(t / "notes.txt", std::string("my notes\n"));
    const std::string disc = read_file(t / "d.iso"), card1 = read_file(card(1)), notes = read_file(t / "notes.txt");
    struct Case {
        std::string target, why;
    };
    const Case cases[] = {
        {card(1).string(), "it is memory card 1"},
        {card(2).string(), "it is memory card 2"},
        {(t / "d.iso").string(), "it is a file of the disc image d.iso"},
        {"d.iso", "it is a file of the disc image d.iso"},
        {"notes.txt", "it is not a sound dump, so it is left as it is"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const Result r = kelvarin("--headless --dump-audio " + quote(c.target) + " d.iso", test_game(), "load");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "[kelvarin] cannot write " + c.target + ": " + c.why + "\n");
    }
    EXPECT_TRUE(read_file(t / "d.iso") == disc) << "the disc untouched";
    EXPECT_TRUE(read_file(card(1)) == card1) << "the card untouched";
    EXPECT_EQ(read_file(t / "notes.txt"), notes);
    // An earlier dump is replaced.
    ASSERT_EQ(kelvarin("--headless --dump-audio sound.wav d.iso", test_game(), "load").status, 0);
    const Result again = kelvarin("--headless --dump-audio sound.wav d.iso", test_game(), "load");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(fs::file_size(t / "sound.wav"), 44u);
}

// A FIFO would hang an open for ever: as the disc, as a cue sheet's image
// file, named by last-disc.txt, or as last-disc.txt itself.
TEST_F(Faults, AFifoNeverHangsTheStart) {
    ASSERT_EQ(mkfifo((t / "fifo.bin").c_str(), 0600), 0);
    write_file(t / "sheet.cue", "FILE \"fifo.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    const std::string not_disc = " is not a PlayStation disc image Kelvarin can read: cannot open ";
    const std::string fifo = (t / "fifo.bin").string();
    struct Case {
        std::string args, last_disc, err;
    };
    const Case cases[] = {
        {"fifo.bin", "", "fifo.bin" + not_disc + "fifo.bin: is not a regular file"},
        {"sheet.cue", "", "sheet.cue" + not_disc + "fifo.bin: is not a regular file"},
        {"", fifo, fifo + not_disc + fifo + ": is not a regular file"},
        {"", "(fifo)",
         "no disc image was given: pass the path of your disc image (.cue, .bin or .iso) on the "
         "command line, as in: kelvarin path/to/disc.cue"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args + c.last_disc);
        fs::remove_all(data() / "last-disc.txt");
        fs::create_directories(data());
        if (c.last_disc == "(fifo)")
            ASSERT_EQ(mkfifo((data() / "last-disc.txt").c_str(), 0600), 0);
        else if (!c.last_disc.empty())
            write_file(data() / "last-disc.txt", c.last_disc + "\n");
        const Result r = shell("timeout 30 " + kelvarin_command("--headless " + c.args, test_game()), t.path());
        EXPECT_EQ(r.status, 1) << "124 is the time limit";
        EXPECT_EQ(r.err, "[kelvarin] " + c.err + "\n");
    }
}

// One rule for what is a disc, by content, in the launcher and the game
// process alike: raw images under any name, and cue sheets saved with a
// byte-order mark.
TEST_F(Faults, ADiscIsKnownByItsContentInBothProcesses) {
    disc_test::wrap_raw(t / "d.iso", t / "raw.bin");
    for (const char* name : {"game.mdf", "game", "game.bin.part", "raw-named.iso"})
        fs::copy_file(t / "raw.bin", t / name);
    write_file(t / "bom.cue",
               "\xEF\xBB\xBF"
               "FILE \"raw.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n");
    for (const char* name : {"game.mdf", "game", "game.bin.part", "raw-named.iso", "bom.cue"}) {
        SCOPED_TRACE(name);
        const Result r = kelvarin("--headless " + std::string(name), test_game(), "load");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("[kelvarin] test disc (MAIN.EXE)\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("[kelvarin] loading MAIN.EXE from the disc image\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("[kelvarin] game code returned"), std::string::npos) << r.out;
    }
}

// ---------------------------------------------------------------------------
// Reported failure is failure.

TEST_F(Faults, OptionsTheLauncherRefusesOrHandsOn) {
    // An unknown option is named at once, before any build.
    Result r = kelvarin("--headless --bogus d.iso", test_game());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "[kelvarin] unknown option --bogus (kelvarin --help lists the options)\n");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(cc().commands.empty());
    EXPECT_TRUE(starts().empty());

    // "--" ends the options: the disc follows, whatever it is called.
    fs::copy_file(t / "d.iso", t / "--odd.iso");
    struct Case {
        std::string args;
        std::vector<std::string> tail;  // the end of the game process's command line
    };
    const Case plays[] = {
        {"--headless -- d.iso", {"d.iso"}},
        {"--headless -- --odd.iso", {"--", "--odd.iso"}},
    };
    for (const Case& c : plays) {
        SCOPED_TRACE(c.args);
        reset_logs();
        r = kelvarin(c.args, test_game(), "load");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("[kelvarin] game code returned"), std::string::npos) << r.out;
        const std::vector<GameStart> s = starts();
        ASSERT_EQ(s.size(), 1u);
        const std::vector<std::string>& argv = s[0].argv;
        ASSERT_GE(argv.size(), c.tail.size());
        EXPECT_EQ(std::vector<std::string>(argv.end() - long(c.tail.size()), argv.end()), c.tail);
    }

    // Values the game process refuses: status 2 with their message.
    struct Refused {
        std::string args, err;
    };
    const Refused refused[] = {
        {"--dump-every 0", "[kelvarin] --dump-every needs a positive number\n"},
        {"--frames 99999999999999999999",
         "[kelvarin] --frames takes at most 9223372036854775807, not "
         "99999999999999999999\n"},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.args);
        r = kelvarin("--headless " + c.args + " d.iso", test_game(), "load");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
    }

    // The help lists only the renderers this build has.
    r = kelvarin("--help");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("--renderer vulkan|software"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("dx12"), std::string::npos) << r.out;
}

}  // namespace
