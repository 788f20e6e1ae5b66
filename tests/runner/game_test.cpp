// The game runner end to end: the drawing guests recompiled into real plugins,
// run by a real game process without a window, with every option's bad value,
// every start-up failure, frame dumps checked header and pixel, and booting from
// an executable, an extracted folder and disc images.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "runner_fixture.h"
#include "runner/devices.h"
#include "tests/common/vk_layer_env.h"

using namespace runner_test;

namespace {

// Printed right after the "loading" line when the boot source is not a disc image, an extracted
// folder included. Tests compare whole output with it, so the wording and the closing newline must
// match the runner exactly.
const std::string kNoDiscLine =
    "[kelvarin] no disc image: the game's CD reads will find no disc (pass your .cue, .bin or .iso instead to play "
    "from the disc)\n";

// The program name is GAME_PROCESS because the game process hands its own argv[0] on as the
// runner's. The text is compared whole with standard error, so a new or changed option in the
// runner's usage has to be repeated here.
std::string usage_text() {
    return std::string("usage: ") + GAME_PROCESS +
           " [--headless] [--fullscreen] [--filter nearest|bilinear] [--screenshot FILE]\n"
           "       [--frames N] [--dump DIR] [--dump-every N] [--renderer vulkan|software] [--scale 1-8]\n"
           "       [--true-colour on|off] [--precise-vertices on|off]\n"
           "       [--memcard1 FILE|none] [--memcard2 FILE|none] [--dump-audio FILE]\n"
           "       [--frame-limit on|off] [--input FILE] [--widescreen on|off]\n"
           "       [--cpu-speed 1-8]\n"
           "       <extracted-disc-folder | executable>\n";
}

// The lines after "loading" for a start with the given choices.
std::string settings_lines(const char* precise = "off", const char* wide = "off", int speed = 4) {
    // The defaults are what a start with the software renderer and no further options prints. The
    // arguments are the printed words and not the option values: widescreen on is passed as "on
    // (16:9)". Where renderer lines are expected, they stand between the memory cards and the
    // precise vertices line, so RendererChoice builds its text itself.
    return std::string("[kelvarin] memory card 1: none\n[kelvarin] memory card 2: none\n") +
           "[kelvarin] precise vertices " + precise + "\n[kelvarin] widescreen " + wide + "\n[kelvarin] cpu speed " +
           std::to_string(speed) + "x\n";
}

// Names without their folder, in a set, so that the order in which the directory is listed does
// not matter.
std::set<std::string> files_in(const fs::path& dir) {
    std::set<std::string> names;
    // The iterator would throw on a folder that does not exist; this way a run that dumped nothing
    // compares as an empty set.
    if (fs::is_directory(dir))
        for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// The executable that belongs to the plugin "runner_draw". The two must go together: the runner
// compares the executable's start address with the one the code was recompiled from, as the
// moved.exe case shows.
std::string exe() { return guest_exe("runner_draw"); }

// Every case is a process of its own and both output streams are compared whole. The cases expect
// status 2, save for a bad --precise-vertices value, which ends with 1.
TEST(RunnerOptions, BadUsageAndBadValuesAreRefusedWithTheirMessageAndStatus) {
    const std::string e = exe();
    // The word "usage" at the end of err is a marker that the loop below replaces, so a message
    // may stand before it.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;  // "usage" for the usage text
    } cases[] = {
        {{}, 2, "usage"},
        {{"--bogus", e}, 2, "[kelvarin] unknown option --bogus\nusage"},
        {{"--", e, e}, 2, "usage"},  // after "--" every argument is a path
        {{"--headless"}, 2, "usage"},
        {{e, "--frames"}, 2, "usage"},
        {{e, e}, 2, "usage"},
        {{"--headless", "-x", e}, 2, "usage"},  // "-x" is a path, and so a second one
        {{"--filter", "linear", e}, 2, "[kelvarin] --filter needs nearest or bilinear\n"},
        {{"--frames", "0", e}, 2, "[kelvarin] --frames needs a positive number\n"},
        {{"--frames", "5x", e}, 2, "[kelvarin] --frames needs a positive number\n"},
        {{"--frames", "", e}, 2, "[kelvarin] --frames needs a positive number\n"},
        {{"--frames", "-3", e}, 2, "[kelvarin] --frames needs a positive number\n"},
        {{"--frames", " ", e}, 2, "[kelvarin] --frames needs a positive number\n"},
        {{"--renderer", "opengl", e}, 2, "[kelvarin] unknown renderer 'opengl' (use dx12, vulkan or software)\n"},
        {{"--renderer", "Vulkan", e}, 2, "[kelvarin] unknown renderer 'Vulkan' (use dx12, vulkan or software)\n"},
        {{"--scale", "0", e}, 2, "[kelvarin] --scale needs a number from 1 to 8\n"},
        {{"--scale", "9", e}, 2, "[kelvarin] --scale needs a number from 1 to 8\n"},
        {{"--scale", "2.5", e}, 2, "[kelvarin] --scale needs a number from 1 to 8\n"},
        {{"--scale", "", e}, 2, "[kelvarin] --scale needs a number from 1 to 8\n"},
        {{"--true-colour", "yes", e}, 2, "[kelvarin] --true-colour needs on or off\n"},
        {{"--true-colour", "ON", e}, 2, "[kelvarin] --true-colour needs on or off\n"},
        {{"--precise-vertices", "maybe", e}, 1, "[kelvarin] --precise-vertices needs on or off\n"},
        {{"--frame-limit", "1", e}, 2, "[kelvarin] --frame-limit needs on or off\n"},
        {{"--widescreen", "16:9", e}, 2, "[kelvarin] --widescreen takes on or off, not 16:9\n"},
        {{"--cpu-speed", "9", e}, 2, "[kelvarin] --cpu-speed takes 1 to 8, not 9\n"},
        {{"--cpu-speed", "", e}, 2, "[kelvarin] --cpu-speed takes 1 to 8, not \n"},
        {{"--cpu-speed", "4 ", e}, 2, "[kelvarin] --cpu-speed takes 1 to 8, not 4 \n"},
        {{"--input", "/nonexistent/script.txt", e}, 2, "[kelvarin] can't open input script /nonexistent/script.txt\n"},
        // One pass, first error wins, and a value is taken whatever it looks like.
        {{"--frames", "0", "--scale", "9", e}, 2, "[kelvarin] --frames needs a positive number\n"},
        {{"--scale", "9", "--frames", "0", e}, 2, "[kelvarin] --scale needs a number from 1 to 8\n"},
        {{"--frames", "--headless", e}, 2, "[kelvarin] --frames needs a positive number\n"},
        {{"--precise-vertices", "on", "--cpu-speed", "x", e}, 2, "[kelvarin] --cpu-speed takes 1 to 8, not x\n"},
        {{"--bogus", "--frames", "0", e}, 2, "[kelvarin] unknown option --bogus\nusage"},
        {{"--frames", "9223372036854775808", e},
         2,
         "[kelvarin] --frames takes at most 9223372036854775807, not "
         "9223372036854775808\n"},
        {{"--frames", "99999999999999999999999", e},
         2,
         "[kelvarin] --frames takes at most 9223372036854775807, not "
         "99999999999999999999999\n"},
        {{"--frames", "-99999999999999999999999", e}, 2, "[kelvarin] --frames needs a positive number\n"},
        {{"--dump-every", "0", e}, 2, "[kelvarin] --dump-every needs a positive number\n"},
        {{"--dump-every", "-5", e}, 2, "[kelvarin] --dump-every needs a positive number\n"},
        {{"--dump-every", "abc", e}, 2, "[kelvarin] --dump-every needs a positive number\n"},
        {{"--dump-every", "2x", e}, 2, "[kelvarin] --dump-every needs a positive number\n"},
        {{"--dump-every", "99999999999999999999", e}, 2, "[kelvarin] --dump-every needs a positive number\n"},
    };
    for (const Case& c : cases) {
        std::string what;
        // The quotes keep an empty or blank value visible in a failure, such as '--frames' ''.
        for (const std::string& a : c.args) what += "'" + a + "' ";
        const RunResult r = run_game("runner_draw", c.args);
        EXPECT_TRUE(r.exited) << what << describe(r);
        EXPECT_EQ(r.status, c.status) << what << describe(r);
        std::string want = c.err;
        // Only a marker at the very end counts: "[kelvarin] unknown option --bogus\nusage" keeps
        // its first line and its last five characters give way to the usage text. The length is
        // tested first, since size() - 5 would wrap around on a shorter text.
        if (want.size() >= 5 && want.compare(want.size() - 5, 5, "usage") == 0)
            want = want.substr(0, want.size() - 5) + usage_text();
        EXPECT_EQ(r.err, want) << what;
        // Nothing on standard output means that the options were refused before the "loading"
        // line.
        EXPECT_EQ(r.out, "") << what;
    }
}

// Only the end of the output is compared. Where the tail begins with settings_lines, it reaches
// back to the memory card lines, so an unexpected line between those and the stop would still fail
// the case.
TEST(RunnerOptions, GoodValuesInEveryFormAreAccepted) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        std::string tail;  // the end of standard output
    } cases[] = {
        {{"--frames", "+2"}, "[kelvarin] stopped after 2 frames\n"},
        {{"--frames", " 2"}, "[kelvarin] stopped after 2 frames\n"},
        {{"--frames", "9", "--frames", "2"}, "[kelvarin] stopped after 2 frames\n"},  // the last one counts
        {{"--frames", "9223372036854775807", "--frames", "2"}, "[kelvarin] stopped after 2 frames\n"},
        {{"--frames", "1", "--"}, "[kelvarin] stopped after 1 frames\n"},  // the path follows "--"
        {{"--frames", "1", "--scale", "1", "--true-colour", "on", "--filter", "bilinear", "--frame-limit", "off",
          "--fullscreen", "--screenshot", (dir / "shot.bmp").string(), "--renderer", "software"},
         "[kelvarin] stopped after 1 frames\n"},
        {{"--frames", "1", "--cpu-speed", "+8"},
         settings_lines("off", "off", 8) + "[kelvarin] stopped after 1 frames\n"},
        {{"--frames", "1", "--widescreen", "on"},
         settings_lines("off", "on (16:9)") + "[kelvarin] stopped after 1 frames\n"},
        {{"--frames", "1", "--widescreen", "on", "--widescreen", "off"},
         settings_lines() + "[kelvarin] stopped after 1 frames\n"},
    };
    // One case writes shot.bmp, and it stops after one frame; that is why the picture is checked
    // after the loop against scene 0.
    for (const Case& c : cases) {
        std::string what;
        for (const std::string& a : c.args) what += "'" + a + "' ";
        // The common options come first and the path last. A case can so override a common option
        // by repeating it, and the case that ends in "--" has the path directly behind it.
        std::vector<std::string> args = {"--headless", "--renderer", "software"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(exe());
        const RunResult r = run_game("runner_draw", args);
        EXPECT_EQ(r.status, 0) << what << describe(r);
        // Must stop the test here: with an output shorter than the tail, the subtraction in the
        // next line would wrap around and substr would throw.
        ASSERT_GE(r.out.size(), c.tail.size()) << what << describe(r);
        EXPECT_EQ(r.out.substr(r.out.size() - c.tail.size()), c.tail) << what << describe(r);
    }
    // Headless, the screenshot is the picture in video memory when the game stopped.
    EXPECT_EQ(check_scene(read_bmp(dir / "shot.bmp"), 0), "");
}

