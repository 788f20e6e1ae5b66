// The game process's own files under faults, through the real game process:
// a full disk under the sound dump, a frame dump or the screenshot ends the
// run with the file and the reason, and no output ever lands on a memory card
// or on the disc, nor a card on the disc.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "runner_fixture.h"

using namespace runner_test;

namespace {

std::string draw_exe() { return guest_exe("runner_draw"); }

TEST(RunnerFileFaults, AFullDiskEndsTheRunWithTheFileAndTheReason) {
    struct Case {
        const char* what;
        const char* guest;
        std::vector<std::string> args;  // "@" stands for the small disk's folder
        std::string file;               // the file that could not be written, on the small disk
        std::string message;            // the start of its message
    };
    const Case cases[] = {
        {"sound dump",
         "spu_tone",
         {"--frames", "600", "--dump-audio", "@/sound.wav"},
         "sound.wav",
         "[kelvarin] cannot write the sound file "},
        {"frame dump",
         "runner_draw",
         {"--renderer", "software", "--frames", "3", "--dump", "@/dumps"},
         "dumps/frame_0001.bmp",
         "[kelvarin] cannot write "},
        {"screenshot",
         "runner_draw",
         {"--renderer", "software", "--frames", "1", "--screenshot", "@/shot.bmp"},
         "shot.bmp",
         "[kelvarin] cannot write "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path disk = dir / "disk";
        fs::create_directories(disk);
        std::vector<std::string> game = {GAME_PROCESS, "--play-plugin", plugin(c.guest), "--headless",
                                         "--memcard1", "none",          "--memcard2",    "none"};
        for (const std::string& a : c.args) game.push_back(a[0] == '@' ? disk.string() + a.substr(1) : a);
        game.push_back(guest_exe(c.guest));
        // The game, then a look at what the full disk holds, inside the one
        // namespace where it exists. 64 KiB: less than one picture or half a
        // second of sound.
        std::string line;
        for (const std::string& a : game) line += test_common::quote(a) + " ";
        const std::string look = line + "; status=$?; cd " + test_common::quote(disk) +
                                 " && find . -type f -printf '[on disk] %P\\n'; exit $status";
        const std::vector<std::string> args = test_common::on_small_disk(disk, 65536, {"/bin/sh", "-c", look});
        if (args.empty()) GTEST_SKIP() << "no mount namespace for a small disk on this machine";
        const RunResult r = run(args);
        EXPECT_TRUE(r.exited) << describe(r);
        EXPECT_EQ(r.status, 1) << describe(r);
        EXPECT_NE(r.err.find(c.message + (disk / c.file).string() + ": No space left on device\n"), std::string::npos)
            << r.err;
        // The run ends at the failure; the screenshot's comes at the end anyway.
        if (std::string(c.what) != "screenshot") {
            EXPECT_EQ(r.out.find("stopped after"), std::string::npos) << r.out;
        }
        // A picture cut short is no picture; the sound up to the full disk stays a dump.
        const bool kept = r.out.find("[on disk] " + c.file + "\n") != std::string::npos;
        EXPECT_EQ(kept, std::string(c.what) == "sound dump") << r.out;
    }
}

// A picture is written beside its place and renamed: one that does not fit
// leaves the picture that was there before whole, and no part of itself.
TEST(RunnerFileFaults, AScreenshotThatDoesNotFitKeepsThePictureBefore) {
    TempDir dir;
    const fs::path disk = dir / "disk";
    fs::create_directories(disk);
    std::vector<std::string> game = {GAME_PROCESS, "--play-plugin", plugin("runner_draw"), "--headless"};
    game.insert(game.end(), {"--memcard1", "none", "--memcard2", "none", "--renderer", "software", "--frames", "1"});
    game.insert(game.end(), {"--screenshot", (disk / "shot.bmp").string(), draw_exe()});
    std::string line;
    for (const std::string& a : game) line += test_common::quote(a) + " ";
    const std::string in_disk = "cd " + test_common::quote(disk) + " && ";
    const std::string script = in_disk + "printf 'the picture before' > shot.bmp; " + line + "; status=$?; " + in_disk +
                               "ls -A | sed 's/^/[on disk] /'; cat shot.bmp; exit $status";
    const std::vector<std::string> args = test_common::on_small_disk(disk, 65536, {"/bin/sh", "-c", script});
    if (args.empty()) GTEST_SKIP() << "no mount namespace for a small disk on this machine";
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 1) << describe(r);
    EXPECT_NE(r.err.find("[kelvarin] cannot write " + (disk / "shot.bmp").string() + ": No space left on device\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("[on disk] shot.bmp\nthe picture before"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("[on disk] shot.bmp."), std::string::npos) << r.out;
}

TEST(RunnerFileFaults, OutputsAndCardsNeverLandOnACardOrTheDisc) {
    TempDir dir;
    const std::vector<uint8_t> draw = read_file(draw_exe());
    const std::string cnf = "BOOT = cdrom:\\GAME_001.01;1\r\n";
    ASSERT_TRUE(make_iso(dir / "disc.iso", {{"SYSTEM.CNF", {cnf.begin(), cnf.end()}}, {"GAME_001.01", draw}}));
    write_file(dir / "disc.bin", wrap_raw(read_file(dir / "disc.iso"), 2));
    write_file(dir / "sheet.cue", "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    write_file(dir / "notes.txt", "my own notes\n");
    const std::string d = dir.path().string();
    // A card to protect, made by a first run.
    ASSERT_EQ(run_game("runner_draw", {"--headless", "--renderer", "software", "--frames", "1", "--memcard1",
                                       d + "/card.mcd", draw_exe()})
                  .status,
              0);
    const std::vector<uint8_t> card = read_file(dir / "card.mcd"), iso = read_file(dir / "disc.iso"),
                               bin = read_file(dir / "disc.bin");
    ASSERT_EQ(card.size(), 131072u);

    struct Refused {
        std::vector<std::string> args;
        std::string err;
    };
    const Refused refused[] = {
        {{"--memcard1", d + "/card.mcd", "--dump-audio", d + "/card.mcd", draw_exe()},
         "cannot write " + d + "/card.mcd: it is memory card 1"},
        {{"--memcard2", d + "/card.mcd", "--screenshot", d + "/card.mcd", draw_exe()},
         "cannot write " + d + "/card.mcd: it is memory card 2"},
        {{"--dump-audio", d + "/disc.iso", d + "/disc.iso"},
         "cannot write " + d + "/disc.iso: it is a file of the disc image " + d + "/disc.iso"},
        {{"--dump-audio", d + "/disc.bin", d + "/sheet.cue"},
         "cannot write " + d + "/disc.bin: it is a file of the disc image " + d + "/sheet.cue"},
        {{"--screenshot", d + "/sheet.cue", d + "/sheet.cue"},
         "cannot write " + d + "/sheet.cue: it is a file of the disc image " + d + "/sheet.cue"},
        {{"--dump-audio", d + "/notes.txt", draw_exe()},
         "cannot write " + d + "/notes.txt: it is not a sound dump, so it is left as it is"},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.err);
        std::vector<std::string> args = {"--headless", "--renderer", "software", "--frames", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run_game("runner_draw", args);
        EXPECT_EQ(r.status, 1) << describe(r);
        EXPECT_EQ(r.err, "[kelvarin] " + c.err + "\n");
        EXPECT_EQ(r.out, "");
    }

    // A card named as the disc is left out, and the game plays without it.
    struct CardOnDisc {
        const char* slot;
        std::string card, disc;
    };
    const CardOnDisc on_disc[] = {
        {"--memcard1", d + "/disc.iso", d + "/disc.iso"},
        {"--memcard2", d + "/disc.bin", d + "/sheet.cue"},
        {"--memcard1", d + "/sheet.cue", d + "/sheet.cue"},
    };
    for (const CardOnDisc& c : on_disc) {
        SCOPED_TRACE(c.card);
        const RunResult r =
            run_game("runner_draw", {"--headless", "--renderer", "software", "--frames", "1", c.slot, c.card, c.disc});
        EXPECT_EQ(r.status, 0) << describe(r);
        EXPECT_EQ(r.err, "[kelvarin] memory card " + c.card + " is a file of the disc image; left as it is\n");
        EXPECT_NE(r.out.find(std::string("[kelvarin] memory card ") + (c.slot[9] == '1' ? "1" : "2") + ": none\n"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("[kelvarin] stopped after 1 frames\n"), std::string::npos) << r.out;
    }
    EXPECT_TRUE(read_file(dir / "card.mcd") == card) << "the card untouched";
    EXPECT_TRUE(read_file(dir / "disc.iso") == iso) << "the disc untouched";
    EXPECT_TRUE(read_file(dir / "disc.bin") == bin) << "the disc's image file untouched";
    EXPECT_EQ(read_text(dir / "notes.txt"), "my own notes\n");
}

}  // namespace
