// Input scripts from real files: what loads, every refusal with its message, and
// the lookup against a plain model of the rule (the last step of the pad at or
// before the frame, in file order).
#include "runtime/input_script.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#include "common/pad_buttons.h"
#include "tests/common/test_util.h"

namespace {

namespace fs = std::filesystem;

// What one load gave back: its return value and the text left in the error buffer, which stays
// empty here when the buffer had no size.
struct Loaded {
    int ok;
    std::string err;
};

// The buffer is one byte longer than the loader is told, and that last '#' must survive. Every
// byte starts as '#' rather than zero, so turning the text into a string relies on the loader
// ending it with a zero byte, on success too. With err_size 0 there is no room for a terminator,
// so the text is not read at all.
Loaded load(const fs::path& p, InputScript* s, size_t err_size = 256) {
    std::vector<char> err(err_size + 1, '#');
    const int ok = input_script_load(p.c_str(), s, err.data(), err_size);
    EXPECT_EQ(err[err_size], '#') << "written past the error buffer";
    return {ok, err_size ? std::string(err.data()) : std::string()};
}

// The rule as it reads: every step examined in file order.
uint16_t model(const std::vector<InputStep>& steps, int pad, uint32_t frame) {
    // Before a pad's first step, and for a pad number no step has, nothing is pressed.
    uint16_t b = 0;
    for (const InputStep& s : steps) {
        // Stopping at the first later step is right only because frames never decrease, which the
        // loader enforces with its "frame goes backwards" refusal.
        if (s.frame > frame) break;
        // A step replaces the pad's whole button set instead of adding to it. After "5 start" and
        // "6 none" the pad holds start at frame 5 and nothing at 6.
        if (s.pad == pad) b = s.buttons;
    }
    return b;
}

class InputScriptTest : public ::testing::Test {
protected:
    // Runs after a failed ASSERT as well, and after refused loads, so freeing has to accept a
    // script already left with no steps.
    void TearDown() override { input_script_free(&script_); }
    // With the default name each call overwrites the previous text, so a script must be loaded
    // before the next one is written.
    fs::path file(const std::string& text, const char* name = "script.txt") {
        const fs::path p = dir_ / name;
        test_common::write_file(p, text);
        return p;
    }
    test_common::ScratchDir dir_{"kelvarin-script-"};
    InputScript script_;
};

TEST_F(InputScriptTest, StepsAndLookups) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<InputStep> steps;
    };
    // A line without a selector means pad 0. In "every name" both steps are at frame 0, so the
    // lookup sees only the second, 0xFF00. A frame of -1 wraps to 0xFFFFFFFF, which is why it may
    // follow 4294967295 without going backwards. The longest accepted line is 1 + 507 + 3 = 511
    // characters; a comment line may be longer.
    const Case cases[] = {
        {"empty", "", {}},
        {"comments and blanks", "# a comment\n\n   \t\r\n#another\n  # indented\n", {}},
        {"both pads at one frame", "100 cross\n100 p2 circle\n", {{100, 0, kPadCross}, {100, 1, kPadCircle}}},
        {"last selector wins, buttons add up", "10 p2 cross p1 square\n", {{10, 0, kPadCross | kPadSquare}}},
        {"none and bare frames release",
         "5 start\n6 none\n7 p2\n8\n",
         {{5, 0, kPadStart}, {6, 0, 0}, {7, 1, 0}, {8, 0, 0}}},
        {"every name",
         "0 select l3 r3 start up right down left\n0 l2 r2 l1 r1 triangle circle cross square\n",
         {{0, 0, 0x00FF}, {0, 0, 0xFF00}}},
        {"separators", "\t3\tup\r\n4  down \r\n9 left", {{3, 0, kPadUp}, {4, 0, kPadDown}, {9, 0, kPadLeft}}},
        {"signs and the largest frames",
         "+7 up\n4294967295 down\n-1 left\n",
         {{7, 0, kPadUp}, {0xFFFFFFFF, 0, kPadDown}, {0xFFFFFFFF, 0, kPadLeft}}},
        {"a line of exactly 511 characters",
         "1" + std::string(507, ' ') + " up\n2 down\n",
         {{1, 0, kPadUp}, {2, 0, kPadDown}}},
        {"a long comment is skipped whole", "#" + std::string(2000, 'x') + " cross 12a\n3 up\n", {{3, 0, kPadUp}}},
    };
    for (const Case& c : cases) {
        // Loads go into the same script_ with no free in between, so each load has to replace what
        // the last one left.
        const Loaded l = load(file(c.text), &script_);
        ASSERT_EQ(l.ok, 1) << c.what << ": " << l.err;
        // Must be fatal: the loop below indexes the loaded steps by the expected count.
        ASSERT_EQ(script_.count, c.steps.size()) << c.what;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            EXPECT_EQ(script_.steps[i].frame, c.steps[i].frame) << c.what << " " << i;
            EXPECT_EQ(script_.steps[i].pad, c.steps[i].pad) << c.what << " " << i;
            EXPECT_EQ(script_.steps[i].buttons, c.steps[i].buttons) << c.what << " " << i;
        }
        // Frames before, on and just after the steps above, plus the two largest, where a signed
        // comparison or an overflowing frame + 1 would show.
        for (uint32_t f : {0u, 1u, 2u, 5u, 6u, 7u, 99u, 100u, 101u, 0xFFFFFFFEu, 0xFFFFFFFFu})
            for (int pad = 0; pad < 2; ++pad)
                EXPECT_EQ(input_script_buttons(&script_, pad, f), model(c.steps, pad, f)) << c.what << " " << f;
    }
    // The example of the format.
    ASSERT_EQ(load(file("120 p1 start\n125 p1 none\n"), &script_).ok, 1);
    EXPECT_EQ(input_script_buttons(&script_, 0, 119), 0);
    EXPECT_EQ(input_script_buttons(&script_, 0, 120), kPadStart);
    // A step holds until the pad's next one, so start is still down one frame before 125.
    EXPECT_EQ(input_script_buttons(&script_, 0, 124), kPadStart);
    EXPECT_EQ(input_script_buttons(&script_, 0, 125), 0);
    EXPECT_EQ(input_script_buttons(&script_, 1, 122), 0);
    // Pad numbers outside 0 and 1 read as nothing pressed, on either side of the range.
    EXPECT_EQ(input_script_buttons(&script_, 2, 122), 0);
    EXPECT_EQ(input_script_buttons(&script_, -1, 122), 0);
}

