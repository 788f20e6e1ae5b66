// The window module against a real X server (run by on_xvfb.sh, with a black
// root window): what it shows is read back both from the X server and through
// its own screenshot, controllers are SDL virtual joysticks, and sound goes to
// SDL's dummy and disk drivers.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "platform/platform.h"
#include "runner/frame_hook.h"
#include "runner/runner_state.h"
#include "runner/window.h"
#include "runner/window_fit.h"
#include "tests/common/test_util.h"

namespace fs = std::filesystem;

namespace {

// RGB pixels, three bytes each, rows from the top down without padding. A width of 0 is how the
// readers below report failure. at() does no range check, so callers test the size first.
struct Image {
    int w = 0;
    int h = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * w + x) * 3]; }
};

std::vector<uint8_t> slurp(const std::string& path) { return test_common::read_bytes(path); }

// Accepts a file only if its length is exactly the 54 header bytes plus the padded rows that its
// own width and height call for. A truncated or oversized file therefore comes back as an empty
// Image instead of a partly filled one.
Image read_bmp(const std::string& path) {
    std::vector<uint8_t> b = slurp(path);
    Image img;
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return img;
    auto u32 = [&](size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24; };
    int w = u32(18);
    int h = u32(22);
    // Rounds the row up to a multiple of four: a width of 3 gives (9 + 3) & ~3 = 12.
    size_t row = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
    if (b.size() != 54 + row * h) return img;
    img.w = w;
    img.h = h;
    img.rgb = test_common::bmp_rows_to_rgb(b, w, h);
    return img;
}

// The whole X screen, as the X server holds it.
Image grab_screen(const fs::path& dir) {
    std::string ppm = (dir / "screen.ppm").string();
    // A pipe returns the status of its last command, here convert. The header and length checks
    // further down also reject a file that holds no usable picture.
    std::string cmd = "xwd -root -silent -display \"$DISPLAY\" | /usr/bin/convert xwd:- ppm:" + ppm;
    Image img;
    if (std::system(cmd.c_str()) != 0) return img;
    std::vector<uint8_t> b = slurp(ppm);
    // P6 header: four fields between white space and '#' comments.
    size_t at = 0;
    // In order: the magic, width, height and largest sample value. The magic is compared but not
    // stored, so field[0] stays 0.
    long field[4] = {};
    for (long& f : field) {
        // Goes round again after a comment, because more white space or another comment may follow
        // it before the field starts.
        for (;;) {
            while (at < b.size() && std::isspace(b[at])) ++at;
            if (at < b.size() && b[at] == '#') {
                while (at < b.size() && b[at] != '\n') ++at;
                continue;
            }
            break;
        }
        // The address tells which field this is: the first is the text P6, the other three are
        // decimal numbers.
        if (&f == &field[0]) {
            if (at + 2 > b.size() || b[at] != 'P' || b[at + 1] != '6') return img;
            at += 2;
            continue;
        }
        while (at < b.size() && std::isdigit(b[at])) f = f * 10 + (b[at++] - '0');
    }
    int w = static_cast<int>(field[1]), h = static_cast<int>(field[2]);
    // Exactly one white space byte ends the header. Skipping more could swallow pixel bytes that
    // happen to have the value of a space or newline.
    size_t start = at + 1;
    // A largest value of 255 means one byte per sample, which is what the copy below assumes.
    if (field[3] != 255 || w < 1 || h < 1 || b.size() < start + static_cast<size_t>(w) * h * 3) return img;
    img.w = w;
    img.h = h;
    img.rgb.assign(b.begin() + start, b.begin() + start + static_cast<size_t>(w) * h * 3);
    return img;
}

// Every pixel differs from its neighbours and none is black, so shifts, flips,
// channel swaps and missing edges all show.
std::vector<uint8_t> pattern(int w, int h, int seed) {
    // Red and green stay within 16 to 239 and blue within 16 to 143, so nothing wraps in a byte.
    // With seed 0, pixel (0,0) is 16,16,16 and (1,0) is 17,16,17. Another seed shifts the values,
    // which lets tests tell two frames apart: seed 5 starts at 21,21,21.
    std::vector<uint8_t> v;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            v.push_back(static_cast<uint8_t>(16 + (x + seed) % 224));
            v.push_back(static_cast<uint8_t>(16 + (y * 3 + seed) % 224));
            v.push_back(static_cast<uint8_t>(16 + ((x ^ y) + seed) % 128));
        }
    return v;
}

bool black(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0; }