// Each case ends with status 1. Comparing both streams whole also shows how far the start got: a
// bad dump folder is refused before "loading" is printed, a wrong start address only after the
// settings lines.
TEST(RunnerStartup, FailuresStopTheStartWithTheirMessage) {
    TempDir dir;
    const std::vector<uint8_t> draw = read_file(exe());
    // The header of a PS-X EXE takes 2048 bytes, so a longer file has something behind it, and the
    // header bytes read next are sure to exist.
    ASSERT_GT(draw.size(), 2048u);
    // The start address is a little-endian word at offset 0x10: bytes 00 00 01 80 would give
    // 80010000. The top byte is widened to unsigned first, because shifting a value of 0x80 or
    // more by 24 does not fit a signed int.
    const uint32_t entry = draw[0x10] | draw[0x11] << 8 | draw[0x12] << 16 | uint32_t(draw[0x13]) << 24;

    // A plain file that the two dump cases use as if it were a folder, so that nothing can be
    // created beneath it, whatever rights the test runs with.
    write_file(dir / "a-file", "x");
    write_file(dir / "text.exe", "this is not an executable\n");
    // The header is whole and 952 bytes follow it, so this one is refused for its length and not
    // for its first bytes. The message is the same as for the text file.
    write_file(dir / "short.exe", std::vector<uint8_t>(draw.begin(), draw.begin() + 3000));
    std::vector<uint8_t> moved = draw;
    // Only the lowest byte is changed, while the expected message adds 0x10 to the whole address.
    // The two agree as long as that byte is below F0 and nothing carries: 00 becomes 10 in both.
    moved[0x10] = static_cast<uint8_t>(entry + 0x10);
    write_file(dir / "moved.exe", moved);
    // The disc holds a good executable, but nothing names it: the runner does not go looking for
    // one.
    ASSERT_TRUE(make_iso(dir / "nocnf.iso", {{"MAIN.EXE", draw}}));
    const std::string cnf = "BOOT = cdrom:\\GONE.EXE;1\r\n";
    // Here SYSTEM.CNF names a file that the disc does not hold. The name printed is the bare
    // GONE.EXE, without the device, the backslash or the ";1".
    ASSERT_TRUE(make_iso(dir / "gone.iso", {{"SYSTEM.CNF", {cnf.begin(), cnf.end()}}, {"MAIN.EXE", draw}}));
    const std::string blank = "BOOT = cdrom:\\EMPTY.EXE;1\r\n";
    // The named file exists but has no bytes; it is reported in the same words as a missing one.
    ASSERT_TRUE(make_iso(dir / "empty.iso", {{"SYSTEM.CNF", {blank.begin(), blank.end()}}, {"EMPTY.EXE", {}}}));
    // Without a SYSTEM.CNF no boot file is found, so the folder's own path is what the runner
    // tries to load and then cannot read.
    fs::create_directories(dir / "plain");
    // An extracted folder whose SYSTEM.CNF points outside it, at a real
    // executable: refused, so the folder itself is what cannot be read.
    write_file(dir / "outside.exe", draw);
    write_file(dir / "escape" / "SYSTEM.CNF", "BOOT = cdrom:\\..\\outside.exe;1\n");

    const std::string d = dir.path().string();
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string err;
    } cases[] = {
        {{"--dump", d + "/a-file/dumps", exe()}, "", "[kelvarin] cannot create " + d + "/a-file/dumps\n"},
        // Under a file, so the sound dump's folder cannot exist.
        {{"--dump-audio", d + "/a-file/sound.wav", exe()},
         "",
         "[kelvarin] cannot write " + d + "/a-file/sound.wav: Not a directory\n"},
        // Nothing there to be a disc image by its content, whatever the name says.
        {{d + "/missing.iso"},
         "[kelvarin] loading " + d + "/missing.iso\n" + kNoDiscLine,
         "[kelvarin] cannot read " + d + "/missing.iso\n"},
        {{d + "/nocnf.iso"}, "", "[kelvarin] " + d + "/nocnf.iso has no SYSTEM.CNF naming a boot executable\n"},
        {{d + "/gone.iso"}, "[kelvarin] loading GONE.EXE from the disc image\n", "[kelvarin] cannot read GONE.EXE\n"},
        {{d + "/empty.iso"},
         "[kelvarin] loading EMPTY.EXE from the disc image\n",
         "[kelvarin] cannot read EMPTY.EXE\n"},
        {{d + "/plain"},
         "[kelvarin] loading " + d + "/plain\n" + kNoDiscLine,
         "[kelvarin] cannot read " + d + "/plain\n"},
        {{d + "/escape"},
         "[kelvarin] loading " + d + "/escape\n" + kNoDiscLine,
         "[kelvarin] cannot read " + d + "/escape\n"},
        {{d + "/none.exe"},
         "[kelvarin] loading " + d + "/none.exe\n" + kNoDiscLine,
         "[kelvarin] cannot read " + d + "/none.exe\n"},
        {{d + "/text.exe"},
         "[kelvarin] loading " + d + "/text.exe\n" + kNoDiscLine,
         "[kelvarin] " + d + "/text.exe is not a PS-X EXE\n"},
        {{d + "/short.exe"},
         "[kelvarin] loading " + d + "/short.exe\n" + kNoDiscLine,
         "[kelvarin] " + d + "/short.exe is not a PS-X EXE\n"},
        {{"--renderer", "software", d + "/moved.exe"},
         "[kelvarin] loading " + d + "/moved.exe\n" + kNoDiscLine + settings_lines(),
         "[kelvarin] " + d + "/moved.exe starts at " +
             [&] {
                 // Eight hex digits and the terminator.
                 char b[9];
                 std::snprintf(b, sizeof b, "%08X", entry + 0x10);
                 return std::string(b);
             }() +
             " but the code was recompiled from an executable starting at " +
             [&] {
                 char b[9];
                 std::snprintf(b, sizeof b, "%08X", entry);
                 return std::string(b);
             }() +
             ".\n           Recompile from this file.\n"},
        // Named on the command line: no fallback.
        {{"--renderer", "dx12", exe()},
         "[kelvarin] loading " + exe() + "\n" + kNoDiscLine +
             "[kelvarin] memory card 1: none\n[kelvarin] memory card 2: none\n"
             "[kelvarin] renderer 'dx12' is not available in this build\n",
         ""},
    };
    // The runner is headless in every case, so that a machine without a display gives the failure
    // under test and not one about the window.
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--headless"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run_game("runner_draw", args);
        EXPECT_TRUE(r.exited) << c.args.back() << describe(r);
        EXPECT_EQ(r.status, 1) << c.args.back() << describe(r);
        EXPECT_EQ(r.out, c.out) << c.args.back();
        EXPECT_EQ(r.err, c.err) << c.args.back();
    }
    // The runner must not have made way for the dump folder by replacing the file that stood
    // there.
    EXPECT_TRUE(fs::is_regular_file(dir / "a-file"));
}

