// A game process killed (SIGKILL) while it saves to the memory card leaves a
// card that the next start loads: the old save when the kill came between the
// two frames of the new record (the copy being written is then torn, and the
// other copy stands), the new one when it came after both. The kill is sent
// the moment the card file is written to, watched with inotify; the game
// writes one card frame every SAVE_GAP video frames, so the kill lands in the
// gap.
#ifdef DEMO_REAL_ZIG

#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>

#include "demo_fixture.h"

namespace {

using namespace demo_test;

struct Killed {
    bool by_sigkill = false;
    int writes_seen = 0;
    std::string out;
};

// Runs the game process and kills it at the n-th write to the card file.
Killed kill_at_write(const std::vector<std::string>& args, const fs::path& card, const fs::path& cwd, int n) {
    Killed k;
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(watch, 0);
    EXPECT_GE(inotify_add_watch(watch, card.c_str(), IN_MODIFY), 0);
    const fs::path out = cwd / "game.out";
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        test_common::stdin_from_null();
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("DISPLAY");
        test_common::exec_program(args);
    }
    int status = 0;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        pollfd p{watch, POLLIN, 0};
        if (poll(&p, 1, 10) > 0) {
            alignas(inotify_event) char buf[4096];
            for (ssize_t got; (got = read(watch, buf, sizeof buf)) > 0;) {
                for (char* e = buf; e < buf + got;
                     e += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(e)->len)
                    if (reinterpret_cast<inotify_event*>(e)->mask & IN_MODIFY) ++k.writes_seen;
            }
            if (k.writes_seen >= n) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
        }
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(120)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the game never wrote its card " << n << " times";
            break;
        }
    }
    close(watch);
    k.by_sigkill = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    k.out = read_text(out);
    return k;
}

TEST(DemoCard, AKillWhileSavingLeavesACardThatLoadsTheOldSaveOrTheNew) {
    test_common::ScratchDir t("kelvarin-demo-card-");
    const fs::path data = t.path() / "data";
    fs::create_directories(t.path() / "home");
    const std::map<std::string, std::string> env = data_env(data);
    // The plugin built, the overlay captured and built in.
    ChildResult r = first_start(t.path(), env);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string plugin = (data / "orrery/game.so").string();
    // Skip the movie, then save.
    const fs::path script = t.path() / "save.input";
    write_file(script, std::string("40 cross\n44 none\n100 start\n104 none\n"));
    auto game = [&](const fs::path& card, const std::vector<std::string>& more) {
        std::vector<std::string> a = {kPlayer,    "--play-plugin", plugin,        "--headless", "--renderer",
                                      "software", "--memcard1",    card.string(), "--memcard2", "none"};
        a.insert(a.end(), more.begin(), more.end());
        a.push_back(kCue.string());
        return a;
    };

    SaveRecord old;
    old.generation = 5;
    old.plays = 3;
    old.channel = 2;
    old.yaw = -400;
    old.pitch = 200;
    old.distance = 8000;
    old.frames = 1234;

    struct Case {
        const char* name;
        int writes;  // the kill comes at this write of the card
        bool old_stands;
    };
    const Case cases[] = {{"between the record's two frames", 1, true}, {"after both", 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path card = t.path() / (std::string("card-") + std::to_string(c.writes) + ".mcd");
        // The kill may come late on a busy machine: then the new save is whole,
        // which is allowed, but this case wants the torn one, so it tries again.
        bool seen = false;
        for (int attempt = 0; attempt < 3 && !seen; ++attempt) {
            ASSERT_TRUE(write_file(card, card_with_save(old)));
            const Killed k =
                kill_at_write(game(card, {"--input", script.string(), "--frames", "900"}), card, t.path(), c.writes);
            // (What the killed process printed is lost in its buffers.)
            ASSERT_TRUE(k.by_sigkill) << k.out;

            const std::vector<uint8_t> bytes = read_bytes(card);
            ASSERT_EQ(bytes.size(), kCard);
            const CardView v = read_card(bytes);
            ASSERT_EQ(v.block, 1);
            ASSERT_TRUE(v.copy[0].has_value()) << "copy A is never written by this save";
            EXPECT_EQ(v.copy[0]->generation, 5u);
            // Copy B: its first frame is the new record's, its second not yet.
            const uint8_t* b1 = &bytes[(64 + kCopyB) * kFrame];
            EXPECT_EQ(std::memcmp(b1, "KOSV", 4), 0);
            EXPECT_EQ(le_read32(b1 + 4), 6u);
            const bool torn = !v.copy[1].has_value();
            seen = torn == c.old_stands;
            if (!seen) continue;

            const std::optional<SaveRecord> newest = v.newest();
            ASSERT_TRUE(newest.has_value());
            EXPECT_EQ(newest->generation, c.old_stands ? 5u : 6u);
            // The next start loads what the card holds.
            r = run_player(game(card, {"--frames", "40"}), t.path(), {});
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_TRUE(in_order(r.out, {loaded_line(*newest)})) << r.out;
            if (!c.old_stands) {
                EXPECT_EQ(newest->plays, 4u);
                EXPECT_EQ(newest->channel, 2);
                EXPECT_EQ(newest->yaw, -400);
            }
        }
        EXPECT_TRUE(seen) << "the kill never landed where this case wants it";
    }
}

}  // namespace

#endif
