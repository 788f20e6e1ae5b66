// The CD-ROM drive end to end: guest programs recompiled into plugins with the
// real zig, booted by the real game process from the cue sheets of the discs
// tests/guest/cdrom/make_discs.py made (genisoimage, wrapped into raw Mode 2 and
// Mode 1 sectors), reading the drive through its ports. Sector contents are
// checked against the image files themselves; the commands guest's answers are
// its own guest.cd_commands test.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "common/fnv.h"
#include "disc/disc_c.h"
#include "tests/common/disc_fixture.h"

namespace {

using namespace disc_test;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kCyclesPerHblank = 2146;
constexpr uint32_t kStep = 2000;

std::string plugin(const char* name) { return std::string(TEST_PLUGIN_DIR) + "/" + name + "/game.so"; }

struct GameRun {
    int status = -1;
    std::string guest;  // standard output without the runner's own lines
    std::string runner;
    std::string err;
};

// The game process as the launcher starts it, headless, in folder dir (its
// outputs caught in a scratch folder of their own: tests run side by side).
GameRun play(const char* guest, const fs::path& dir, const std::string& disc, const std::string& env = "") {
    const TempDir scratch;
    const fs::path out = scratch / "out.txt";
    const fs::path err = scratch / "err.txt";
    const std::string cmd = "cd " + quote(dir) + " && SDL_AUDIODRIVER=dummy " + env + " " + quote(KELVARIN_EXE) +
                            " --play-plugin " + quote(plugin(guest)) +
                            " --headless --renderer software --memcard1 none --memcard2 none " + quote(disc) + " >" +
                            quote(out) + " 2>" + quote(err) + " </dev/null";
    GameRun r;
    const int st = std::system(cmd.c_str());
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    std::istringstream text(test_common::read_text(out));
    std::string line;
    while (std::getline(text, line)) (line.rfind("[kelvarin] ", 0) == 0 ? r.runner : r.guest) += line + "\n";
    r.err = test_common::read_text(err);
    return r;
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

fs::path discs() { return fs::path(KELVARIN_GUEST_DIR) / "cdrom"; }

// What cd_read must print, made from the image file: per run the hash of each
// sector's bytes at the offset its format puts them.
std::string read_model(const fs::path& bin, uint32_t user_offset) {
    const Bytes image = read_file(bin);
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
    return out + "last sector: INT1 22\npast the end: INT5 03 04\nmore after it: 0\n";
}

TEST(CdromGame, ReadNDeliversEverySectorOfTheImageByBytesAndByDma) {
    struct Case {
        const char* cue;
        const char* bin;
        uint32_t user_offset;
    } cases[] = {{"mode2.cue", "mode2.bin", 24}, {"mode1.cue", "mode1.bin", 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cue);
        const fs::path dir = discs() / "read";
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

TEST(CdromGame, TraceNamesEveryCommand) {
    const GameRun r = play("cd_commands", discs() / "commands", "game.cue", "KELVARIN_TRACE_CD=1");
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

TEST(CdromGame, WithoutADiscImageTheDriveAnswersNoDisc) {
    // Booted from the extracted folder: the drive is empty.
    const GameRun r = play("cd_read", discs() / "read", "root");
    EXPECT_EQ(r.status, 0) << r.runner << r.err;
    EXPECT_EQ(r.guest, "no DATA.BIN\n");
    EXPECT_NE(r.runner.find("[kelvarin] game code returned (v0 = 00000001)\n"), std::string::npos) << r.runner;
    EXPECT_EQ(r.err, "");
}

}  // namespace