TEST_F(InputScriptTest, RefusalsNameTheLineAndLeaveNothing) {
    struct Case {
        const char* what;
        std::string text;
        std::string err;
    };
    const Case cases[] = {
        {"trailing letters", "12a start\n", "input script line 1: expected a frame number, got 12a"},
        {"backwards", "50 start\n40 cross\n", "input script line 2: frame goes backwards"},
        {"backwards across pads", "50 p2 start\n49 p1 cross\n", "input script line 2: frame goes backwards"},
        {"upper case", "10 Cross\n", "input script line 1: unknown button Cross"},
        {"a # after the frame", "10 cross # hold\n", "input script line 1: unknown button #"},
        {"no digits", "+ up\n", "input script line 1: expected a frame number, got +"},
        {"hex", "0x10 up\n", "input script line 1: expected a frame number, got 0x10"},
        {"2^32", "4294967296 up\n", "input script line 1: expected a frame number, got 4294967296"},
        {"far beyond", "-99999999999999999999 up\n",
         "input script line 1: expected a frame number, got -99999999999999999999"},
        {"true line numbers", "# one\n\n1 up\n   \n# " + std::string(1000, 'y') + "\n2 p3\n",
         "input script line 6: unknown button p3"},
        {"an over-long step", "1" + std::string(600, ' ') + "up\n",
         "input script line 1: line longer than 511 characters"},
        {"over-long after blanks", "1 up\n\n2" + std::string(511, ' ') + "down\n",
         "input script line 3: line longer than 511 characters"},
    };
    for (const Case& c : cases) {
        // A script loaded before is replaced, also by a failure.
        ASSERT_EQ(load(file("1 up\n2 down\n3 left\n"), &script_).ok, 1);
        const Loaded l = load(file(c.text), &script_);
        EXPECT_EQ(l.ok, 0) << c.what;
        EXPECT_EQ(l.err, c.err) << c.what;
        // Several cases have a good step before the bad line, so steps already parsed must go as
        // well as the earlier script.
        EXPECT_EQ(script_.count, 0u) << c.what;
        EXPECT_EQ(script_.steps, nullptr) << c.what;
        // Had the earlier script survived, its step "3 left" would answer here.
        EXPECT_EQ(input_script_buttons(&script_, 0, 5), 0) << c.what;
    }
}