// The one start in these tests without --headless. It has to end by itself with status 1 and
// without having run a frame.
TEST(RunnerStartup, WithoutADisplayTheWindowCannotOpen) {
    RunOptions opt;
    // SDL_VIDEODRIVER goes as well, since it could name a driver such as "dummy" that opens a
    // window without any display.
    opt.unset_env = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    const RunResult r = run_game("runner_draw", {"--frames", "1", "--renderer", "software", exe()}, opt);
    EXPECT_TRUE(r.exited) << describe(r);
    EXPECT_EQ(r.status, 1) << describe(r);
    // The reason between the two fixed parts comes from the system's window code and differs
    // between machines, so it is not compared.
    EXPECT_NE(r.err.find("[kelvarin] cannot open a window: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(use --headless)"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("stopped"), std::string::npos) << r.out;
}

TEST(RunnerHeadless, DumpsEveryFrameAndStopsAtTheFrameCount) {
    TempDir dir;
    const fs::path dumps = dir / "out" / "dumps";  // made with its parents
    const RunResult r =
        run_game("runner_draw", {"--headless", "--renderer", "software", "--frames", "5", "--dump", dumps, exe()});
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_TRUE(r.exited);
    // The whole output, in order: any extra line on a plain headless run fails here.
    EXPECT_EQ(r.out, "[kelvarin] loading " + exe() + "\n" + kNoDiscLine + settings_lines() +
                         "[kelvarin] stopped after 5 frames\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(files_in(dumps), (std::set<std::string>{"frame_0001.bmp", "frame_0002.bmp", "frame_0003.bmp",
                                                      "frame_0004.bmp", "frame_0005.bmp"}));
    // Frame k shows the scene drawn before the k-th vertical blank.
    for (int k = 1; k <= 5; ++k) {
        // At least four digits, padded with zeros, counted from 1.
        char name[32];
        std::snprintf(name, sizeof name, "frame_%04d.bmp", k);
        // Files count from 1 and scenes from 0, so frame_0001.bmp must show scene 0 and
        // frame_0005.bmp scene 4.
        EXPECT_EQ(check_scene(read_bmp(dumps / name), k - 1), "") << name;
    }
}

