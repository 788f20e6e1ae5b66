// The game's sound in a real window: through SDL's dummy driver, and through
// its disk driver, which writes what the device plays to a file, with the
// frame hook's rate control when frames come slower and faster than real time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../runner_fixture.h"

using namespace runner_test;

namespace {

struct Sound {
    long frames = 0;    // stereo frames
    long nonzero = 0;   // frames with sound on either side
    // The tone is a square wave of 56 frames: its half periods, stretched a
    // little by the playback ratio, run 27 to 29 frames. Sound left out makes
    // a shorter or longer one.
    long broken_halves = 0;
};

Sound count(const std::vector<uint8_t>& bytes, size_t from) {
    Sound s;
    long last_flip = -1;
    int sign = 0;
    for (size_t i = from; i + 4 <= bytes.size(); i += 4, ++s.frames) {
        const int16_t left = static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8);
        if (bytes[i] | bytes[i + 1] | bytes[i + 2] | bytes[i + 3]) ++s.nonzero;
        const int now = left > 0 ? 1 : left < 0 ? -1 : 0;
        if (now == 0) {
            sign = 0;
            last_flip = -1;
            continue;
        }
        if (sign != 0 && now != sign) {
            if (last_flip >= 0 && (s.frames - last_flip < 27 || s.frames - last_flip > 29)) ++s.broken_halves;
            last_flip = s.frames;
        }
        sign = now;
    }
    return s;
}

double seconds_line(const std::string& out, long frames) {
    const std::string key = "[kelvarin] " + std::to_string(frames) + " frames in ";
    const size_t at = out.find(key);
    return at == std::string::npos ? -1 : std::atof(out.c_str() + at + key.size());
}

struct Played {
    RunResult run;
    Sound dumped;  // what the game made (the --dump-audio file)
    Sound played;  // what the disk device played
    double fps = 0;
};

// A tone guest for `frames` frames in a window with the disk driver. The tone
// stops well before the last frame, so everything the device took has been
// played when the process ends.
Played play(const char* guest, long frames, const std::vector<std::string>& extra) {
    TempDir dir;
    Played p;
    RunOptions opt;
    opt.set_env = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", (dir / "played.raw").string()}};
    std::vector<std::string> args = {"--renderer", "software", "--frames", std::to_string(frames), "--dump-audio",
                                     (dir / "dump.wav").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(guest_exe(guest));
    p.run = run_game(guest, args, opt);
    p.dumped = count(read_file(dir / "dump.wav"), 44);
    p.played = count(read_file(dir / "played.raw"), 0);
    p.fps = frames / seconds_line(p.run.out, frames);
    return p;
}

TEST(RunnerSound, TheDummyDriverTakesTheGamesSound) {
    TempDir dir;
    RunOptions opt;
    opt.set_env = {{"SDL_AUDIODRIVER", "dummy"}};
    const RunResult r = run_game("spu_tone", {"--renderer", "software", "--frames", "45", "--dump-audio",
                                              (dir / "dump.wav").string(), guest_exe("spu_tone")}, opt);
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_EQ(r.err.find("no sound output"), std::string::npos) << r.err;
    const Sound s = count(read_file(dir / "dump.wav"), 44);
    EXPECT_GT(s.nonzero, 44 * 735);
}

TEST(RunnerSound, SlowFramesPlayEverythingAtTheSlowestRatio) {
    const Played p = play("spu_tone_busy", 60, {});
    ASSERT_EQ(p.run.status, 0) << describe(p.run);
    ASSERT_LT(p.fps, 45) << "the busy guest should slow the frames down";
    ASSERT_GT(p.dumped.nonzero, 39 * 735);
    // The queue runs dry before every push: nothing is dropped, and the device
    // stretches the sound by 1 / 0.995.
    EXPECT_NEAR(double(p.played.nonzero), p.dumped.nonzero / 0.995, 12)
        << p.fps << " frames per second, " << p.played.frames << " frames played";
    EXPECT_GT(p.played.frames, p.played.nonzero + 2000) << "with silence where the queue ran dry";
    EXPECT_EQ(p.played.broken_halves, 0);
    EXPECT_EQ(p.dumped.broken_halves, 0);
}

TEST(RunnerSound, FastFramesDropSoundOnceTheQueueIsLong) {
    // 200 frames of tone, then 100 of silence in which the queue plays out.
    const Played p = play("spu_tone", 300, {"--frame-limit", "off"});
    ASSERT_EQ(p.run.status, 0) << describe(p.run);
    ASSERT_GT(p.fps, 100) << "without the frame limit the frames should come fast";
    ASSERT_GT(p.dumped.nonzero, 199 * 735);
    // New sound is dropped while more than 17640 frames wait: the tone has
    // gaps.
    EXPECT_EQ(p.dumped.broken_halves, 0);
    EXPECT_GT(p.played.broken_halves, 3) << p.fps << " frames per second";
    EXPECT_LT(p.played.nonzero, p.dumped.nonzero * 0.8);
    EXPECT_GT(p.played.nonzero, 17640);
}

}  // namespace
