// The demo disc drawn by the Vulkan renderer, the same play as the software
// renderer's end-to-end run: at 1x its frame dumps stay within the renderer's
// bound of the pictures kept in golden/; at 2x the game plays through and its
// dumps, read back at 1x, stay close to them, and precise vertices apply: with
// them the 3-D frames come out otherwise than without, while the movie's
// picture (corners the CPU wrote, nothing from the GTE) does not change.
// Skipped where the game process has no Vulkan renderer to draw with.
#ifdef DEMO_REAL_ZIG

#include "demo_fixture.h"

namespace {

using namespace demo_test;

// The renderer's bound at 1x: flat drawing comes out as the software
// rasteriser's, while a Gouraud or textured pixel may be a step or a texel off
// in one pixel in 200 of what is drawn (tests/gpu/vulkan/vk_draw_test.cpp).
// Whole frames are held to one in 200 of their pixels.
constexpr double kShare1x = 1.0 / 200;
// At 2x every edge moves by its sub-pixel position and each read-back pixel
// is the mean of four: a mean channel difference, in 0-255.
constexpr double kMean2x = 4.0;

const char* const kShots[] = {"play_movie_0100",    "play_turning_0240", "play_chime_0300",
                              "play_cd_audio_0460", "play_saving_0580",  "play_saved_0700"};

TEST(DemoVulkan, At1xWithinTheRenderersBoundOfTheSoftwarePicturesAndAt2xItPlays) {
    test_common::ScratchDir t("kelvarin-demo-vulkan-");
    const fs::path data = t.path() / "data";
    fs::create_directories(t.path() / "home");
    const std::map<std::string, std::string> env = data_env(data);
    ChildResult r = first_start(t.path(), env);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string plugin = (data / "orrery/game.so").string();

    // The 2x runs stop after the first two pictures: a CPU Vulkan driver draws
    // the demo at some 20 frames a second.
    struct Run {
        const char* name;
        const char* scale;
        const char* precise;
        int frames;
    };
    const Run runs[] = {{"1x", "1", "off", 700}, {"2x", "2", "on", 240}, {"2x-whole-pixels", "2", "off", 240}};
    std::map<std::string, std::map<std::string, Picture>> shots;
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        const fs::path frames = t.path() / (std::string("frames-") + run.name);
        const fs::path card = t.path() / (std::string("card-") + run.name + ".mcd");
        r = run_player({kPlayer,
                        "--play-plugin",
                        plugin,
                        "--headless",
                        "--renderer",
                        "vulkan",
                        "--scale",
                        run.scale,
                        "--precise-vertices",
                        run.precise,
                        "--input",
                        (kSource / "tests/demo/play.input").string(),
                        "--frames",
                        std::to_string(run.frames),
                        "--dump",
                        frames.string(),
                        "--dump-every",
                        "20",
                        "--memcard1",
                        card.string(),
                        "--memcard2",
                        "none",
                        kCue.string()},
                       t.path(), env);
        if (r.out.find("[kelvarin] Vulkan renderer on") == std::string::npos)
            GTEST_SKIP() << "the game process has no Vulkan renderer here:\n" << r.out << r.err;
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(in_order(r.out, {std::string(" at ") + run.scale + "x\n",
                                     std::string("[kelvarin] precise vertices ") + run.precise + "\n",
                                     ": movie ends: 40 of 40 frames decoded\n",
                                     run.frames == 700 ? ": saved generation 1\n" : ": music: XA channel 1\n",
                                     "[kelvarin] stopped after " + std::to_string(run.frames) + " frames\n"}));
        for (const char* name : kShots) {
            SCOPED_TRACE(name);
            const int frame = std::atoi(std::strrchr(name, '_') + 1);
            if (frame > run.frames) continue;
            char file[32];
            std::snprintf(file, sizeof file, "frame_%04d.bmp", frame);
            const Picture got = read_bmp(frames / file);
            ASSERT_EQ(got.w, 320);
            ASSERT_EQ(got.h, 240);
            Picture want;
            ASSERT_TRUE(read_png(kGolden / (std::string(name) + ".png"), want));
            const fs::path look = frames / (std::string(name) + ".png");
            write_png(look, got);
            const Difference d = compare(got, want);
            if (run.scale[0] == '1') {
                EXPECT_LE(double(d.pixels), kShare1x * got.w * got.h)
                    << d.pixels << " pixels differ, the first at " << d.first_x << "," << d.first_y
                    << "; this run's picture: " << look;
            } else {
                EXPECT_LE(d.mean, kMean2x) << "this run's picture: " << look;
            }
            shots[run.name][name] = got;
        }
    }
    for (const char* name : {"play_movie_0100", "play_turning_0240"}) {
        SCOPED_TRACE(name);
        const Difference d = compare(shots["2x"][name], shots["2x-whole-pixels"][name]);
        if (std::strstr(name, "movie"))
            EXPECT_EQ(d.pixels, 0) << "nothing of the movie's picture came from the GTE";
        else
            EXPECT_GT(d.pixels, 100) << "the scene's vertices came from the GTE with their sub-pixel positions";
    }
}

}  // namespace

#endif