// Files keep the number of their frame and are not counted anew: with every third of 7 frames
// there are 0003 and 0006, and the seventh leaves nothing. A leading plus sign is taken here as it
// is for --frames.
TEST(RunnerHeadless, DumpEveryNthFrame) {
    struct Case {
        const char* every;
        const char* frames;
        std::set<std::string> files;
    } cases[] = {
        {"3", "7", {"frame_0003.bmp", "frame_0006.bmp"}},
        {"+2", "4", {"frame_0002.bmp", "frame_0004.bmp"}},
        {"1", "2", {"frame_0001.bmp", "frame_0002.bmp"}},
    };
    for (const Case& c : cases) {
        // A folder for each case, as files left by the one before would end up in the compared
        // set.
        TempDir dir;
        const RunResult r = run_game("runner_draw", {"--headless", "--renderer", "software", "--dump-every", c.every,
                                                     "--frames", c.frames, "--dump", dir.path(), exe()});
        ASSERT_EQ(r.status, 0) << c.every << describe(r);
        EXPECT_EQ(files_in(dir.path()), c.files) << c.every;
    }
}

TEST(RunnerHeadless, AFullSizeDisplayIsDumpedWhole) {
    TempDir dir;
    // This guest has a plugin and an executable of its own; both names change together.
    const RunResult r = run_game("runner_draw_hires", {"--headless", "--renderer", "software", "--frames", "2",
                                                       "--dump", dir.path(), guest_exe("runner_draw_hires")});
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_EQ(check_scene(read_bmp(dir / "frame_0002.bmp"), 1, 640, 480), "");
}