// The frame scaled into `r` of `img` (offset by ox, oy): every source pixel at
// the centre of its block, no black inside the rectangle, black bars outside.
void expect_frame(const Image& img, int ox, int oy, int out_w, int out_h, const FitRect& r,
                  const std::vector<uint8_t>& frame, int fw, int fh, const char* what) {
    // These guard the unchecked indexing below. A failed ASSERT leaves just this helper; the
    // calling test carries on.
    ASSERT_GE(img.w, ox + out_w) << what;
    ASSERT_GE(img.h, oy + out_h) << what;
    int wrong = 0;
    for (int sy = 0; sy < fh; ++sy)
        for (int sx = 0; sx < fw; ++sx) {
            // Sampling the middle of a block keeps away from its edges, where rounding decides
            // which source pixel wins. With 320 pixels spread over 960, source column 0 covers 0
            // to 2 and is read at int(0.5 * 3) = 1, column 1 at int(1.5 * 3) = 4.
            int x = r.x + static_cast<int>((sx + 0.5) * r.w / fw);
            int y = r.y + static_cast<int>((sy + 0.5) * r.h / fh);
            const uint8_t* got = img.at(ox + x, oy + y);
            const uint8_t* want = &frame[(static_cast<size_t>(sy) * fw + sx) * 3];
            // The counter goes up on each mismatch but messages stop after five, so a wholly wrong
            // picture does not print 76800 failures.
            if (!std::equal(want, want + 3, got) && wrong++ < 5) {
                ADD_FAILURE() << what << ": source pixel " << sx << "," << sy << " at " << x << "," << y << " is "
                              << int(got[0]) << "," << int(got[1]) << "," << int(got[2]);
            }
        }
    int bars = 0, holes = 0;
    for (int y = 0; y < out_h; ++y)
        for (int x = 0; x < out_w; ++x) {
            // The right and bottom edges are exclusive. Counting black pixels inside as holes
            // works because the frames passed in come from pattern(), which produces no black.
            bool inside = x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
            bool b = black(img.at(ox + x, oy + y));
            if (inside && b) ++holes;
            if (!inside && !b) ++bars;
        }
    EXPECT_EQ(wrong, 0) << what;
    EXPECT_EQ(holes, 0) << what << ": black pixels inside the picture";
    EXPECT_EQ(bars, 0) << what << ": picture outside its rectangle";
}

// Our own lines of captured standard error; libraries may add theirs.
std::string kelvarin_lines(const std::string& err) {
    std::string out;
    size_t at = 0;
    while (at < err.size()) {
        size_t end = err.find('\n', at);
        end = end == std::string::npos ? err.size() : end + 1;
        // The prefix is 11 characters long. It is compared at the start of the line, so a library
        // line that merely contains it is left out. A last line without a newline is kept as it
        // is.
        if (err.compare(at, 11, "[kelvarin] ") == 0) out += err.substr(at, end - at);
        at = end;
    }
    return out;
}

class Window : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under on_xvfb.sh";
        char tmpl[] = "/tmp/kelvarin-window-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    // This also runs after tests that closed the window themselves or failed to open one. The
    // widescreen setting is applied separately from opening, so it is put back to 0 for the next
    // test.
    void TearDown() override {
        window_close();
        window_set_widescreen(0);
        fs::remove_all(dir_);
    }

    std::string path(const char* name) const { return (dir_ / name).string(); }

    // Presents a few times so that the X server has the picture, whatever the
    // renderer's swap does.
    static void show(const std::vector<uint8_t>& frame, int w, int h) {
        for (int i = 0; i < 3; ++i) {
            window_present(frame.data(), w, h);
            window_poll();
            SDL_Delay(30);
        }
    }

    // Reuses one file name and reads the file back at once, so a later call may overwrite it. The
    // check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
    Image screenshot() {
        std::string p = path("shot.bmp");
        EXPECT_EQ(window_screenshot(p.c_str()), 0);
        return read_bmp(p);
    }

    fs::path dir_;
};

