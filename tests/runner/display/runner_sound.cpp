// The game's sound in a real window: through SDL's dummy driver, and through
// its disk driver, which writes what the device plays to a file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../runner_fixture.h"
#include "../tone_count.h"

using namespace runner_test;

namespace {

struct Played {
    RunResult run;
    Sound dumped;  // what the game made (the --dump-audio file)
    Sound played;  // what the disk device played
};

// A tone guest for `frames` frames in a window with the disk driver. The tone
// stops well before the last frame, so everything the device took has been
// played when the process ends.
Played play(const char* guest, long frames, const std::vector<std::string>& extra) {
    TempDir dir;
    Played p;
    RunOptions opt;
    opt.set_env = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", (dir / "played.raw").string()}};
    std::vector<std::string> args = {"--renderer",           "software",     "--frames",
                                     std::to_string(frames), "--dump-audio", (dir / "dump.wav").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(guest_exe(guest));
    p.run = run_game(guest, args, opt);
    p.dumped = count_tone(read_file(dir / "dump.wav"), 44);
    p.played = count_tone(read_file(dir / "played.raw"), 0);
    return p;
}

TEST(RunnerSound, TheDummyDriverTakesTheGamesSound) {
    TempDir dir;
    RunOptions opt;
    opt.set_env = {{"SDL_AUDIODRIVER", "dummy"}};
    const RunResult r = run_game("spu_tone",
                                 {"--renderer", "software", "--frames", "45", "--dump-audio",
                                  (dir / "dump.wav").string(), guest_exe("spu_tone")},
                                 opt);
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_EQ(r.err.find("no sound output"), std::string::npos) << r.err;
    const Sound s = count_tone(read_file(dir / "dump.wav"), 44);
    EXPECT_GT(s.nonzero, 44 * 735);
}

// How the queue's rate control answers slow and fast frames is checked on a
// device with a clock of its own (window_tests); here the real device takes
// the game's sound, and the dump keeps every frame however fast they come.
TEST(RunnerSound, TheDiskDriverPlaysTheGamesSound) {
    const Played p = play("spu_tone", 60, {});
    ASSERT_EQ(p.run.status, 0) << describe(p.run);
    EXPECT_EQ(p.dumped.broken_halves, 0);
    EXPECT_GT(p.dumped.nonzero, 59 * 735);
    EXPECT_GT(p.played.nonzero, 735) << p.played.frames << " frames played";
}

TEST(RunnerSound, FastFramesKeepTheWholeDump) {
    const Played p = play("spu_tone", 300, {"--frame-limit", "off"});
    ASSERT_EQ(p.run.status, 0) << describe(p.run);
    EXPECT_GT(p.dumped.nonzero, 199 * 735);
    EXPECT_EQ(p.dumped.broken_halves, 0) << "the dump never drops sound";
}

}  // namespace
