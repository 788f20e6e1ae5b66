// The demo disc drawn by the Vulkan renderer, the same play as the software
// renderer's end-to-end run: at 1x its frame dumps stay within the renderer's
// bound of the pictures kept in golden/; at 2x (precise vertices on) the game
// plays through and its dumps, read back at 1x, stay close to them. Skipped
// where the game process has no Vulkan renderer to draw with.
#ifdef DEMO_REAL_ZIG

#include "demo_fixture.h"

namespace {

using namespace demo_test;

// The renderer's bound at 1x: flat drawing comes out as the software
// rasteriser's, while a Gouraud or textured pixel may be a step or a texel off
// in one pixel in 200 of what is drawn (tests/gpu/vulkan/vk_draw_test.cpp).
// Whole frames are held to one in 200 of their pixels.
constexpr double kShare1x = 1.0 / 200;
// At 2x with precise vertices every edge moves by its sub-pixel position.
constexpr double kShare2x = 0.15;

const char* const kShots[] = {"play_movie_0100",    "play_turning_0240", "play_chime_0300",
                              "play_cd_audio_0460", "play_saving_0580",  "play_saved_0700"};

TEST(DemoVulkan, At1xWithinTheRenderersBoundOfTheSoftwarePicturesAndAt2xItPlays) {
    test_common::ScratchDir t("kelvarin-demo-vulkan-");
    const fs::path data = t.path() / "data";
    fs::create_directories(t.path() / "home");
    const std::map<std::string, std::string> env = {{"KELVARIN_DATA_DIR", data.string()},
                                                     {"ZIG_GLOBAL_CACHE_DIR", kZigCache.string()},
                                                     {"ZIG_LOCAL_CACHE_DIR", kZigCache.string()}};
    ChildResult r = run_player({kPlayer, "--headless", "--renderer", "software", "--frames", "30", "--memcard1",
                                "none", "--memcard2", "none", kCue.string()},
                               t.path(), env);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string plugin = (data / "orrery/game.so").string();

    for (const char* scale : {"1", "2"}) {
        SCOPED_TRACE(std::string("scale ") + scale);
        const fs::path frames = t.path() / (std::string("frames-") + scale);
        const fs::path card = t.path() / (std::string("card-") + scale + ".mcd");
        r = run_player({kPlayer, "--play-plugin", plugin, "--headless", "--renderer", "vulkan", "--scale", scale,
                        "--input", (kSource / "tests/demo/play.input").string(), "--frames", "700", "--dump",
                        frames.string(), "--dump-every", "20", "--memcard1", card.string(), "--memcard2", "none",
                        kCue.string()},
                       t.path(), env);
        if (r.out.find("[kelvarin] Vulkan renderer on") == std::string::npos)
            GTEST_SKIP() << "the game process has no Vulkan renderer here:\n" << r.out << r.err;
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(in_order(r.out, {std::string(" at ") + scale + "x\n",
                                     std::string("[kelvarin] precise vertices ") + (scale[0] == '1' ? "off" : "on"),
                                     ": movie ends: 40 of 40 frames decoded\n", ": saved generation 1\n",
                                     "[kelvarin] stopped after 700 frames\n"}));
        for (const char* name : kShots) {
            SCOPED_TRACE(name);
            const int frame = std::atoi(std::strrchr(name, '_') + 1);
            char file[32];
            std::snprintf(file, sizeof file, "frame_%04d.bmp", frame);
            const Picture got = read_bmp(frames / file);
            ASSERT_EQ(got.w, 320);
            ASSERT_EQ(got.h, 240);
            Picture want;
            ASSERT_TRUE(read_png(kGolden / (std::string(name) + ".png"), want));
            write_png(frames / (std::string(name) + ".png"), got);
            const Difference d = compare(got, want);
            const double share = double(d.pixels) / (got.w * got.h);
            EXPECT_LE(share, scale[0] == '1' ? kShare1x : kShare2x)
                << d.pixels << " pixels differ, the first at " << d.first_x << "," << d.first_y
                << "; this run's picture: " << frames / (std::string(name) + ".png");
        }
    }
}

}  // namespace

#endif