TEST(RunnerHeadless, GameCodeThatReturnsEndsTheProcessNormally) {
    TempDir dir;
    // 100 frames is a bound that must not be reached. The game code returns long before, and a
    // return that went unnoticed would show as "stopped after 100 frames" and not as a hang.
    const RunResult r = run_game("runner_draw_return", {"--headless", "--renderer", "software", "--frames", "100",
                                                        "--dump", dir.path(), guest_exe("runner_draw_return")});
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_TRUE(r.exited);
    // The game's return value, 2A or 42, is only printed. The process still ends with status 0, as
    // checked above.
    const std::string tail = settings_lines() + "[kelvarin] game code returned (v0 = 0000002A)\n";
    ASSERT_GE(r.out.size(), tail.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    // It returned after its third scene, before a third vertical blank.
    EXPECT_EQ(files_in(dir.path()), (std::set<std::string>{"frame_0001.bmp", "frame_0002.bmp"}));
}

// The device the game process chooses, from the line it prints when the
// Vulkan renderer starts; empty when there is none.
std::string vulkan_device() {
    // Vulkan is asked for by name because the default would fall back to software with status 0;
    // by name, a missing device makes the run fail.
    const RunResult r = run_game("runner_draw", {"--headless", "--renderer", "vulkan", "--frames", "1", exe()});
    // The name is what stands between these two texts. The tail holds the default scale: should
    // the default change from 4x, the tail is no longer found, this returns an empty name and
    // RendererChoice quietly leaves out its cases with a device.
    const std::string key = "[kelvarin] Vulkan renderer on ", tail = " at 4x\n";
    const size_t at = r.out.find(key);
    if (r.status != 0 || at == std::string::npos) return "";
    const size_t end = r.out.find(tail, at);
    return end == std::string::npos ? "" : r.out.substr(at + key.size(), end - at - key.size());
}

// The loader finds no driver at all.
RunOptions without_vulkan() {
    RunOptions opt;
    // The Vulkan loader knows its driver list under both names, the second being the newer.
    // Setting both hides the drivers from old and new loaders alike.
    opt.set_env["VK_ICD_FILENAMES"] = "/nonexistent/icd.json";
    opt.set_env["VK_DRIVER_FILES"] = "/nonexistent/icd.json";
    return opt;
}

TEST(RunnerHeadless, RendererChoice) {
    // Found once, before the cases, since their expected lines contain the device name.
    const std::string device = vulkan_device();
    if (device.empty()) std::printf("no Vulkan device: the cases that need one are left out\n");
    const std::string missing = "[kelvarin] Vulkan is not available on this machine (try --renderer software)\n";
    const std::string fallback = missing + "[kelvarin] using the software renderer\n";
    auto on = [&](int scale) {
        return "[kelvarin] Vulkan renderer on " + device + " at " + std::to_string(scale) + "x\n";
    };
    // renderer_lines is what is printed between the memory cards and the precise vertices line.
    // precise is the state the runner reports and not the option given; it is left empty where the
    // start fails before that line.
    struct Case {
        std::vector<std::string> args;
        bool hide_vulkan;
        std::string renderer_lines;
        const char* precise;
        int status;
    };
    std::vector<Case> cases = {
        {{"--renderer", "software"}, false, "", "off", 0},
        {{"--renderer", "software", "--precise-vertices", "off"}, false, "", "off", 0},
        // No device: the default falls back, a renderer asked for by name does not.
        {{}, true, fallback, "off", 0},
        {{"--scale", "2", "--precise-vertices", "on"},
         true,
         fallback + "[kelvarin] precise vertices need a hardware renderer; drawing on whole pixels\n",
         "off",
         0},
        {{"--renderer", "vulkan"}, true, missing, "", 1},
        {{"--renderer", "vulkan", "--scale", "1"}, true, missing, "", 1},
    };
    if (!device.empty()) {
        // Left to choose, the player takes the Vulkan device at 4x, precise
        // vertices on by themselves above 1x; but where that device is a CPU
        // implementation, the software renderer.
        char name[256] = {};
        // This asks in the test's own process, while the name in device came from the game
        // process. The comparison below makes sure that both talk about the same device before the
        // case is built on the answer.
        if (devices_vulkan_device_is_cpu(name, sizeof name) == 1) {
            EXPECT_EQ(device, name);
            cases.push_back({{},
                             false,
                             "[kelvarin] the only Vulkan device, " + device +
                                 ", is a CPU implementation: using the software renderer (--renderer vulkan draws "
                                 "with it)\n",
                             "off",
                             0});
        } else {
            cases.push_back({{}, false, on(4), "on", 0});
        }
        // These five hold on a CPU implementation too. Naming the renderer takes such a device,
        // and so does giving a scale: of the cases here, only the start without any renderer
        // option turns to software.
        cases.push_back({{"--renderer", "vulkan"}, false, on(4), "on", 0});
        // At 1x precise vertices stay off unless asked for; the case with "--scale 1
        // --precise-vertices on" shows that an explicit choice wins over this default.
        cases.push_back({{"--renderer", "vulkan", "--scale", "1"}, false, on(1), "off", 0});
        cases.push_back({{"--scale", "2", "--precise-vertices", "off"}, false, on(2), "off", 0});
        cases.push_back({{"--scale", "1", "--precise-vertices", "on", "--true-colour", "on"}, false, on(1), "on", 0});
        cases.push_back({{"--scale", "8", "--true-colour", "off"}, false, on(8), "on", 0});
    }
    for (const Case& c : cases) {
        std::string name;
        for (const std::string& a : c.args) name += a + " ";
        SCOPED_TRACE(name + (c.hide_vulkan ? "(no Vulkan)" : ""));
        TempDir dir;
        std::vector<std::string> args = {"--headless", "--frames", "2", "--dump", dir.path().string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(exe());
        RunOptions opt = c.hide_vulkan ? without_vulkan() : RunOptions{};
        // The layer's results go to this case's own folder, and the object is kept because
        // problems() is asked once the process has ended.
        const test_common::VkLayerRun layer = test_common::vk_layer_run(dir.path());
        // A run with hidden drivers has no Vulkan work to watch, so its environment holds just the
        // two loader variables.
        if (!c.hide_vulkan) opt.set_env.merge(layer.env());
        const RunResult r = run_game("runner_draw", args, opt);
        ASSERT_EQ(r.status, c.status) << describe(r);
        const std::string start = "[kelvarin] loading " + exe() + "\n" + kNoDiscLine +
                                  "[kelvarin] memory card 1: none\n[kelvarin] memory card 2: none\n" + c.renderer_lines;
        // A renderer that was named and is missing ends the start at once: no settings lines
        // follow and there is no frame to look at.
        if (c.status != 0) {
            EXPECT_EQ(r.out, start);
            continue;
        }
        EXPECT_EQ(r.out, start + "[kelvarin] precise vertices " + c.precise +
                             "\n[kelvarin] widescreen off\n[kelvarin] cpu speed 4x\n"
                             "[kelvarin] stopped after 2 frames\n");
        // The same check for both renderers and at every scale: 1x and 8x must leave the same
        // scene in the dump.
        EXPECT_EQ(check_scene(read_bmp(dir / "frame_0002.bmp"), 1), "");
        // The line about a device that is a CPU implementation mentions Vulkan too, but does not
        // contain these words, so a run drawn by the software renderer is not asked for layer
        // results.
        if (c.renderer_lines.find("Vulkan renderer on") != std::string::npos) {
            EXPECT_EQ(layer.problems(), "");
        }
    }
}

TEST(RunnerHeadless, WidescreenSqueezesTheGamesOwnVertices) {
    for (const char* wide : {"off", "on"}) {
        TempDir dir;
        const RunResult r = run_game("runner_draw", {"--headless", "--renderer", "software", "--frames", "1",
                                                     "--widescreen", wide, "--dump", dir.path(), exe()});
        ASSERT_EQ(r.status, 0) << describe(r);
        const Bmp img = read_bmp(dir / "frame_0001.bmp");
        // pixel() is only worth asking once the picture was read without a problem.
        ASSERT_EQ(img.problem, "");
        const bool on = std::string(wide) == "on";
        // x' = 40 + 3x / 4 around the display's centre: the triangle moves right
        // and narrows; the fill covers the whole display either way.
        EXPECT_EQ(img.pixel(20, 60), on ? kBackground : kRed) << wide;
        // Squeezed, x = 0 lands on 40, which clears pixel 20, and x = 104 lands on 40 + 78 = 118,
        // which turns red. The centre stays put: 160 gives 40 + 120 = 160.
        EXPECT_EQ(img.pixel(118, 18), on ? kRed : kBackground) << wide;
        // Had the fill been squeezed as well, it would cover only 40 to 280, and these two pixels
        // near the display's edges would show it.
        EXPECT_EQ(img.pixel(2, 2), kBackground) << wide;
        EXPECT_EQ(img.pixel(319, 2), kBackground) << wide;
    }
}

TEST(RunnerHeadless, TheFrameLimitPacesOnlyAWindow) {
    // Headless, the frame limit is taken and there is no window to pace or time:
    // no frame-rate line. That the frame hook then never waits is checked on a
    // clock of the test's own (window_display_tests), not by how long this run
    // takes on a machine that may be loaded.
    const RunResult r = run_game(
        "runner_draw", {"--headless", "--renderer", "software", "--frame-limit", "on", "--frames", "180", exe()});
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_NE(r.out.find("[kelvarin] stopped after 180 frames\n"), std::string::npos) << r.out;
    // The frame-rate line is known by these words; the stop line has a newline after "frames" and
    // does not match.
    EXPECT_EQ(r.out.find(" frames in "), std::string::npos) << r.out;
}

// Every kind of boot source, and what tells a disc image from a file.
TEST(RunnerBoot, FromAnExecutableAFolderAndDiscImages) {
    TempDir dir;
    const std::vector<uint8_t> draw = read_file(exe());
    // Written without blanks around the equals sign, without a backslash-free name and with
    // further keys behind BOOT, while the folder's file below has blanks and a sub-folder: both
    // forms have to be understood.
    const std::string cnf = "BOOT=cdrom:\\GAME_001.01;1\r\nTCB=4\r\nEVENT=10\r\nSTACK=801FFFF0\r\n";
    const std::vector<uint8_t> cnf_bytes(cnf.begin(), cnf.end());
    ASSERT_TRUE(make_iso(dir / "disc.iso", {{"SYSTEM.CNF", cnf_bytes}, {"GAME_001.01", draw}}));
    const std::vector<uint8_t> iso = read_file(dir / "disc.iso");
    write_file(dir / "upper.IMG", iso);
    // The same disc as raw sectors. Both cue sheets below name this file, without a folder, so it
    // has to lie beside them.
    write_file(dir / "mode2.bin", wrap_raw(iso, 2));
    write_file(dir / "mode1.Bin", wrap_raw(iso, 1));
    write_file(dir / "sheet.CUE", "FILE \"mode2.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    // Discs by their content under any name, as the launcher reads them too.
    for (const char* name : {"raw.mdf", "rawdisc", "disc.bin.part", "raw-named.iso"})
        write_file(dir / name, wrap_raw(iso, 2));
    // A cue sheet under another extension, with a byte order mark and Windows line ends. The
    // literal is split after the mark because a hex escape takes every hex digit that follows, and
    // the F of FILE is one.
    write_file(dir / "sheet.txt",
               "\xEF\xBB\xBF"
               "FILE \"mode2.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n");
    // An extracted disc folder whose boot file sits in a sub-folder.
    write_file(dir / "folder" / "SYSTEM.CNF", std::string("BOOT = cdrom:\\DIR\\MAIN.EXE;1\r\n"));
    write_file(dir / "folder" / "DIR" / "MAIN.EXE", draw);
    // Not disc images, whatever their names say: executables.
    write_file(dir / "game.cue2", draw);
    write_file(dir / "game", draw);
    write_file(dir / "plain.exe", draw);
    write_file(dir / "exe.iso", draw);

    const std::string d = dir.path().string();
    const std::string from_disc = "[kelvarin] loading GAME_001.01 from the disc image\n";
    struct Case {
        std::string path;
        std::string loading;
    } cases[] = {
        {d + "/plain.exe", "[kelvarin] loading " + d + "/plain.exe\n" + kNoDiscLine},
        {d + "/folder", "[kelvarin] loading " + d + "/folder/DIR/MAIN.EXE\n" + kNoDiscLine},
        {d + "/disc.iso", from_disc},
        {d + "/upper.IMG", from_disc},
        {d + "/mode2.bin", from_disc},
        {d + "/mode1.Bin", from_disc},
        {d + "/sheet.CUE", from_disc},
        {d + "/raw.mdf", from_disc},
        {d + "/rawdisc", from_disc},
        {d + "/disc.bin.part", from_disc},
        {d + "/raw-named.iso", from_disc},
        {d + "/sheet.txt", from_disc},
        {d + "/game.cue2", "[kelvarin] loading " + d + "/game.cue2\n" + kNoDiscLine},
        {d + "/game", "[kelvarin] loading " + d + "/game\n" + kNoDiscLine},
        {d + "/exe.iso", "[kelvarin] loading " + d + "/exe.iso\n" + kNoDiscLine},
    };
    for (const Case& c : cases) {
        // Kept apart from the boot sources and new for each case, so the frame looked at below
        // cannot come from an earlier run.
        TempDir dumps;
        const RunResult r = run_game(
            "runner_draw", {"--headless", "--renderer", "software", "--frames", "2", "--dump", dumps.path(), c.path});
        ASSERT_EQ(r.status, 0) << c.path << describe(r);
        EXPECT_EQ(r.out, c.loading + settings_lines() + "[kelvarin] stopped after 2 frames\n") << c.path;
        EXPECT_EQ(r.err, "") << c.path;
        // The printed line tells which file was chosen; the picture shows that its contents were
        // read correctly, through raw sectors and cue sheets too.
        EXPECT_EQ(check_scene(read_bmp(dumps / "frame_0002.bmp"), 1), "") << c.path;
    }
}

// SIGTERM, SIGINT or SIGHUP (the launcher's end, Ctrl-C) ends the game at its
// next frame as a closed window does: the sound dump finished, the screenshot
// written, status 0. Ctrl-C reaches a game twice (from the terminal and from
// its launcher); the second changes nothing.
TEST(RunnerHeadless, AnEndSignalStopsTheGameAtItsNextFrame) {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        TempDir dir;
        RunOptions opt;
        // Called while the game runs: true keeps it waiting, false ends the watching once the
        // signals are sent. Waiting for the fifth dump places them in the middle of the game and
        // not in its start.
        opt.while_running = [&](pid_t pid) {
            if (!fs::exists(dir / "dumps" / "frame_0005.bmp")) return true;
            kill(pid, sig);
            kill(pid, sig);
            return false;
        };
        // No --frames here, so only the signal can end the run.
        const RunResult r =
            run_game("runner_draw",
                     {"--headless", "--renderer", "software", "--dump", (dir / "dumps").string(), "--dump-audio",
                      (dir / "s.wav").string(), "--screenshot", (dir / "shot.bmp").string(), exe()},
                     opt);
        EXPECT_TRUE(r.exited) << describe(r);
        EXPECT_EQ(r.status, 0) << describe(r);
        char text[128];
        std::snprintf(text, sizeof text, "[kelvarin] ended by signal %d (%s)\n", sig, strsignal(sig));
        ASSERT_GE(r.out.size(), std::strlen(text)) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - std::strlen(text)), text);
        const std::vector<uint8_t> wav = read_file(dir / "s.wav");
        ASSERT_GE(wav.size(), 44u);
        // The size of the sound data, little-endian, at offset 40 of the 44-byte WAV header. It
        // equals the rest of the file only when the header was written again after the last sound.
        const uint32_t data = wav[40] | wav[41] << 8 | wav[42] << 16 | uint32_t(wav[43]) << 24;
        EXPECT_EQ(44u + data, wav.size()) << "the dump's header was finished";
        EXPECT_EQ(read_bmp(dir / "shot.bmp").problem, "");
    }
}