TEST_F(Window, FitsTheFrameWithBarsOnScreenAndInScreenshots) {
    struct Case {
        const char* what;
        int wide_before, wide_after;
        int out_w, out_h;
        FitRect r;
    };
    // The setting at opening picks the window size; a later switch moves only the picture inside
    // it. A 16:9 picture in 960 x 720 is 960 * 9 / 16 = 540 high, leaving (720 - 540) / 2 = 90
    // above and below. A 4:3 picture in 1280 x 720 is 960 wide, leaving 160 on either side.
    const Case cases[] = {
        {"4:3 window, 4:3 picture", 0, 0, 960, 720, {0, 0, 960, 720}},
        {"4:3 window switched to 16:9", 0, 1, 960, 720, {0, 90, 960, 540}},
        {"16:9 window", 1, 1, 1280, 720, {0, 0, 1280, 720}},
        {"16:9 window switched to 4:3", 1, 0, 1280, 720, {160, 0, 960, 720}},
    };
    const std::vector<uint8_t> frame = pattern(320, 240, 0);
    for (const Case& c : cases) {
        window_set_widescreen(c.wide_before);
        ASSERT_EQ(window_open(0, 0), 0);
        window_set_widescreen(c.wide_after);
        show(frame, 320, 240);

        Image shot = screenshot();
        ASSERT_EQ(shot.w, c.out_w) << c.what;
        ASSERT_EQ(shot.h, c.out_h) << c.what;
        expect_frame(shot, 0, 0, c.out_w, c.out_h, c.r, frame, 320, 240, c.what);

        // On the X screen the window sits somewhere on the black root: find its
        // picture, and from it the window, which must match the screenshot. A
        // loaded X server may take a while to show the window at all.
        Image screen;
        // The box starts inside out, so x1 still being -1 after a scan means that no lit pixel was
        // found.
        int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
        for (int attempt = 0; attempt < 20; ++attempt) {
            screen = grab_screen(dir_);
            ASSERT_GT(screen.w, 0) << "xwd or convert failed";
            // Reset for each grab, so that a box from an earlier attempt cannot mix with the new
            // one.
            x0 = screen.w, y0 = screen.h, x1 = -1, y1 = -1;
            for (int y = 0; y < screen.h; ++y)
                for (int x = 0; x < screen.w; ++x)
                    if (!black(screen.at(x, y))) {
                        x0 = std::min(x0, x);
                        y0 = std::min(y0, y);
                        x1 = std::max(x1, x);
                        y1 = std::max(y1, y);
                    }
            if (x1 >= 0) break;
            show(frame, 320, 240);
        }
        // Both corners are inclusive, hence the + 1.
        ASSERT_EQ(x1 - x0 + 1, c.r.w) << c.what;
        ASSERT_EQ(y1 - y0 + 1, c.r.h) << c.what;
        // The bars are as black as the root window and cannot be found directly, so the window's
        // corner is worked out from the picture's: a 90-pixel bar on top puts the window 90 rows
        // above y0.
        int wx = x0 - c.r.x, wy = y0 - c.r.y;
        expect_frame(screen, wx, wy, c.out_w, c.out_h, c.r, frame, 320, 240, c.what);
        // Each row adds 0 or 1. Whole window rows are compared, so the bars must agree as well as
        // the picture.
        size_t diff = 0;
        for (int y = 0; y < c.out_h; ++y)
            diff += !std::equal(shot.at(0, y), shot.at(0, y) + c.out_w * 3, screen.at(wx, wy + y));
        EXPECT_EQ(diff, 0u) << c.what << ": rows where the screenshot differs from the screen";
        window_close();
    }
}

TEST_F(Window, NewFrameSizeReplacesThePicture) {
    ASSERT_EQ(window_open(0, 0), 0);
    // The size goes up and then down again, with a different seed for each frame, so pixels left
    // over from the previous size would fail the comparison.
    const std::vector<uint8_t> small = pattern(320, 240, 5);
    const std::vector<uint8_t> big = pattern(640, 480, 77);
    show(small, 320, 240);
    show(big, 640, 480);
    expect_frame(screenshot(), 0, 0, 960, 720, {0, 0, 960, 720}, big, 640, 480, "640x480 after 320x240");
    show(small, 320, 240);
    expect_frame(screenshot(), 0, 0, 960, 720, {0, 0, 960, 720}, small, 320, 240, "back to 320x240");
}

TEST_F(Window, EmptyFramesAreIgnored) {
    ASSERT_EQ(window_open(0, 0), 0);
    const std::vector<uint8_t> frame = pattern(320, 240, 9);
    const std::vector<uint8_t> other = pattern(320, 240, 100);
    show(frame, 320, 240);
    // A different pattern is passed so that a frame drawn by mistake would change the screenshot.
    // With both sizes negative the product is 76800, so a test of the product alone would let that
    // call through.
    window_present(other.data(), 0, 240);
    window_present(other.data(), 320, 0);
    window_present(other.data(), -320, -240);
    expect_frame(screenshot(), 0, 0, 960, 720, {0, 0, 960, 720}, frame, 320, 240, "after empty frames");
}

