// The demo disc played as a new user plays it, through the launcher on a fresh
// data folder, headless, driven by an input script: the first start runs into
// the scene overlay the game loads from the disc, the launcher captures it,
// rebuilds and starts again once; the game plays its movie, turns its view,
// rings the chime, changes its music and saves. Its frames at fixed numbers
// match the pictures kept in golden/, exactly (software renderer), and its
// card holds the save; its sound dump holds each part's tone where the game
// says it played it. The next start finds the plugin up to date, takes the
// remembered disc and loads the save.
#ifdef DEMO_REAL_ZIG

#include "demo_fixture.h"

namespace {

using namespace demo_test;

struct Shot {
    const char* name;
    int frame;
};

// The tones on the disc (demo/disc/make_disc.py), each part its own.
const double kTones[] = {350, 440, 550, 600, 660, 770, 1000, 1500};

// Over the game's frames [from, to): the loudest of the disc's tones is
// `loudest`, and `also` (when given) stands out too.
::testing::AssertionResult tone_between(const Wav& w, long from, long to, double loudest, double also = 0) {
    const size_t a = size_t(from) * 735, b = size_t(to) * 735;
    if (from < 0 || to <= from || b > w.left.size())
        return ::testing::AssertionFailure() << "frames " << from << "-" << to << " are not in the dump";
    if (rms(w.left, a, b) < 1000)
        return ::testing::AssertionFailure() << "frames " << from << "-" << to << " are quiet";
    double best = 0, best_hz = 0, wanted = tone_power(w.left, a, b, loudest), second = 0;
    for (double hz : kTones) {
        const double p = tone_power(w.left, a, b, hz);
        if (p > best) {
            best = p;
            best_hz = hz;
        }
        if (hz != loudest && p > second) second = p;
    }
    if (best_hz != loudest)
        return ::testing::AssertionFailure()
               << "frames " << from << "-" << to << ": loudest " << best_hz << " Hz, not " << loudest;
    if (also && tone_power(w.left, a, b, also) < 0.1 * wanted)
        return ::testing::AssertionFailure() << "frames " << from << "-" << to << ": no " << also << " Hz";
    if (!also && second > 0.05 * wanted)
        return ::testing::AssertionFailure() << "frames " << from << "-" << to << ": another tone beside " << loudest;
    return ::testing::AssertionSuccess();
}

void expect_frames(const fs::path& dir, const std::vector<Shot>& shots) {
    for (const Shot& s : shots) {
        SCOPED_TRACE(s.name);
        char file[32];
        std::snprintf(file, sizeof file, "frame_%04d.bmp", s.frame);
        const Picture got = read_bmp(dir / file);
        ASSERT_EQ(got.w, 320) << dir / file;
        ASSERT_EQ(got.h, 240);
        write_png(dir / (std::string(s.name) + ".png"), got);  // for a look when it differs
        Picture want;
        ASSERT_TRUE(golden_of(s.name, got, want));
        const Difference d = compare(got, want);
        EXPECT_EQ(d.pixels, 0) << "the first at " << d.first_x << "," << d.first_y
                               << "; this run's picture: " << dir / (std::string(s.name) + ".png");
    }
}

TEST(DemoPlay, FirstPlayCapturesItsOverlayOnceAndTheNextStartLoadsItsSave) {
    test_common::ScratchDir t("kelvarin-demo-play-");
    const fs::path data = t.path() / "data", frames = t.path() / "frames";
    fs::create_directories(t.path() / "home");
    const std::map<std::string, std::string> env = data_env(data);
    ChildResult r =
        run_player({kPlayer, "--headless", "--renderer", "software", "--input",
                    (kSource / "tests/demo/play.input").string(), "--frames", "700", "--dump", frames.string(),
                    "--dump-every", "20", "--dump-audio", (t.path() / "sound.wav").string(), kCue.string()},
                   t.path(), env);
    ASSERT_TRUE(r.exited) << r.out << r.err;
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string plugin = (data / "orrery/game.so").string();
    EXPECT_TRUE(in_order(r.out, {
                                    "[kelvarin] Kelvarin Orrery (demo disc) (KLVN_001.01)\n",
                                    "[kelvarin] Recompiling the game's code (first launch only)\n",
                                    "[kelvarin] Built " + plugin + "\n",
                                    "[kelvarin] loading KLVN_001.01 from the disc image\n",
                                    "[orrery] Kelvarin Orrery, a demo disc of Kelvarin\n",
                                    "[orrery] no save on the memory card\n",
                                    "[orrery] 8 pictures in video memory\n",
                                    "[orrery] 2 sounds in sound memory\n",
                                    ": scene overlay of ",
                                    " bytes at 80180000\n",
                                    "[kelvarin] captured new game code at 80180000\n",
                                    "[kelvarin] the game unpacked new code: rebuilding and starting again\n",
                                    " in 1 unpacked code blocks\n",
                                    "[kelvarin] Built " + plugin + "\n",
                                    "[orrery] Kelvarin Orrery, a demo disc of Kelvarin\n",
                                    ": scene ready\n",
                                    ": movie starts\n",
                                    ": movie ends: 40 of 40 frames decoded\n",
                                    ": music: XA channel 1\n",
                                    ": chime\n",
                                    ": music: XA channel 2\n",
                                    ": music: CD audio track 2\n",
                                    ": music: XA channel 2\n",
                                    ": saving generation 1 after ",
                                    ": saved generation 1\n",
                                    "[kelvarin] stopped after 700 frames\n",
                                }));
    EXPECT_EQ(test_common::count_of(r.out, "captured new game code"), 1) << r.out;
    EXPECT_EQ(test_common::count_of(r.out, "scene ready"), 1) << "the overlay ran once it was recompiled";
    size_t captures = 0;
    for (const auto& e : fs::directory_iterator(data / "orrery/captures")) captures += e.is_regular_file();
    EXPECT_EQ(captures, 1u);
    EXPECT_EQ(r.err.find("[kelvarin] no recompiled function"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("not supported"), std::string::npos) << r.err;

    // The game's own timeline, at the vertical blanks it printed.
    EXPECT_EQ(game_frame_of(r.out, "chime"), 281);
    unsigned long save_at = 0, scene_frames = 0;
    const size_t saving = r.out.find("saving generation 1 after");
    ASSERT_NE(saving, std::string::npos);
    ASSERT_EQ(std::sscanf(r.out.c_str() + r.out.rfind("[orrery] ", saving),
                          "[orrery] %lu: saving generation 1 after %lu", &save_at, &scene_frames),
              2);
    EXPECT_EQ(save_at, 541u) << "start pressed at 540";

    expect_frames(frames, {{"play_movie_0100", 100},
                           {"play_turning_0240", 240},
                           {"play_chime_0300", 300},
                           {"play_cd_audio_0460", 460},
                           {"play_saving_0580", 580},
                           {"play_saved_0700", 700}});

    // The sound: 700 frames of it, and each part's tone in its time.
    const Wav wav = read_wav(t.path() / "sound.wav");
    ASSERT_TRUE(wav.ok) << wav.problem;
    EXPECT_NEAR(double(wav.frames), 700.0 * 44100 / 60, 2);
    const long movie = game_frame_of(r.out, "movie starts");
    const long movie_end = game_frame_of(r.out, "movie ends: 40 of 40 frames decoded");
    const long xa1 = game_frame_of(r.out, "music: XA channel 1"), chime = game_frame_of(r.out, "chime");
    const long xa2 = game_frame_of(r.out, "music: XA channel 2"), cd = game_frame_of(r.out, "music: CD audio track 2");
    EXPECT_TRUE(tone_between(wav, movie + 20, movie_end - 10, 350)) << "the movie's XA sound";
    EXPECT_TRUE(tone_between(wav, xa1 + 10, chime, 440)) << "XA music, channel 1";
    EXPECT_TRUE(tone_between(wav, chime + 1, chime + 4, 440, 1000)) << "the chime over the music";
    // The new channel's sound comes a few frames on: its next sector, and the
    // drive's sound still in the CD input ring before it.
    EXPECT_TRUE(tone_between(wav, xa2, xa2 + 3, 440, 1500)) << "the blip as the channel changes";
    EXPECT_TRUE(tone_between(wav, xa2 + 10, cd - 2, 550)) << "XA music, channel 2";
    EXPECT_TRUE(tone_between(wav, cd + 10, cd + 70, 600)) << "the CD audio track";
    EXPECT_TRUE(tone_between(wav, 600, 700, 550)) << "back on XA channel 2";

    // Over the whole run, away from the moments the game changes its sound: no
    // hole in the music and no step larger than what is playing makes itself
    // (the disc's tones, demo/disc/make_disc.py; the chime rings 36 frames).
    const long back = game_frame_of(r.out, "music: XA channel 2", 2);
    const long saved = game_frame_of(r.out, "saved generation 1");
    struct Piece {
        const char* what;
        long from, to;
        double hz;
        int amplitude;
        bool chime;
    };
    const Piece pieces[] = {
        {"the movie", movie + 20, movie_end - 10, 350, 11000, false},
        {"XA channel 1", xa1 + 10, chime, 440, 9000, false},
        {"the chime over XA channel 1", chime, chime + 36, 440, 9000, true},
        {"XA channel 2, through its loop", xa2 + 10, cd - 2, 550, 9000, false},
        {"the CD audio track", cd + 10, back - 2, 600, 10000, false},
        {"XA channel 2 again", back + 10, saved, 550, 9000, false},
        {"the chime of the save", saved, saved + 36, 550, 9000, true},
        {"XA channel 2 to the end", saved + 36, 700, 550, 9000, false},
    };
    auto steps_of = [](double hz, int amplitude) { return 2 * amplitude * std::sin(M_PI * hz / 44100); };
    for (const Piece& p : pieces) {
        SCOPED_TRACE(p.what);
        ASSERT_LT(p.from, p.to);
        const double limit = (steps_of(p.hz, p.amplitude) + (p.chime ? steps_of(1000, 16000) : 0)) * 1.1 + 64;
        const SoundFaults f = sound_faults(wav.left, size_t(p.from) * 735, size_t(p.to) * 735, limit);
        EXPECT_EQ(f.holes.size(), 0u) << "the first at frame " << (f.holes.empty() ? 0 : f.holes[0] / 735);
        EXPECT_EQ(f.clicks.size(), 0u) << "the first at frame " << (f.clicks.empty() ? 0 : f.clicks[0] / 735)
                                       << ", largest step " << f.largest_step << " of " << limit;
    }

    // The card: the game's file in the first block, the save in copy A.
    const CardView card = read_card(read_bytes(data / "memcards/orrery-card1.mcd"));
    ASSERT_TRUE(card.formatted);
    EXPECT_EQ(card.block, 1);
    EXPECT_TRUE(card.titled);
    ASSERT_TRUE(card.copy[0].has_value());
    EXPECT_FALSE(card.copy[1].has_value());
    const SaveRecord& s = *card.copy[0];
    EXPECT_EQ(s.generation, 1u);
    EXPECT_EQ(s.plays, 1u);
    EXPECT_EQ(s.music, 0);
    EXPECT_EQ(s.channel, 1) << "XA channel 2";
    EXPECT_EQ(s.yaw, 960) << "right held for 60 frames, 16 a frame";
    EXPECT_EQ(s.pitch, 340);
    EXPECT_EQ(s.distance, 9200);
    EXPECT_EQ(s.frames, scene_frames);
    EXPECT_GT(scene_frames, 300u);

    // The next start: the remembered disc, the plugin up to date, the save.
    fs::create_directories(t.path() / "elsewhere/home");
    r = run_player({kPlayer, "--headless", "--renderer", "software", "--frames", "240", "--dump",
                    (t.path() / "frames2").string(), "--dump-every", "120"},
                   t.path() / "elsewhere", env);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("Recompiling"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("captured"), std::string::npos) << r.out;
    SaveRecord loaded = s;
    EXPECT_TRUE(in_order(r.out, {"[kelvarin] Kelvarin Orrery (demo disc) (KLVN_001.01)\n", loaded_line(loaded),
                                 ": music: XA channel 2\n", "[kelvarin] stopped after 240 frames\n"}));
    expect_frames(t.path() / "frames2", {{"second_start_0240", 240}});
}

// The first play in a window (SDL's dummy driver): the game captures its
// overlay during its black first frames, so the start that is cut short shows
// no window; the window opens once, in the start that plays, and each stage
// of the first launch is told once.
TEST(DemoPlay, TheFirstPlayInAWindowOpensItOnceAfterTheRestart) {
    test_common::ScratchDir t("kelvarin-demo-window-");
    fs::create_directories(t.path() / "home");
    std::map<std::string, std::string> env = data_env(t.path() / "data");
    env["SDL_VIDEODRIVER"] = "dummy";
    const ChildResult r = run_player({kPlayer, "--renderer", "software", "--frames", "60", "--frame-limit", "off",
                                      "--memcard1", "none", "--memcard2", "none", kCue.string()},
                                     t.path(), env);
    ASSERT_TRUE(r.exited) << r.out << r.err;
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string window = "[kelvarin] showing the game in a window\n";
    EXPECT_EQ(test_common::count_of(r.out, window), 1) << r.out;
    EXPECT_TRUE(in_order(r.out, {"[kelvarin] captured new game code at 80180000\n",
                                 "[kelvarin] Rebuilding for the code the game unpacked: recompiling\n",
                                 "[kelvarin] Rebuilding for the code the game unpacked: compiling\n", window,
                                 "[kelvarin] stopped after 60 frames\n"}));
    for (const char* stage : {"[kelvarin] Recompiling the game's code (first launch only)\n",
                              "[kelvarin] Compiling (this takes a few minutes, once)\n"})
        EXPECT_EQ(test_common::count_of(r.out, stage), 1) << stage;
}

}  // namespace

#endif