// A game process that ends without its stop (a restart for captured code, an
// abort, a crash) leaves a sound dump whose header was brought up to date
// about once a second: readable up to then.
TEST(RunnerSoundDump, AKilledGameLeavesADumpReadableToTheLastSecond) {
    TempDir dir;
    const fs::path wav = dir / "dump.wav";
    // Bytes of sound in one second: 44100 times 4.
    constexpr uintmax_t kSecond = 176400;
    RunOptions opt;
    opt.while_running = [&](pid_t pid) {
        std::error_code ec;
        const uintmax_t size = fs::file_size(wav, ec);
        // Waits for three and a half seconds of sound, 44 + 529200 + 88200 = 617444 bytes. The
        // half second gives the header time to be brought up to three seconds. Until the file
        // exists, ec is set and size means nothing.
        if (ec || size < 44 + 3 * kSecond + kSecond / 2) return true;
        // SIGKILL cannot be caught, so nothing of the runner's own stop can finish the header.
        kill(pid, SIGKILL);
        return false;
    };
    const RunResult r = run_game("spu_tone", {"--headless", "--dump-audio", wav.string(), guest_exe("spu_tone")}, opt);
    // Ended by a signal and not by an exit; status then holds the signal's number.
    ASSERT_FALSE(r.exited) << describe(r);
    ASSERT_EQ(r.status, SIGKILL);
    const std::vector<uint8_t> b = read_file(wav);
    ASSERT_GE(b.size(), 44u);
    auto u32 = [&](size_t at) {
        return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24);
    };
    const uint32_t data = u32(40);
    EXPECT_GE(data, 3 * kSecond) << "the sizes of the last full second";
    EXPECT_EQ(data % 4, 0u);
    // The header may lag behind the sound already written but must never promise more than the
    // file holds, or a player would read past its end. The sum is made in the wider type so that
    // it cannot wrap.
    EXPECT_LE(44 + uintmax_t{data}, b.size());
    // The RIFF size counts what follows its own first 8 bytes: the other 36 of the header and the
    // sound. For 529200 bytes of sound it is 529236, so both sizes must have been updated
    // together.
    EXPECT_EQ(u32(4), data + 36);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
}

}  // namespace
