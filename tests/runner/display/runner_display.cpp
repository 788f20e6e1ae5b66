// The game runner in a real window, on a private X server (on_xvfb.sh): the
// drawing guest presented, paced, captured by --screenshot, fitted full screen
// and in widescreen, filtered, and ended by a quit request.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../runner_fixture.h"
#include "tests/common/vk_layer_env.h"

using namespace runner_test;

namespace {

std::string exe() { return guest_exe("runner_draw"); }

// The console picture inside a screenshot: console pixel (x, y) is sampled at
// the centre of its block of the fitted rectangle.
Bmp console_view(const Bmp& shot, int fit_x, int fit_y, int fit_w, int fit_h, int w = 320, int h = 240) {
    Bmp out;
    out.problem = shot.problem;
    if (!shot.problem.empty()) return out;
    out.w = w;
    out.h = h;
    out.rgb.resize(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int sx = fit_x + (2 * x + 1) * fit_w / (2 * w);
            const int sy = fit_y + (2 * y + 1) * fit_h / (2 * h);
            std::memcpy(&out.rgb[(static_cast<size_t>(y) * w + x) * 3], shot.at(sx, sy), 3);
        }
    return out;
}

double seconds_line(const std::string& out, long frames) {
    const std::string key = "[kelvarin] " + std::to_string(frames) + " frames in ";
    const size_t at = out.find(key);
    if (at == std::string::npos) return -1;
    return std::atof(out.c_str() + at + key.size());
}

RunResult run_windowed(std::vector<std::string> args, const RunOptions& opt = {}) {
    args.insert(args.begin(), {"--renderer", "software"});
    args.push_back(exe());
    return run_game("runner_draw", args, opt);
}

TEST(RunnerWindow, PresentsTheGameAndScreenshotsItAtStop) {
    TempDir dir;
    const RunResult r = run_windowed({"--frames", "3", "--frame-limit", "off", "--screenshot",
                                      (dir / "shot.bmp").string(), "--dump", (dir / "dumps").string()});
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_GE(seconds_line(r.out, 3), 0.0) << r.out;
    const std::string tail = "[kelvarin] stopped after 3 frames\n";
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    // The window is 960 x 720: the 4:3 picture fills it, three pixels to one.
    const Bmp shot = read_bmp(dir / "shot.bmp");
    ASSERT_EQ(shot.problem, "");
    ASSERT_EQ(shot.w, 960);
    ASSERT_EQ(shot.h, 720);
    EXPECT_EQ(check_scene(console_view(shot, 0, 0, 960, 720), 2), "");
    // Nearest filtering: a block edge is sharp.
    const int rect_x = 160 + 8;
    EXPECT_EQ(shot.pixel(3 * rect_x, 3 * 120 + 4), kGreen);
    EXPECT_EQ(shot.pixel(3 * rect_x - 1, 3 * 120 + 4), kBackground);
    // Frame dumps come from video memory at 1x, window or not.
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(check_scene(read_bmp(dir / "dumps" / ("frame_000" + std::to_string(k) + ".bmp")), k - 1), "");
}

// The Vulkan renderer in a window: the picture presented is the scaled one,
// read back from the device, and shows the scene as the software renderer's
// does, as do the frame dumps taken at 1x; all under the validation layer. In
// true colour the scaled picture keeps the 8-bit red of the triangle (0xF8),
// where video memory's 5 bits show as 0xFF.
TEST(RunnerWindow, VulkanPresentsTheScaledPicture) {
    struct Case {
        const char* scale;
        const char* true_colour;
    };
    for (const Case c : {Case{"2", "off"}, Case{"3", "off"}, Case{"2", "on"}}) {
        SCOPED_TRACE(std::string("scale ") + c.scale + ", true colour " + c.true_colour);
        TempDir dir;
        const test_common::VkLayerRun layer = test_common::vk_layer_run(dir.path());
        RunOptions opt;
        opt.set_env = layer.env();
        const RunResult r = run_game("runner_draw",
                                     {"--renderer", "vulkan", "--scale", c.scale, "--true-colour", c.true_colour,
                                      "--frames", "3", "--frame-limit", "off", "--screenshot",
                                      (dir / "shot.bmp").string(), "--dump", (dir / "dumps").string(), exe()},
                                     opt);
        if (r.status == 1 && r.out.find("[kelvarin] Vulkan is not available") != std::string::npos)
            GTEST_SKIP() << "no Vulkan device";
        ASSERT_EQ(r.status, 0) << describe(r);
        EXPECT_NE(r.out.find(std::string(" at ") + c.scale + "x\n"), std::string::npos) << r.out;
        EXPECT_EQ(layer.problems(), "");
        const Bmp shot = read_bmp(dir / "shot.bmp");
        ASSERT_EQ(shot.problem, "");
        ASSERT_EQ(shot.w, 960);
        ASSERT_EQ(shot.h, 720);
        const Bmp view = console_view(shot, 0, 0, 960, 720);
        for (int k = 1; k <= 3; ++k)
            EXPECT_EQ(check_scene(read_bmp(dir / "dumps" / ("frame_000" + std::to_string(k) + ".bmp")), k - 1), "");
        if (std::string(c.true_colour) == "off") {
            EXPECT_EQ(check_scene(view, 2), "");
        } else {
            EXPECT_EQ(view.pixel(20, 20), 0xF80000u);
            EXPECT_EQ(read_bmp(dir / "dumps" / "frame_0003.bmp").pixel(20, 20), kRed);
        }
    }
}

TEST(RunnerWindow, BilinearFilteringBlendsBlockEdges) {
    TempDir dir;
    const RunResult r = run_windowed(
        {"--frames", "3", "--frame-limit", "off", "--filter", "bilinear", "--screenshot", (dir / "shot.bmp").string()});
    ASSERT_EQ(r.status, 0) << describe(r);
    const Bmp shot = read_bmp(dir / "shot.bmp");
    ASSERT_EQ(shot.problem, "");
    ASSERT_EQ(shot.w, 960);
    const int rect_x = 160 + 8;
    const uint32_t edge = shot.pixel(3 * rect_x, 3 * 120 + 4);
    EXPECT_NE(edge, kGreen);
    EXPECT_NE(edge, kBackground);
    // Well inside a block the colour is the console's own.
    EXPECT_EQ(shot.pixel(3 * rect_x + 22, 3 * 120 + 22), kGreen);
    EXPECT_EQ(shot.pixel(30, 300), kBackground);
}

TEST(RunnerWindow, WidescreenOpensAWideWindowAndFillsIt) {
    TempDir dir;
    const RunResult r = run_windowed(
        {"--frames", "1", "--frame-limit", "off", "--widescreen", "on", "--screenshot", (dir / "shot.bmp").string()});
    ASSERT_EQ(r.status, 0) << describe(r);
    const Bmp shot = read_bmp(dir / "shot.bmp");
    ASSERT_EQ(shot.problem, "");
    ASSERT_EQ(shot.w, 1280);
    ASSERT_EQ(shot.h, 720);
    const Bmp view = console_view(shot, 0, 0, 1280, 720);
    // The game's own vertices squeezed by 3/4 around the centre, rectangles
    // too: the corner marker moves in from the edge.
    EXPECT_EQ(view.pixel(20, 60), kBackground);
    EXPECT_EQ(view.pixel(118, 18), kRed);
    EXPECT_EQ(view.pixel(276, 236), kBlue);
    EXPECT_EQ(view.pixel(319, 239), kBackground);
}

TEST(RunnerWindow, FullScreenFitsThePictureBetweenBars) {
    TempDir dir;
    // Without a window manager nothing resizes a window that asks to go full
    // screen, and SDL's OpenGL renderer then reads back a drawable of the old
    // size. Its software renderer keeps its own picture of the window at the
    // size SDL gave it, which is what shows the runner asked for full screen.
    RunOptions opt;
    opt.set_env["SDL_RENDER_DRIVER"] = "software";
    const RunResult r = run_windowed(
        {"--frames", "3", "--frame-limit", "off", "--fullscreen", "--screenshot", (dir / "shot.bmp").string()}, opt);
    ASSERT_EQ(r.status, 0) << describe(r);
    const Bmp shot = read_bmp(dir / "shot.bmp");
    ASSERT_EQ(shot.problem, "");
    // The X screen is 1280 x 1024: a 1280 x 960 picture with 32 rows of black
    // above and below.
    ASSERT_EQ(shot.w, 1280);
    ASSERT_EQ(shot.h, 1024);
    for (int y : {0, 31, 992, 1023}) EXPECT_EQ(shot.pixel(640, y), 0u) << y;
    EXPECT_EQ(shot.pixel(640, 32), kBackground);
    EXPECT_EQ(check_scene(console_view(shot, 0, 32, 1280, 960), 2), "");
}

TEST(RunnerWindow, TheFrameLimitPacesPresentationToSixtyFramesASecond) {
    // Paced, 60 frames wait for 59 deadlines after the first frame's: at least
    // 0.983 s, however fast the machine is (a loaded one only adds to it).
    // That the frame hook waits only with the limit on, and never headless, is
    // checked on a clock of the test's own (window_display_tests), where how
    // long presenting takes on this machine cannot change the answer; here both
    // settings run to their end and report their time.
    const RunResult on = run_windowed({"--frames", "60"});
    ASSERT_EQ(on.status, 0) << describe(on);
    EXPECT_GE(seconds_line(on.out, 60), 0.95) << on.out;
    const RunResult off = run_windowed({"--frames", "60", "--frame-limit", "off"});
    ASSERT_EQ(off.status, 0) << describe(off);
    EXPECT_GE(seconds_line(off.out, 60), 0.0) << off.out;
}

TEST(RunnerWindow, AQuitRequestClosesTheWindowAndStopsNormally) {
    TempDir dir;
    RunOptions opt;
    opt.timeout_s = 60;
    bool asked = false;
    // SIGTERM (the launcher's end, say) ends the game as a window manager's
    // close would.
    opt.while_running = [&](pid_t pid) {
        if (!fs::exists(dir / "dumps" / "frame_0005.bmp")) return true;
        kill(pid, SIGTERM);
        asked = true;
        return false;
    };
    const RunResult r =
        run_windowed({"--screenshot", (dir / "shot.bmp").string(), "--dump", (dir / "dumps").string()}, opt);
    ASSERT_TRUE(asked) << describe(r);
    EXPECT_TRUE(r.exited) << describe(r);
    EXPECT_EQ(r.status, 0) << describe(r);
    const std::string tail = "[kelvarin] ended by signal 15 (Terminated)\n";
    ASSERT_GE(r.out.size(), tail.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    EXPECT_EQ(r.out.find("stopped after"), std::string::npos);
    const Bmp shot = read_bmp(dir / "shot.bmp");
    EXPECT_EQ(shot.problem, "");
    EXPECT_EQ(shot.w, 960);
}

// A screenshot asked for and not written is a failed run, with the reason.
TEST(RunnerWindow, AScreenshotThatCannotBeWrittenFailsTheRun) {
    TempDir dir;
    const std::string bad = (dir / "missing" / "shot.bmp").string();
    const RunResult r = run_windowed({"--frames", "1", "--frame-limit", "off", "--screenshot", bad});
    EXPECT_EQ(r.status, 1) << describe(r);
    EXPECT_NE(r.err.find("[kelvarin] cannot write " + bad + ": No such file or directory\n"), std::string::npos)
        << r.err;
}

}  // namespace

namespace {

// With a window and a script, the script alone reports the pads: the window's
// second slot (no gamepad here) would otherwise unplug the pad every frame and
// take it out of the analog mode the game chose.
TEST(RunnerWindow, AScriptDrivesThePadsAloneWhileTheWindowIsOpen) {
    TempDir dir;
    write_file(dir / "script.txt", "0 p1 cross\n0 p2 circle start\n");
    const RunResult r = run_game(
        "pad_port", {"--renderer", "software", "--frame-limit", "off", "--input", (dir / "script.txt").string(),
                     "--memcard1", (dir / "card.mcd").string(), guest_exe("pad_port")});
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_EQ(guest_lines(r.out), guest_file("pads/pad_port.lines"));
}

}  // namespace
