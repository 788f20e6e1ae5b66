// The CD-ROM drive end to end: guest programs recompiled into plugins with the
// real zig, booted by the real game process from cue sheets of discs made here
// (genisoimage, wrapped into raw Mode 2 sectors with an XA stream, or Mode 1,
// with two audio tracks of tones), reading and commanding the drive through its
// ports. Sector contents are checked against the image files themselves.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>

#include "common/fnv.h"
#include "disc/disc_c.h"
#include "tests/common/disc_fixture.h"

namespace {

using namespace disc_test;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kCommandsDataTrack = 600;
constexpr uint32_t kCyclesPerHblank = 2146;
constexpr uint32_t kStep = 2000;

std::string guest_exe(const char* name) { return std::string(KELVARIN_GUEST_DIR) + "/" + name + ".exe"; }
std::string plugin(const char* name) { return std::string(CDROM_PLUGIN_DIR) + "/" + name + "/game.so"; }

// Stereo 16-bit little-endian frames of a sine tone.
Bytes tone(uint32_t sectors, double hz, int amplitude) {
    Bytes b;
    for (uint32_t i = 0; i < sectors * 588; ++i) {
        const int v = int(std::lround(amplitude * std::sin(2 * M_PI * hz * i / 44100.0)));
        for (int k = 0; k < 2; ++k) {
            b.push_back(uint8_t(v));
            b.push_back(uint8_t(v >> 8));
        }
    }
    return b;
}

struct GameRun {
    int status = -1;
    std::string guest;  // standard output without the runner's own lines
    std::string runner;
    std::string err;
};

// The game process as the launcher starts it, headless, in folder dir.
GameRun play(const char* guest, const fs::path& dir, const std::string& disc, const std::string& env = "") {
    const fs::path out = dir / "out.txt";
    const fs::path err = dir / "err.txt";
    const std::string cmd = "cd " + quote(dir) + " && SDL_AUDIODRIVER=dummy " + env + " " + quote(KELVARIN_EXE) +
                            " --play-plugin " + quote(plugin(guest)) + " --headless --renderer software " +
                            quote(disc) + " >" + quote(out) + " 2>" + quote(err) + " </dev/null";
    GameRun r;
    const int st = std::system(cmd.c_str());
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    std::istringstream text(test_common::read_text(out));
    std::string line;
    while (std::getline(text, line)) (line.rfind("[kelvarin] ", 0) == 0 ? r.runner : r.guest) += line + "\n";
    r.err = test_common::read_text(err);
    return r;
}

// One disc: a folder with SYSTEM.CNF and the guest as MAIN.EXE, and files.
fs::path make_root(const fs::path& dir, const char* guest, const std::vector<std::pair<std::string, Bytes>>& files) {
    const fs::path root = dir / "root";
    write_file(root / "SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n");
    fs::copy_file(guest_exe(guest), root / "MAIN.EXE");
    for (const auto& [name, bytes] : files) write_file(root / name, bytes);
    return root;
}

uint32_t find(const fs::path& image, const char* name) {
    char err[256] = "";
    PsxDisc* d = psx_disc_open(image.c_str(), err, sizeof err);
    EXPECT_TRUE(d) << err;
    uint32_t lba = 0, size = 0;
    EXPECT_TRUE(d && psx_disc_find_file(d, name, &lba, &size)) << name;
    psx_disc_close(d);
    return lba;
}

std::string hex(uint32_t v, int digits = 0) {
    char b[16];
    std::snprintf(b, sizeof b, "%0*X", digits, v);
    return b;
}

class CdromGame : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        // The reading guest's discs: the same file system as Mode 2 and Mode 1.
        const fs::path read = *dir_ / "read";
        make_iso(make_root(read, "cd_read", {{"DATA.BIN", pattern(10 * 2048 - 100, 21)}}), read / "game.iso");
        wrap_raw(read / "game.iso", read / "mode2.bin");
        wrap_raw(read / "game.iso", read / "mode1.bin", "--mode1");
        write_file(read / "mode2.cue", "FILE \"mode2.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
        write_file(read / "mode1.cue", "FILE \"mode1.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");

        // The commanding guest's disc: a data track padded to a fixed length
        // with the XA stream in it, then the tone tracks.
        const fs::path cmd = *dir_ / "commands";
        make_iso(make_root(cmd, "cd_commands", {{"AUDIO.XA", pattern(8 * 2048, 22)}, {"DATA.BIN", pattern(2048, 23)}}),
                 cmd / "game.iso");
        ASSERT_LE(fs::file_size(cmd / "game.iso"), kCommandsDataTrack * 2048u);
        fs::resize_file(cmd / "game.iso", kCommandsDataTrack * 2048u);
        const uint32_t xa = find(cmd / "game.iso", "AUDIO.XA");
        std::string form2;
        for (uint32_t i = 0; i < 6; ++i)
            form2 += " --form2 " + std::to_string(xa + i) + ":1:1:" + std::to_string(1 + i % 2);
        wrap_raw(cmd / "game.iso", cmd / "game.bin", form2);
        write_file(cmd / "tone.raw", tone(150, 441, 12000));
        write_file(cmd / "tail.raw", tone(40, 882, 6000));
        write_file(cmd / "game.cue",
                   "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                   "FILE \"tone.raw\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"
                   "FILE \"tail.raw\" BINARY\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static TempDir* dir_;
};
TempDir* CdromGame::dir_ = nullptr;

// What cd_read must print, made from the image file: per run the hash of each
// sector's bytes at the offset its format puts them.
std::string read_model(const fs::path& bin, uint32_t user_offset) {
    const Bytes image = read_file(bin);
    const uint32_t sectors = uint32_t(image.size() / 2352);
    const uint32_t lba = find(bin.parent_path() / "game.iso", "DATA.BIN");
    std::string out = "DATA.BIN at " + hex(lba) + ", 10 sectors\n";
    struct RunKind {
        const char* what;
        uint32_t from, size;
    } runs[] = {{"single bytes", user_offset, 2048},
                {"double dma", user_offset, 2048},
                {"whole single bytes", 12, 2340},
                {"whole double dma", 12, 2340}};
    for (const RunKind& k : runs)
        for (uint32_t s = lba; s < lba + 10; ++s)
            out += std::string(k.what) + " " + hex(s) + " " +
                   hex(fnv1a32(kFnv32Basis, image.data() + size_t(s) * 2352 + k.from, k.size), 8) + "\n";
    (void)sectors;
    return out + "last sector: INT1 22\npast the end: INT5 03 04\nmore after it: 0\n";
}

TEST_F(CdromGame, ReadNDeliversEverySectorOfTheImageByBytesAndByDma) {
    struct Case {
        const char* cue;
        const char* bin;
        uint32_t user_offset;
    } cases[] = {{"mode2.cue", "mode2.bin", 24}, {"mode1.cue", "mode1.bin", 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cue);
        const fs::path dir = *dir_ / "read";
        const GameRun r = play("cd_read", dir, c.cue);
        EXPECT_EQ(r.status, 0) << r.runner << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.runner.find("[kelvarin] game code returned (v0 = 00000000)\n"), std::string::npos) << r.runner;

        // The time to the acknowledge and to the first sector: what the drive
        // promises (25000 cycles; 125000 of spin-up and one sector period),
        // seen by polling console steps, so up to three steps later.
        std::string sectors;
        std::istringstream lines(r.guest);
        std::string line;
        static const std::regex timing(R"(timing (.*): acknowledge after (\d+), first sector after (\d+) hblanks)");
        int timed = 0;
        while (std::getline(lines, line)) {
            std::smatch m;
            if (!std::regex_match(line, m, timing)) {
                sectors += line + "\n";
                continue;
            }
            ++timed;
            const bool double_speed = m[1].str().find("double") != std::string::npos;
            const uint32_t first_due = (double_speed ? 225792 : 451584) + 125000;
            for (auto [due, got] : {std::pair{25000u, std::stoul(m[2])}, std::pair{first_due, std::stoul(m[3])}}) {
                EXPECT_GE(got, due / kCyclesPerHblank) << line;
                EXPECT_LE(got, (due + 3 * kStep) / kCyclesPerHblank) << line;
            }
        }
        EXPECT_EQ(timed, 4);
        EXPECT_EQ(sectors, read_model(dir / c.bin, c.user_offset));
    }
}

TEST_F(CdromGame, CommandsAnswerAsTheGameExpects) {
    const GameRun r = play("cd_commands", *dir_ / "commands", "game.cue");
    EXPECT_EQ(r.status, 0) << r.runner << r.err;
    EXPECT_EQ(r.guest, test_common::read_text(std::string(KELVARIN_SOURCE_DIR) +
                                              "/tests/guest/cdrom/cd_commands.expected"));
    EXPECT_EQ(r.err, "[kelvarin] CD-ROM command 17 not supported\n");
}

TEST_F(CdromGame, TraceNamesEveryCommand) {
    const GameRun r = play("cd_commands", *dir_ / "commands", "game.cue", "KELVARIN_TRACE_CD=1");
    EXPECT_EQ(r.status, 0) << r.runner << r.err;
    // The first commands, with their parameters, the mode and the sector
    // before each; the log line still comes once among them.
    EXPECT_EQ(r.err.rfind("[cd] cmd 10 (mode 00, sector 0)\n"
                          "[cd] cmd 01 (mode 00, sector 0)\n"
                          "[cd] cmd 13 (mode 00, sector 0)\n"
                          "[cd] cmd 14 (mode 00, sector 0)\n"
                          "[cd] cmd 14 00 (mode 00, sector 0)\n"
                          "[cd] cmd 14 01 (mode 00, sector 0)\n"
                          "[cd] cmd 14 02 (mode 00, sector 0)\n"
                          "[cd] cmd 14 03 (mode 00, sector 0)\n"
                          "[cd] cmd 02 00 02 10 (mode 00, sector 0)\n"
                          "[cd] cmd 15 (mode 00, sector 0)\n"
                          "[cd] cmd 10 (mode 00, sector 10)\n",
                          0),
              0u)
        << r.err.substr(0, 600);
    EXPECT_EQ(test_common::count_of(r.err, "[kelvarin] CD-ROM command 17 not supported\n"), 1);
    EXPECT_EQ(test_common::count_of(r.err, "[cd] cmd 17 (mode"), 2);
    // Nothing but trace lines and the one log line.
    EXPECT_EQ(test_common::count_of(r.err, "\n"), test_common::count_of(r.err, "[cd] cmd ") + 1);
}

TEST_F(CdromGame, WithoutADiscImageTheDriveAnswersNoDisc) {
    // Booted from the extracted folder: the drive is empty.
    const GameRun r = play("cd_read", *dir_ / "read", "root");
    EXPECT_EQ(r.status, 0) << r.runner << r.err;
    EXPECT_EQ(r.guest, "no DATA.BIN\n");
    EXPECT_NE(r.runner.find("[kelvarin] game code returned (v0 = 00000001)\n"), std::string::npos) << r.runner;
    EXPECT_EQ(r.err, "");
}

}  // namespace
