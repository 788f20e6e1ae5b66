// Controllers, memory cards and input scripts through the real game process:
// guests recompiled into plugins and run headless with real script and card
// files.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/pad_buttons.h"
#include "runner_fixture.h"
#include "tests/common/memcard_model.h"

using namespace runner_test;

namespace {

// Options common to the guest runs go first and the guest's program goes last, with the caller's
// options between them. No frame count is added here, so a caller that wants one puts --frames in
// its own options.
RunResult run_guest(const char* name, const std::vector<std::string>& options, const RunOptions& opt = {}) {
    std::vector<std::string> args = {"--headless", "--renderer", "software"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(guest_exe(name));
    return run_game(name, args, opt);
}

// ---------------------------------------------------------------------------
// Input scripts.

TEST(RunnerInput, ScriptsAreLoadedOrRefusedWithTheirMessageAndStatus) {
    TempDir dir;
    const fs::path folder = dir / "folder";
    fs::create_directories(folder);
    // Opening a FIFO for reading blocks until a writer comes, and here none does. A runner that
    // opened it before looking at its type would hang, which the time limit below turns into a
    // failure.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    struct Case {
        const char* name;
        // The special names are missing.txt, folder and fifo; their text stays empty and is not
        // used.
        std::string text;  // written to dir/name unless the name is special
        int status;
        // Compared as the start of the output, and just for status 0. A refused script must leave
        // standard output empty.
        std::string out_line;  // the line about the script on standard output
        std::string err;
    };
    const std::string d = dir.path().string();
    const Case cases[] = {
        {"empty.txt", "", 0, "[kelvarin] input script: 0 steps\n", ""},
        {"comments.txt", "# nothing here\n\n   \n", 0, "[kelvarin] input script: 0 steps\n", ""},
        {"steps.txt", "1 cross\n1 p2 circle\n30 none\n", 0, "[kelvarin] input script: 3 steps\n", ""},
        // As some editors save a UTF-8 text: a byte-order mark first.
        {"bom.txt",
         "\xEF\xBB\xBF"
         "1 cross\n30 none\n",
         0, "[kelvarin] input script: 2 steps\n", ""},
        {"bom-comment.txt", "\xEF\xBB\xBF# made by hand\n5 start\n", 0, "[kelvarin] input script: 1 steps\n", ""},
        // Only at the very start: elsewhere it is no button.
        {"late-bom.txt",
         "1 cross\n\xEF\xBB\xBF"
         "2 start\n",
         2, "",
         "[kelvarin] input script line 2: expected a frame number, got \xEF\xBB\xBF"
         "2\n"},
        {"long-comment.txt", "#" + std::string(3000, '-') + "\n5 start\n", 0, "[kelvarin] input script: 1 steps\n", ""},
        {"backwards.txt", "50 start\n40 cross\n", 2, "", "[kelvarin] input script line 2: frame goes backwards\n"},
        {"letters.txt", "\n12a start\n", 2, "", "[kelvarin] input script line 2: expected a frame number, got 12a\n"},
        {"button.txt", "10 Cross\n", 2, "", "[kelvarin] input script line 1: unknown button Cross\n"},
        {"wrapped.txt", "4294967296 up\n", 2, "",
         "[kelvarin] input script line 1: expected a frame number, got 4294967296\n"},
        {"over-long.txt", "# fine\n1" + std::string(700, ' ') + "up\n", 2, "",
         "[kelvarin] input script line 2: line longer than 511 characters\n"},
        {"missing.txt", "", 2, "", "[kelvarin] can't open input script " + d + "/missing.txt\n"},
        {"folder", "", 2, "", "[kelvarin] input script " + d + "/folder is not a regular file\n"},
        {"fifo", "", 2, "", "[kelvarin] input script " + d + "/fifo is not a regular file\n"},
    };
    for (const Case& c : cases) {
        const fs::path path = dir / c.name;
        const std::string n = c.name;
        // missing.txt has to stay absent, and the folder and the FIFO exist already. Writing to
        // the FIFO would block this test, since nothing reads from it.
        if (n != "missing.txt" && n != "folder" && n != "fifo") write_file(path, c.text);
        RunOptions opt;
        opt.timeout_s = 30;
        const RunResult r = run_game("runner_draw",
                                     {"--headless", "--renderer", "software", "--frames", "1", "--input", path.string(),
                                      guest_exe("runner_draw")},
                                     opt);
        EXPECT_FALSE(r.timed_out) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name << describe(r);
        EXPECT_EQ(r.err, c.err) << c.name;
        if (c.status == 0) {
            // rfind with position 0 can match just at the very start, so this is a prefix test:
            // the script's line must come before any other output.
            EXPECT_EQ(r.out.rfind(c.out_line, 0), 0u) << c.name << describe(r);
            EXPECT_NE(r.out.find("[kelvarin] stopped after 1 frames\n"), std::string::npos) << c.name;
        } else {
            // Empty output shows that the script was refused before the runner printed anything
            // about cards or frames.
            EXPECT_EQ(r.out, "") << c.name;
        }
    }
    // Given twice, both load and the second is kept; a second that fails ends
    // the start after the first was shown.
    const RunResult twice = run_game("runner_draw", {"--headless", "--renderer", "software", "--frames", "1", "--input",
                                                     (dir / "steps.txt").string(), "--input",
                                                     (dir / "empty.txt").string(), guest_exe("runner_draw")});
    EXPECT_EQ(twice.status, 0) << describe(twice);
    // Both lines in this order at the start show that the options are read from left to right.
    EXPECT_EQ(twice.out.rfind("[kelvarin] input script: 3 steps\n[kelvarin] input script: 0 steps\n", 0), 0u)
        << twice.out;
    const RunResult bad_second =
        run_game("runner_draw", {"--headless", "--input", (dir / "steps.txt").string(), "--input",
                                 (dir / "button.txt").string(), guest_exe("runner_draw")});
    // The same status and message as for a single bad script; the good one before it does not
    // rescue the start.
    EXPECT_EQ(bad_second.status, 2);
    EXPECT_EQ(bad_second.out, "[kelvarin] input script: 3 steps\n");
    EXPECT_EQ(bad_second.err, "[kelvarin] input script line 1: unknown button Cross\n");
}

// The pad half-word of the BIOS: the inverted buttons with their bytes swapped.
uint32_t half(uint16_t buttons) {
    // The operator ~ works on an int, so the cast back to 16 bits drops the set upper bits that
    // would otherwise end up in b >> 8. For example 0x4000 becomes 0xBFFF here and 0xFFBF once
    // swapped, and no buttons at all gives 0xFFFF.
    const uint16_t b = static_cast<uint16_t>(~buttons);
    return static_cast<uint32_t>((b & 0xFF) << 8 | b >> 8);
}

// One table feeds both sides: its text column becomes the script, and its other columns give the
// lines the guest should print. A step changed in one column must be changed in the others too.
TEST(RunnerInput, AGuestSeesTheScriptsButtonsFrameByFrame) {
    // The script as steps, then as the text the runner reads.
    struct Step {
        uint32_t frame;
        // Counted from 0, while the script counts from 1: pad 0 is p1, also when the text names no
        // pad, and pad 1 is p2.
        int pad;
        uint16_t buttons;
        const char* text;
    };
    // Keep the frames in rising order: the runner refuses a script that goes backwards, and held()
    // below relies on it as well. The texts cover different spellings on purpose: "9 p2" without a
    // button releases the pad just as "none" does, and "p1" may stand between two buttons.
    const Step steps[] = {
        {2, 0, kPadCross, "2 cross"},
        {3, 1, kPadCircle | kPadStart, "3 p2 circle start"},
        {5, 0, 0, "5 none"},
        {5, 1, kPadTriangle, "5 p2 triangle"},
        {7, 0, kPadCross | kPadSquare, "7 square p1 cross"},
        {9, 1, 0, "9 p2"},
        {10, 0, kPadUp | kPadDown | kPadLeft | kPadRight, "10 up down left right"},
    };
    std::string text = "# frame-by-frame\n";
    for (const Step& s : steps) text += std::string(s.text) + "\n";
    TempDir dir;
    write_file(dir / "script.txt", text);
    const RunResult r = run_guest("pad_frames", {"--input", (dir / "script.txt").string()});
    ASSERT_EQ(r.status, 0) << describe(r);

    // The buttons a pad holds in a frame: those of its last step at or before that frame, or none
    // before its first step. A step replaces the whole set and does not add to it. Pad 0 holds
    // cross in frames 2 to 4, nothing in 5 and 6, and cross with square from 7 to 9.
    auto held = [&](int pad, uint32_t frame) {
        uint16_t b = 0;
        // There is no early exit, so a later match overwrites an earlier one.
        for (const Step& s : steps)
            if (s.pad == pad && s.frame <= frame) b = s.buttons;
        return b;
    };
    std::string want;
    // Two frames past the last step, to show that buttons stay held without a new step and that
    // the buffers catch up in frame 11.
    for (uint32_t f = 1; f <= 12; ++f) {
        char line[128];
        // PAD_dr reads the pads of this frame; the buffers were written at the
        // blank, before this frame's report, and show no pad before the first.
        const uint32_t word = half(held(0, f)) | half(held(1, f)) << 16;
        if (f == 1) {
            std::snprintf(line, sizeof line, "frame 1: %08X, buffers FF 00 00 00 | FF 00 00 00\n", word);
        } else {
            // The buffers lag one frame behind the word. In frame 3 the word already has circle
            // and start on pad 1, while the buffers still show frame 2: cross on pad 0 and nothing
            // on pad 1. The bits are inverted here too, and the low byte is printed first.
            const uint16_t b0 = static_cast<uint16_t>(~held(0, f - 1)), b1 = static_cast<uint16_t>(~held(1, f - 1));
            std::snprintf(line, sizeof line, "frame %u: %08X, buffers 00 41 %02X %02X | 00 41 %02X %02X\n", f, word,
                          b0 & 0xFF, b0 >> 8, b1 & 0xFF, b1 >> 8);
        }
        want += line;
    }
    EXPECT_EQ(guest_lines(r.out), want);
    EXPECT_EQ(r.out.rfind("[kelvarin] input script: 7 steps\n", 0), 0u) << r.out;
}

// ---------------------------------------------------------------------------
// The port's registers, driven by the game, with a card file.

const char* const kPadPortScript = "0 p1 cross\n0 p2 circle start\n";

TEST(RunnerPads, AGuestDriverTalksToPadsAndACardThroughThePort) {
    TempDir dir;
    write_file(dir / "script.txt", kPadPortScript);
    const fs::path card = dir / "saves" / "card1.mcd";
    // The folder alone is made; the card file does not exist yet, so the run has to create it
    // before the guest saves to it.
    fs::create_directories(card.parent_path());
    const RunResult r = run_guest("pad_port", {"--input", (dir / "script.txt").string(), "--memcard1", card.string()});
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_EQ(guest_lines(r.out), guest_file("pads/pad_port.lines"));
    EXPECT_NE(r.out.find("[kelvarin] memory card 1: " + card.string() + "\n[kelvarin] memory card 2: none\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.err, "");
    // The save is in the file: frame 0x40 and nothing else changed.
    std::vector<uint8_t> want = test_common::fresh_card_image();
    // A frame is 128 bytes, so frame 0x40 starts at byte 8192. The pattern wraps at a byte: i = 85
    // gives 256, stored as 0, and i = 127 gives 382, stored as 126.
    for (size_t i = 0; i < 128; ++i) want[0x40 * 128 + i] = static_cast<uint8_t>(i * 3 + 1);
    // The whole image is compared, so a stray write in any other frame fails as well.
    EXPECT_EQ(read_file(card), want);
}

TEST(RunnerPads, KelvarinTracePadShowsTheExchange) {
    TempDir dir;
    write_file(dir / "script.txt", kPadPortScript);
    RunOptions opt;
    opt.set_env["KELVARIN_TRACE_PAD"] = "1";
    const RunResult r = run_guest("pad_port", {"--input", (dir / "script.txt").string()}, opt);
    ASSERT_EQ(r.status, 0) << describe(r);
    // One line per event, each with the cycle it happened at.
    for (const char* line :
         {" ctrl 1003\n", " port 0 sel 1 step 0 tx 01 rx FF ack 1\n", " port 0 sel 1 step 1 tx 42 rx 41 ack 1\n",
          " port 1 sel 1 step 1 tx 42 rx F3 ack 1\n", " port 0 sel 1 step 4 tx 00 rx BF ack 0\n",
          " irq raised, I_STAT 81 I_MASK 0\n", " read 4 = 7\n", " read 4 = 285\n", " ctrl 0000\n"}) {
        // Finds the first line with this ending. The order of the events among themselves is not
        // checked.
        const size_t at = r.out.find(line);
        ASSERT_NE(at, std::string::npos) << line << r.out.substr(0, 4000);
        // Start of the line that holds the match. If it is the first line, rfind returns npos, and
        // adding 1 wraps that to 0.
        const size_t start = r.out.rfind('\n', at) + 1;
        EXPECT_EQ(r.out.compare(start, 7, "[pad] c"), 0) << line;
        // The digits after "[pad] c" must run right up to the event text, whose leading space ends
        // them. In "[pad] c123 ctrl 1003" the first character that is no digit is the space where
        // the match begins.
        EXPECT_EQ(r.out.find_first_not_of("0123456789", start + 7), at) << line;
    }
    // The same run without the variable must print no trace at all.
    const RunResult quiet = run_guest("pad_port", {"--input", (dir / "script.txt").string()});
    EXPECT_EQ(quiet.out.find("[pad]"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Memory-card options.

TEST(RunnerCards, DefaultCardsAreMadeInTheWorkingFolderAndKept) {
    TempDir dir;
    RunOptions opt;
    // The default card names are relative, so the working folder decides where the files are made;
    // this keeps them in the temporary folder.
    opt.cwd = dir.path();
    const std::vector<std::string> args = {"--headless", "--renderer", "software",
                                           "--frames",   "1",          guest_exe("runner_draw")};
    const RunResult r = run_game_with_default_cards("runner_draw", args, opt);
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_NE(r.out.find("[kelvarin] memory card 1: memcard1.mcd\n[kelvarin] memory card 2: memcard2.mcd\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(read_file(dir / "memcard1.mcd"), test_common::fresh_card_image());
    EXPECT_EQ(read_file(dir / "memcard2.mcd"), test_common::fresh_card_image());
    // A card that is there is taken as it is.
    std::vector<uint8_t> mine = test_common::fresh_card_image();
    // One byte that differs from a fresh card, so a card that was formatted or made anew would
    // show in the comparison below.
    mine[0x1000] = 0x42;
    write_file(dir / "memcard1.mcd", mine);
    // These go in front of the shared arguments because the guest's program has to stay last.
    std::vector<std::string> second = {"--memcard2", "none"};
    second.insert(second.end(), args.begin(), args.end());
    // The first run made this file. With it gone, its absence after the second run proves that
    // "none" creates no card.
    fs::remove(dir / "memcard2.mcd");
    const RunResult again = run_game_with_default_cards("runner_draw", second, opt);
    ASSERT_EQ(again.status, 0) << describe(again);
    EXPECT_NE(again.out.find("[kelvarin] memory card 1: memcard1.mcd\n[kelvarin] memory card 2: none\n"),
              std::string::npos);
    EXPECT_EQ(read_file(dir / "memcard1.mcd"), mine);
    EXPECT_FALSE(fs::exists(dir / "memcard2.mcd"));
}

TEST(RunnerCards, CardsThatCannotGoInShowAsNoneAndTheGameStarts) {
    TempDir dir;
    const std::string d = dir.path().string();
    ASSERT_EQ(mkfifo((dir / "fifo.mcd").c_str(), 0600), 0);
    // 4096 bytes where a card has 131072. The fill value lets the check at the end tell whether
    // the file was padded, cut or overwritten.
    write_file(dir / "short.mcd", std::vector<uint8_t>(4096, 0x11));
    write_file(dir / "shared.mcd", test_common::fresh_card_image());
    struct Case {
        const char* what;
        std::string card1, card2;
        // Continues the text "[kelvarin] memory card ", which the check below puts in front, and
        // so begins with the slot number.
        std::string lines;
        std::string err;
    };
    // A refused card leaves its own slot empty without stopping the game. In the last case slot 1
    // keeps the shared file and just slot 2 goes without.
    const Case cases[] = {
        {"a fifo", d + "/fifo.mcd", "none", "1: none\n[kelvarin] memory card 2: none\n",
         "[kelvarin] memory card " + d + "/fifo.mcd is not a regular file\n"},
        {"a short file", d + "/short.mcd", "none", "1: none\n[kelvarin] memory card 2: none\n",
         "[kelvarin] memory card " + d + "/short.mcd holds 4096 bytes, not 131072; left as it is\n"},
        {"no folder to make it in", d + "/gone/card.mcd", "none", "1: none\n[kelvarin] memory card 2: none\n",
         "[kelvarin] cannot create the memory card " + d + "/gone/card.mcd\n"},
        {"one file in both slots", d + "/shared.mcd", d + "/shared.mcd",
         "1: " + d + "/shared.mcd\n[kelvarin] memory card 2: none\n",
         "[kelvarin] memory card " + d + "/shared.mcd is already in the other slot\n"},
    };
    for (const Case& c : cases) {
        RunOptions opt;
        // A blocking open of the FIFO would otherwise hang the test.
        opt.timeout_s = 30;
        const RunResult r = run_game("runner_draw",
                                     {"--headless", "--renderer", "software", "--frames", "1", "--memcard1", c.card1,
                                      "--memcard2", c.card2, guest_exe("runner_draw")},
                                     opt);
        EXPECT_FALSE(r.timed_out) << c.what;
        EXPECT_EQ(r.status, 0) << c.what << describe(r);
        EXPECT_NE(r.out.find("[kelvarin] memory card " + c.lines), std::string::npos) << c.what << r.out;
        EXPECT_EQ(r.err, c.err) << c.what;
    }
    // Refusing a card must not alter it, and the card that did go in is unchanged too, since this
    // guest does not save.
    EXPECT_EQ(read_file(dir / "short.mcd"), std::vector<uint8_t>(4096, 0x11));
    EXPECT_EQ(read_file(dir / "shared.mcd"), test_common::fresh_card_image());
}

TEST(RunnerCards, ACardAnotherRunningGameHoldsIsRefused) {
    TempDir dir;
    const fs::path card = dir / "card.mcd";
    // The first game runs until it is stopped.
    std::vector<std::string> first = {GAME_PROCESS,
                                      "--play-plugin",
                                      plugin("runner_draw"),
                                      "--headless",
                                      "--renderer",
                                      "software",
                                      "--memcard1",
                                      card.string(),
                                      "--memcard2",
                                      "none",
                                      guest_exe("runner_draw")};
    // Taken before the fork, because getpid() in the child would give the child's own number.
    const pid_t test = getpid();
    const pid_t game = fork();
    if (game == 0) {
        test_common::end_with_test_process(test);
        test_common::stdin_from_null();
        // The first game's output is not looked at, so it is kept out of the test's own.
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 1);
        test_common::exec_program(first);
    }
    ASSERT_GT(game, 0);
    // Held once a lock on it cannot be had.
    bool held = false;
    // Up to 2000 tries with 10 ms between them, so about 20 seconds for the first game to start
    // and take its card.
    for (int i = 0; i < 2000 && !held; ++i) {
        // Opened without O_CREAT: until the first game has made the file this fails, and the loop
        // tries again.
        const int fd = open(card.c_str(), O_RDONLY);
        if (fd >= 0) {
            // LOCK_NB makes flock fail at once instead of waiting. If the probe does get the lock,
            // the close below gives it up again, so the game can still take it.
            held = flock(fd, LOCK_EX | LOCK_NB) != 0;
            close(fd);
        }
        if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(held) << "the first game did not take its card";
    // Has to run while the first game is alive, so the kill comes after it. Its result is checked
    // once the first game is gone.
    const RunResult r = run_game("runner_draw", {"--headless", "--renderer", "software", "--frames", "1", "--memcard1",
                                                 card.string(), guest_exe("runner_draw")});
    kill(game, SIGKILL);
    int st = 0;
    // Waits until the process has really ended and the system has closed its files, which drops
    // the lock. Without this the next run could still find the card in use.
    waitpid(game, &st, 0);
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_NE(r.out.find("[kelvarin] memory card 1: none\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "[kelvarin] memory card " + card.string() + " is in use by another running game\n");
    // Once that game has ended the card is free again, and it is as it was.
    const RunResult after = run_game("runner_draw", {"--headless", "--renderer", "software", "--frames", "1",
                                                     "--memcard1", card.string(), guest_exe("runner_draw")});
    EXPECT_NE(after.out.find("[kelvarin] memory card 1: " + card.string() + "\n"), std::string::npos) << after.out;
    // Neither the refused run nor the killed game left a mark on the card.
    EXPECT_EQ(read_file(card), test_common::fresh_card_image());
}

}  // namespace