TEST_F(Window, FilterChoosesNearestOrLinearScaling) {
    // A 2 x 2 checker scaled up: nearest keeps two levels, linear blends them.
    const std::vector<uint8_t> checker = {0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0};
    for (int linear : {0, 1}) {
        ASSERT_EQ(window_open(0, linear), 0);
        show(checker, 2, 2);
        Image shot = screenshot();
        ASSERT_EQ(shot.w, 960);
        size_t between = 0;
        // Counts single bytes, not pixels, that are neither fully dark nor fully bright.
        for (size_t i = 0; i < shot.rgb.size(); ++i) between += shot.rgb[i] != 0 && shot.rgb[i] != 255;
        if (linear) {
            EXPECT_GT(between, shot.rgb.size() / 4) << "linear filtering blends the squares";
        } else {
            EXPECT_EQ(between, 0u) << "nearest filtering keeps the squares sharp";
            // Each source pixel covers 480 x 360, so the squares meet at (480, 360). The three
            // points lie 10 pixels from that corner, in the top left, top right and bottom right
            // squares.
            EXPECT_TRUE(black(shot.at(470, 350)) && !black(shot.at(490, 350)) && black(shot.at(490, 370)));
        }
        window_close();
    }
}

TEST_F(Window, ScreenshotFailures) {
    const std::vector<uint8_t> frame = pattern(320, 240, 1);
    // Must come before the open below, since it checks the call with no window. The next line
    // makes sure that no file was created either.
    EXPECT_EQ(window_screenshot(path("closed.bmp").c_str()), -1) << "no window yet";
    EXPECT_FALSE(fs::exists(path("closed.bmp")));
    ASSERT_EQ(window_open(0, 0), 0);
    show(frame, 320, 240);
    EXPECT_EQ(window_screenshot(path("missing/dir.bmp").c_str()), -1);
    // A failed screenshot leaves the window as it was.
    expect_frame(screenshot(), 0, 0, 960, 720, {0, 0, 960, 720}, frame, 320, 240, "after a failed screenshot");
}