TEST_F(InputScriptTest, WhatIsNoReadableFileIsAnErrorNotAnEmptyScript) {
    const fs::path folder = dir_ / "folder";
    fs::create_directories(folder);
    const fs::path fifo = dir_ / "fifo";
    // Opening a FIFO for reading normally blocks until a writer comes, so a loader that did so
    // before checking the file type would hang this test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        fs::path path;
        std::string err;
    };
    // /proc/self/mem passes for a regular file, but reading from offset 0 fails because nothing is
    // mapped there. That reaches the read error, which must not be mistaken for the end of an
    // empty file.
    const Case cases[] = {
        {dir_ / "missing.txt", "can't open input script " + (dir_ / "missing.txt").string()},
        {folder, "input script " + folder.string() + " is not a regular file"},
        {fifo, "input script " + fifo.string() + " is not a regular file"},
        // A regular file whose reading fails.
        {"/proc/self/mem", "can't read input script /proc/self/mem"},
    };
    for (const Case& c : cases) {
        const Loaded l = load(c.path, &script_);
        EXPECT_EQ(l.ok, 0) << c.path;
        EXPECT_EQ(l.err, c.err) << c.path;
    }
}

TEST_F(InputScriptTest, MessagesAreCutToTheBuffer) {
    const fs::path p = file("10 Cross\n");
    // Sixteen bytes hold 15 characters and the terminator; one byte holds the terminator alone.
    // With none, the refusal still has to come back and the guard byte in load() must stay
    // untouched.
    EXPECT_EQ(load(p, &script_, 16).err, "input script li");
    EXPECT_EQ(load(p, &script_, 1).err, "");
    EXPECT_EQ(load(p, &script_, 0).ok, 0);
}

TEST_F(InputScriptTest, LookupFollowsTheRuleInAnyOrderOfFrames) {
    // The fixed seed gives the same script on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::string text;
    std::vector<InputStep> steps;
    uint32_t frame = 0;
    for (int i = 0; i < 3000; ++i) {
        // Adds 0 to 3, so the frames never go backwards and the loader accepts them.
        frame += rng() % 4;  // repeated frames too
        const int pad = static_cast<int>(rng() % 3 == 0);
        const uint16_t b = static_cast<uint16_t>(rng());
        steps.push_back({frame, pad, b});
        // The text and the expected steps are built side by side, so the model never depends on
        // the parser.
        text += std::to_string(frame) + (pad ? " p2" : "");
        for (int bit = 0; bit < 16; ++bit) {
            // Indexed by button bit, select being bit 0 and square bit 15; a wrong order here
            // would make the script disagree with the model.
            static const char* const names[16] = {"select",   "l3",     "r3",    "start", "up", "right",
                                                  "down",     "left",   "l2",    "r2",    "l1", "r1",
                                                  "triangle", "circle", "cross", "square"};
            if (b & (1 << bit)) text += std::string(" ") + names[bit];
        }
        text += "\n";
    }
    ASSERT_EQ(load(file(text), &script_).ok, 1);
    // Frame after frame, as the runner asks; then jumps both ways.
    for (uint32_t f = 0; f <= frame + 2; ++f)
        for (int pad = 0; pad < 2; ++pad) ASSERT_EQ(input_script_buttons(&script_, pad, f), model(steps, pad, f)) << f;
    for (int i = 0; i < 5000; ++i) {
        // Reaches up to 9 frames past the last step, where its buttons still hold.
        const uint32_t f = rng() % (frame + 10);
        const int pad = static_cast<int>(rng() % 2);
        ASSERT_EQ(input_script_buttons(&script_, pad, f), model(steps, pad, f)) << f;
    }
}

}  // namespace