TEST_F(Window, BlackBeforeTheFirstFrame) {
    ASSERT_EQ(window_open(0, 0), 0);
    Image shot = screenshot();
    // all_of is true for an empty range, so without these size checks a failed screenshot would
    // pass as black.
    ASSERT_EQ(shot.w, 960);
    ASSERT_EQ(shot.h, 720);
    EXPECT_TRUE(std::all_of(shot.rgb.begin(), shot.rgb.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(Window, OpenFailuresAreReportedOnStandardError) {
    struct Case {
        const char* what;
        const char* driver;  // SDL_VIDEODRIVER, null: unset
        bool no_display;     // DISPLAY and WAYLAND_DISPLAY unset
        int want;
        const char* message;
    };
    const Case cases[] = {
        {"unknown video driver", "no-such-driver", false, -1, "[kelvarin] cannot open a window: "},
        // SDL would fall back on an invisible offscreen window.
        {"no display at all", nullptr, true, -1,
         "[kelvarin] cannot open a window: no display to show it on (use --headless)\n"},
        {"offscreen asked for by name", "offscreen", true, 0, ""},
    };
    // A copy, because the pointer getenv returns need not stay valid once the loop below changes
    // the environment.
    const std::string display = std::getenv("DISPLAY");
    for (const Case& c : cases) {
        if (c.driver) setenv("SDL_VIDEODRIVER", c.driver, 1);
        if (c.no_display) {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
        }
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int result = window_open(0, 0);
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = kelvarin_lines(testing::internal::GetCapturedStderr());
        // The variables are put back before the results are checked, so the next case and the
        // final open find the display again.
        unsetenv("SDL_VIDEODRIVER");
        setenv("DISPLAY", display.c_str(), 1);
        EXPECT_EQ(result, c.want) << c.what;
        EXPECT_EQ(kelvarin_lines(out), "") << c.what << ": window messages go to standard error";
        // rfind with position 0 tests for a prefix. For an unknown driver the rest of the line is
        // a reason that the test does not fix.
        EXPECT_EQ(err.rfind(c.message, 0), 0u) << c.what << ": " << err;
        if (c.want != 0) {
            EXPECT_NE(err.find(" (use --headless)\n"), std::string::npos) << err;
            // Nothing is open: every other call is harmless.
            const std::vector<uint8_t> frame = pattern(4, 4, 0);
            window_present(frame.data(), 4, 4);
            EXPECT_EQ(window_screenshot(path("none.bmp").c_str()), -1);
        }
        // Runs for the failed cases too, so closing after an open that returned -1 is covered as
        // well.
        window_close();
    }
    EXPECT_EQ(window_open(0, 0), 0) << "a later open still works";
}

TEST_F(Window, QuitAndCloseRequests) {
    ASSERT_EQ(window_open(0, 0), 0);
    // Uses up requests left in the queue by the opening, so that the results below come from the
    // events pushed here.
    while (window_poll()) {
    }
    EXPECT_EQ(window_poll(), 0);

    // A quit followed by a controller in the same poll: both are handled.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    // The quit goes in ahead of the controller on purpose: a poll that returned as soon as it met
    // the quit would not print the controller's line below.
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    // Six axes are two sticks and two triggers, and fifteen buttons reach from
    // SDL_CONTROLLER_BUTTON_A to DPAD_RIGHT.
    d.naxes = 6;
    d.nbuttons = 15;
    d.name = "Late Pad";
    ASSERT_GE(SDL_JoystickAttachVirtualEx(&d), 0) << SDL_GetError();
    testing::internal::CaptureStderr();
    EXPECT_EQ(window_poll(), 1);
    EXPECT_EQ(kelvarin_lines(testing::internal::GetCapturedStderr()), "[kelvarin] controller 1: Late Pad\n");
    EXPECT_EQ(window_poll(), 0) << "a request counts once";

    // The window ID stays 0, so the request has to be recognised by its event kind alone.
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    ASSERT_EQ(SDL_PushEvent(&close), 1);
    EXPECT_EQ(window_poll(), 1);
}

// A clock whose time moves only by what a frame's work takes (as the test
// says) and by the window's sleeps, which it counts: pacing is checked without
// depending on how fast the machine runs or how loaded it is.
struct TestClock {
    uint64_t now = 5000000000;
    uint64_t slept = 0;
    int sleeps = 0;
    WindowClock clock{this, [](void* c) { return static_cast<TestClock*>(c)->now; },
                      [](void* c, uint64_t ns) {
                          TestClock* t = static_cast<TestClock*>(c);
                          t->now += ns;
                          t->slept += ns;
                          ++t->sleeps;
                      }};
};

TEST_F(Window, PacingAndClock) {
    TestClock t;
    window_set_clock(&t.clock);
    ASSERT_EQ(window_open(0, 0), 0);
    EXPECT_EQ(window_seconds(), 0.0);
    // Frames whose work takes 3 ms, paced to 10 ms: the first starts the
    // schedule, each of the ten after it sleeps what is left of its period.
    const uint64_t period = 10000000;
    for (int i = 0; i < 11; ++i) {
        t.now += 3000000;
        window_wait_frame(period);
    }
    EXPECT_EQ(t.sleeps, 10);
    EXPECT_EQ(t.slept, 10 * (period - 3000000));
    EXPECT_DOUBLE_EQ(window_seconds(), (11 * 3000000 + 10 * 7000000) / 1e9);
    // A frame 15 ms past its deadline does not sleep, nor does the next one,
    // which catches up; the one after that waits for its deadline again.
    t.now += 25000000;
    window_wait_frame(period);
    window_wait_frame(period);
    EXPECT_EQ(t.sleeps, 10);
    window_wait_frame(period);
    EXPECT_EQ(t.sleeps, 11);
    EXPECT_EQ(t.slept, 10 * (period - 3000000) + 5000000);
    window_close();
    window_set_clock(nullptr);

    // On the platform's clock the deadlines hold too: ten of them, never early.
    ASSERT_EQ(window_open(0, 0), 0);
    const uint64_t start = platform_ticks_ns();
    for (int i = 0; i < 11; ++i) window_wait_frame(period);
    EXPECT_GE(platform_ticks_ns() - start, 10 * period - 1000000);
    EXPECT_GE(window_seconds(), (10 * period - 1000000) / 1e9);
}

// The frame hook paces presentation with the frame limit on and a window open,
// and only then: 60 frames wait for 59 deadlines.
TEST_F(Window, TheFrameHookPacesOnlyWithTheFrameLimitOnAndAWindow) {
    gpu_init(nullptr);
    const struct { int window, limit_on, sleeps; } cases[] = {{1, 1, 59}, {1, 0, 0}, {0, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "window " << c.window << ", frame limit " << c.limit_on);
        TestClock t;
        window_set_clock(&t.clock);
        if (c.window) {
            ASSERT_EQ(window_open(0, 0), 0);
        }
        g_runner = RunnerState{};
        g_runner.window_open = c.window;
        g_runner.frame_limit_on = c.limit_on;
        for (int i = 0; i < 60; ++i) {
            t.now += 2000000;
            frame_hook();
        }
        EXPECT_EQ(t.sleeps, c.sleeps);
        if (c.sleeps) {
            EXPECT_EQ(t.slept, 59 * (16666666 - 2000000));
        }
        window_close();
        window_set_clock(nullptr);
    }
    g_runner = RunnerState{};
}

// Feeds the window from SDL virtual joysticks. Tests open the window before attaching one, as
// nothing in this fixture starts SDL's joystick system itself.
class Pads : public Window {
protected:
    // The device index is the one given at attaching and can shift when other joysticks leave; the
    // opened handle keeps pointing at the same joystick.
    struct Virtual {
        int device = -1;
        SDL_Joystick* joy = nullptr;
    };

    // Opens a handle of the test's own, through which it sets buttons and axes. The window learns
    // of the device separately, from the arrival event that its next poll handles, so a test must
    // poll before it expects a slot to be filled.
    Virtual attach(const char* name) {
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = 6;
        d.nbuttons = 15;
        d.name = name;
        Virtual v;
        v.device = SDL_JoystickAttachVirtualEx(&d);
        EXPECT_GE(v.device, 0) << SDL_GetError();
        v.joy = SDL_JoystickOpen(v.device);
        EXPECT_NE(v.joy, nullptr) << SDL_GetError();
        // Released triggers rest at the low end of their axis.
        SDL_JoystickSetVirtualAxis(v.joy, 4, -32768);
        // Left at 0, the middle of the range, a trigger would read as half pulled.
        SDL_JoystickSetVirtualAxis(v.joy, 5, -32768);
        return v;
    }

    void detach(Virtual& v) {
        // Taken before the close, after which the handle may no longer be used. The loop then
        // looks for this ID, since the index from attaching may now belong to another joystick.
        // IDs are unique, so at most one device goes.
        SDL_JoystickID id = SDL_JoystickInstanceID(v.joy);
        SDL_JoystickClose(v.joy);
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
        }
        v.joy = nullptr;
    }

    // Polls and returns what was printed on standard error.
    static std::string poll(int* quit = nullptr) {
        testing::internal::CaptureStderr();
        int q = window_poll();
        if (quit) *quit = q;
        return kelvarin_lines(testing::internal::GetCapturedStderr());
    }

    // The poll has to come first: SDL passes on the values set on a virtual joystick at its next
    // update, so window_pads alone could return the old state.
    static void read(PadInput pads[2]) {
        window_poll();
        window_pads(pads);
    }
};

TEST_F(Pads, KeyboardAloneIsPadOne) {
    ASSERT_EQ(window_open(0, 0), 0);
    PadInput pads[2];
    // Filling the records with a value that none of the checks expects shows fields that
    // window_pads fails to write, including those of the unconnected second pad.
    std::memset(pads, 0xAB, sizeof pads);
    read(pads);
    EXPECT_EQ(pads[0].connected, 1);
    EXPECT_EQ(pads[0].buttons, 0);
    EXPECT_EQ(pads[1].connected, 0);
    EXPECT_EQ(pads[1].buttons, 0);
    for (int a = 0; a < 4; ++a) {
        EXPECT_EQ(pads[0].axes[a], 0x80);
        EXPECT_EQ(pads[1].axes[a], 0x80);
    }
}

TEST_F(Pads, ButtonsSticksAndTriggersReachTheRecord) {
    ASSERT_EQ(window_open(0, 0), 0);
    Virtual v = attach("Mapped Pad");
    EXPECT_EQ(poll(), "[kelvarin] controller 1: Mapped Pad\n");
    // A second arrival of the same device does not take the other slot.
    SDL_Event again{};
    again.type = SDL_CONTROLLERDEVICEADDED;
    // For an arrival event this is the device index, not the instance ID. It still matches, as no
    // joystick has come or gone since the attach.
    again.cdevice.which = v.device;
    ASSERT_EQ(SDL_PushEvent(&again), 1);
    EXPECT_EQ(poll(), "");
    SDL_JoystickSetVirtualButton(v.joy, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(v.joy, SDL_CONTROLLER_BUTTON_START, 1);
    SDL_JoystickSetVirtualButton(v.joy, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
    // The guide button has no counterpart in the record: the expected value below holds bits for
    // the other three buttons and the right trigger only.
    SDL_JoystickSetVirtualButton(v.joy, SDL_CONTROLLER_BUTTON_GUIDE, 1);
    SDL_JoystickSetVirtualAxis(v.joy, SDL_CONTROLLER_AXIS_LEFTX, -32768);
    SDL_JoystickSetVirtualAxis(v.joy, SDL_CONTROLLER_AXIS_LEFTY, 32767);
    // 16-bit positions become bytes by adding 32768 and dropping the low 8 bits: -32768 gives
    // 0x00, 32767 gives 0xFF, 256 gives 33024 / 256 = 0x81, and -1 gives 32767 / 256 = 0x7F. The
    // last two sit just either side of the centre.
    SDL_JoystickSetVirtualAxis(v.joy, SDL_CONTROLLER_AXIS_RIGHTX, 256);
    SDL_JoystickSetVirtualAxis(v.joy, SDL_CONTROLLER_AXIS_RIGHTY, -1);
    SDL_JoystickSetVirtualAxis(v.joy, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    PadInput pads[2];
    read(pads);
    EXPECT_EQ(pads[0].connected, 1);
    EXPECT_EQ(pads[0].buttons, 0x4000 | 0x0008 | 0x0080 | 0x0200) << std::hex << pads[0].buttons;
    EXPECT_EQ(pads[0].axes[0], 0x00);
    EXPECT_EQ(pads[0].axes[1], 0xFF);
    EXPECT_EQ(pads[0].axes[2], 0x81);
    EXPECT_EQ(pads[0].axes[3], 0x7F);
    EXPECT_EQ(pads[1].connected, 0);

    // Released again: nothing sticks.
    for (int b = 0; b < 15; ++b) SDL_JoystickSetVirtualButton(v.joy, b, 0);
    // The trigger goes back to its low end, not to 0, to count as released. The sticks stay where
    // they are, since only the buttons are checked from here on.
    SDL_JoystickSetVirtualAxis(v.joy, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    read(pads);
    EXPECT_EQ(pads[0].buttons, 0);
    detach(v);
}

TEST_F(Pads, HotPlugFillsAndEmptiesSlots) {
    ASSERT_EQ(window_open(0, 0), 0);
    // All three arrivals wait in the queue until the single poll below, which hands out the slots
    // in order of attachment.
    Virtual a = attach("Pad A");
    Virtual b = attach("Pad B");
    Virtual c = attach("Pad C");
    EXPECT_EQ(poll(), "[kelvarin] controller 1: Pad A\n[kelvarin] controller 2: Pad B\n")
        << "a third controller is ignored while two are open";
    // Tell the pads apart by one button each.
    SDL_JoystickSetVirtualButton(a.joy, SDL_CONTROLLER_BUTTON_A, 1);  // Cross
    SDL_JoystickSetVirtualButton(b.joy, SDL_CONTROLLER_BUTTON_B, 1);  // Circle
    SDL_JoystickSetVirtualButton(c.joy, SDL_CONTROLLER_BUTTON_X, 1);  // Square
    PadInput pads[2];
    read(pads);
    EXPECT_EQ(pads[0].buttons, 0x4000);
    EXPECT_EQ(pads[1].buttons, 0x2000);
    EXPECT_EQ(pads[1].connected, 1);

    // Pad A leaves with its button still held, so the zero expected below also shows that a
    // departing controller takes its buttons with it.
    detach(a);
    EXPECT_EQ(poll(), "") << "pad C's arrival has passed: it is not taken now";
    read(pads);
    EXPECT_EQ(pads[0].connected, 1) << "the keyboard still feeds pad 1";
    EXPECT_EQ(pads[0].buttons, 0);
    EXPECT_EQ(pads[1].buttons, 0x2000) << "pad B stays in slot 2";

    // Pad C has been attached all along without a slot. Only a new arrival event gets it one, so
    // it is removed and attached again.
    detach(c);
    Virtual c2 = attach("Pad C");
    SDL_JoystickSetVirtualButton(c2.joy, SDL_CONTROLLER_BUTTON_X, 1);
    EXPECT_EQ(poll(), "[kelvarin] controller 1: Pad C\n") << "added again, it takes the free slot";
    read(pads);
    EXPECT_EQ(pads[0].buttons, 0x8000);
    EXPECT_EQ(pads[1].buttons, 0x2000);

    detach(b);
    read(pads);
    // Slot 2 has no keyboard behind it, so unlike slot 1 it turns unconnected when its controller
    // goes.
    EXPECT_EQ(pads[1].connected, 0);
    EXPECT_EQ(pads[0].buttons, 0x8000);
    detach(c2);
    read(pads);
    EXPECT_EQ(pads[0].buttons, 0);
}

// Adds nothing to the fixture. Its tests choose SDL's audio driver through the environment before
// opening the window, and set it back to dummy before an ASSERT can end the test, so the choice
// does not leak into later ones.
class Sound : public Window {};

TEST_F(Sound, NoDeviceMeansNoSoundButAWindow) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int result = window_open(0, 0);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(kelvarin_lines(out), "") << "window messages go to standard error";
    // Only the start is compared, because the reason after the colon is not fixed by the test.
    EXPECT_EQ(kelvarin_lines(err).rfind("[kelvarin] no sound output: ", 0), 0u) << err;
    std::vector<int16_t> frames(735 * 2, 100);
    // With no device open the push must have no effect on the rest; the picture is checked
    // afterwards to show that the window still works.
    window_audio_push(frames.data(), 735);
    const std::vector<uint8_t> frame = pattern(320, 240, 3);
    show(frame, 320, 240);
    expect_frame(screenshot(), 0, 0, 960, 720, {0, 0, 960, 720}, frame, 320, 240, "without sound");
}

TEST_F(Sound, DummyDeviceTakesPushedSound) {
    ASSERT_STREQ(std::getenv("SDL_AUDIODRIVER"), "dummy");
    testing::internal::CaptureStderr();
    ASSERT_EQ(window_open(0, 0), 0);
    EXPECT_EQ(kelvarin_lines(testing::internal::GetCapturedStderr()), "") << "sound opened";
    std::vector<int16_t> frames(735 * 2, 100);
    for (int i = 0; i < 10; ++i) {
        window_audio_push(frames.data(), 735);
        // A count of zero, and a null pointer with a negative count, must be accepted between real
        // pushes without reading samples.
        window_audio_push(frames.data(), 0);
        window_audio_push(nullptr, -1);
    }
}

// The disk driver writes what the device plays into a file, so the test sees
// which pushes were played and which were dropped.
TEST_F(Sound, PlayedAndDroppedSoundOnTheDevice) {
    std::string raw = path("played.raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    int result = window_open(0, 0);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(result, 0);

    auto frames = [](int count, int16_t level) { return std::vector<int16_t>(static_cast<size_t>(count) * 2, level); };
    auto played = [&] { return static_cast<long>(fs::exists(raw) ? fs::file_size(raw) / 4 : 0); };
    const int16_t kFirst = 1000, kDropped = 7000, kLater = 3000;

    long before = played();
    // Far more than the 17640 frames past which new sound is dropped, so that
    // the next push finds them waiting however long this thread is held up in
    // between (half a second of playing would still leave too many).
    window_audio_push(frames(40000, kFirst).data(), 40000);  // empty queue: taken whole
    window_audio_push(frames(1000, kDropped).data(), 1000);  // about 40200 waiting: dropped
    // Wait until the device has played enough that fewer than 17640 frames wait
    // (a margin of two device buffers for the file's own buffering).
    uint64_t start = platform_ticks_ns();
    while (played() - before < 40200 - 17640 + 2048 && platform_ticks_ns() - start < 10000000000u) SDL_Delay(5);
    ASSERT_GE(played() - before, 40200 - 17640 + 2048) << "the disk device does not play";
    window_audio_push(frames(1000, kLater).data(), 1000);
    start = platform_ticks_ns();
    while (played() - before < 40200 + 1000 + 4096 && platform_ticks_ns() - start < 10000000000u) SDL_Delay(5);
    window_close();

    std::vector<uint8_t> bytes = slurp(raw);
    long first = 0, dropped = 0, later = 0, other = 0;
    int phase = 0;  // 0 silence, 1 first push, 2 later push
    bool order = true;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        int16_t l = static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8);
        int16_t r = static_cast<int16_t>(bytes[i + 2] | bytes[i + 3] << 8);
        if (l != r) ++other;
        if (l == kFirst) {
            ++first;
            order &= phase <= 1;
            phase = 1;
        } else if (l == kDropped) {
            ++dropped;
        } else if (l == kLater) {
            ++later;
            phase = 2;
        } else if (l != 0) {
            ++other;  // the ramps in from and out to silence
        }
    }
    EXPECT_EQ(dropped, 0) << "sound pushed while the queue was too long is dropped";
    EXPECT_NEAR(first, 40000 / 0.995, 3) << "an empty queue plays at the slowest ratio";
    EXPECT_NEAR(later, 1000, 8);
    EXPECT_TRUE(order);
    EXPECT_EQ(phase, 2);
    EXPECT_LE(other, 4) << "only the joins to silence interpolate";
}

}  // namespace
