// The runner's file routines: the boot path from SYSTEM.CNF, whole host files
// and files of a disc image, and the scaled read-back in bands.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "runner/scaled_read.h"
#include "runner/main_game.h"
#include "runner_fixture.h"

using namespace runner_test;

namespace {

TEST(BootPathFromCnf, TakesTheNameAfterBootAndItsDevice) {
    const std::string long_name(4095, 'A');
    struct Case {
        const char* what;
        std::string text;
        std::string prefix;
        int result;
        std::string path;  // checked when result is 1
    } cases[] = {
        {"disc line", "BOOT=cdrom:\\GAME_001.01;1\r\nTCB=4\r\n", "", 1, "GAME_001.01"},
        {"folder line", "BOOT = cdrom:\\DIR\\MAIN.EXE;1\n", "folder/", 1, "folder/DIR/MAIN.EXE"},
        {"no device: the '=' is the separator", "BOOT = \\MAIN.EXE;1\n", "", 1, "MAIN.EXE"},
        {"slashes and blanks skipped", "BOOT=cdrom:  //\\\\ MAIN.EXE\n", "", 1, "MAIN.EXE"},
        {"name ends at a blank", "BOOT=cdrom:MAIN.EXE arg\n", "", 1, "MAIN.EXE"},
        {"name ends at the text's end", "BOOT=cdrom:MAIN.EXE", "", 1, "MAIN.EXE"},
        {"first BOOT wins", "BOOT=cdrom:A.EXE\nBOOT=cdrom:B.EXE\n", "", 1, "A.EXE"},
        // The first ':' after BOOT counts even on a later line.
        {"':' searched before '='", "BOOT=MAIN.EXE\nEVENT=cdrom:X\n", "", 1, "X"},
        {"prefix's own backslashes kept", "BOOT=cdrom:\\A\\B.EXE", "C:\\x/", 1, "C:\\x/A/B.EXE"},
        {"no BOOT", "TCB=4\nEVENT=10\n", "", 0, ""},
        {"lower-case boot is no BOOT", "boot=cdrom:\\MAIN.EXE\n", "", 0, ""},
        {"BOOT without ':' or '='", "BOOT MAIN.EXE\n", "", 0, ""},
        {"empty name, empty prefix", "BOOT=cdrom:\\;1\n", "", 0, ""},
        {"longest that fits", "BOOT=cdrom:" + long_name, "", 1, long_name},
        {"one byte too long", "BOOT=cdrom:" + long_name, "x", 0, ""},
        // Refused: inside an extracted folder these would name host files
        // outside it.
        {"climbs out of the folder", "BOOT=cdrom:\\..\\..\\etc\\passwd;1\n", "disc/", 0, ""},
        {"climbs out in the middle", "BOOT=cdrom:\\DIR\\..\\..\\X.EXE;1\n", "disc/", 0, ""},
        {"climbs out with slashes", "BOOT=cdrom:DIR/../../X.EXE\n", "disc/", 0, ""},
        {"just ..", "BOOT=cdrom:..\n", "disc/", 0, ""},
        {"dots inside a name are fine", "BOOT=cdrom:\\A..B\\..C.EXE;1\n", "disc/", 1, "disc/A..B/..C.EXE"},
        {"single dot component is fine", "BOOT=cdrom:.\\MAIN.EXE\n", "disc/", 1, "disc/./MAIN.EXE"},
    };
    for (const Case& c : cases) {
        char out[4096];
        std::memset(out, '#', sizeof out);
        const int r = boot_path_from_cnf(c.text.c_str(), c.prefix.c_str(), out);
        EXPECT_EQ(r, c.result) << c.what;
        if (r == 1 && c.result == 1) {
            EXPECT_EQ(std::string(out), c.path) << c.what;
        }
    }
}

class ReadAll : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(ReadAll, ReadsARegularFileWholeWithATerminator) {
    const std::string bytes = std::string("PS-X EXE\0\x01\x02", 11) + std::string(5000, 'x');
    write_file(dir / "a.exe", bytes);
    size_t len = 0;
    char* p = read_all((dir / "a.exe").c_str(), &len);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(len, bytes.size());
    EXPECT_EQ(std::string(p, len), bytes);
    EXPECT_EQ(p[len], '\0');
    std::free(p);
}

TEST_F(ReadAll, RefusesWhatIsNotAReadableRegularFileOfSensibleSize) {
    write_file(dir / "empty", "");
    fs::create_directories(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // Sparse: no disc space is used.
    {
        std::ofstream(dir / "huge").put('x');
        fs::resize_file(dir / "huge", kReadAllLimit + 1);
    }
    for (const char* name : {"missing", "empty", "folder", "fifo", "huge"}) {
        size_t len = 12345;
        char* p = read_all((dir / name).c_str(), &len);
        EXPECT_EQ(p, nullptr) << name;
        std::free(p);
        EXPECT_EQ(len, 12345u) << name;
    }
}

TEST_F(ReadAll, TakesAFileOfExactlyTheLimit) {
    {
        std::ofstream(dir / "big").put('x');
        fs::resize_file(dir / "big", kReadAllLimit);
    }
    size_t len = 0;
    char* p = read_all((dir / "big").c_str(), &len);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(len, kReadAllLimit);
    EXPECT_EQ(p[0], 'x');
    EXPECT_EQ(p[len - 1], '\0');  // the sparse tail reads as zeros
    std::free(p);
}

// Files of exactly one sector, of a part sector, of several sectors with a
// part sector at the end, and of no bytes, in every kind of image.
class ReadDiscFile : public ::testing::TestWithParam<const char*> {
protected:
    TempDir dir;
    std::map<std::string, std::vector<uint8_t>> files;

    void SetUp() override {
        auto pattern = [](size_t n, uint32_t seed) {
            std::vector<uint8_t> v(n);
            uint32_t x = seed;
            for (auto& b : v) {
                x = x * 1103515245u + 12345u;
                b = static_cast<uint8_t>(x >> 16);
            }
            return v;
        };
        files["ONE.BIN"] = pattern(2048, 1);
        files["PART.BIN"] = pattern(100, 2);
        files["DIR/MANY.BIN"] = pattern(3 * 2048 + 7, 3);
        files["ZERO.BIN"] = {};
    }

    fs::path image() {
        const std::string kind = GetParam();
        const fs::path iso = dir / "disc.iso";
        EXPECT_TRUE(make_iso(iso, files));
        if (kind == "iso") return iso;
        const int mode = kind == "mode1" ? 1 : 2;
        write_file(dir / "disc.bin", wrap_raw(read_file(iso), mode));
        write_file(dir / "disc.cue", std::string("FILE \"disc.bin\" BINARY\n  TRACK 01 MODE") + char('0' + mode) +
                                         "/2352\n    INDEX 01 00:00:00\n");
        return dir / "disc.cue";
    }
};

TEST_P(ReadDiscFile, CopiesTheUserDataOfEverySectorOfTheFile) {
    const fs::path img = image();
    char err[512] = "";
    PsxDisc* disc = psx_disc_open(img.c_str(), err, sizeof err);
    ASSERT_NE(disc, nullptr) << err;
    for (const auto& [name, bytes] : files) {
        size_t len = 99;
        char* p = read_disc_file(disc, name.c_str(), &len);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_EQ(len, bytes.size()) << name;
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), reinterpret_cast<uint8_t*>(p))) << name;
        EXPECT_EQ(p[len], '\0') << name;
        std::free(p);
    }
    size_t len = 99;
    char* p = read_disc_file(disc, "dir\\many.bin", &len);  // any case, either separator
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(len, files["DIR/MANY.BIN"].size());
    std::free(p);
    EXPECT_EQ(read_disc_file(disc, "MISSING.BIN", &len), nullptr);
    EXPECT_EQ(read_disc_file(disc, "ONE.BIN;1", &len), nullptr);
    psx_disc_close(disc);
}

INSTANTIATE_TEST_SUITE_P(Images, ReadDiscFile, ::testing::Values("iso", "mode1", "mode2"));

// A stand-in for the renderer's read-back: pixel (x, y) of the scaled picture is
// (x, y, x ^ y), each cut to 8 bits; the rectangles it was asked for are kept.
struct FakeScaled {
    static inline std::vector<std::array<int, 4>> calls;
    static inline bool fail = false;
    static int read(GpuRenderer*, int x, int y, int w, int h, uint8_t* rgb) {
        calls.push_back({x, y, w, h});
        if (fail) return -1;
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                uint8_t* p = rgb + (static_cast<size_t>(j) * w + i) * 3;
                p[0] = static_cast<uint8_t>(x + i);
                p[1] = static_cast<uint8_t>(y + j);
                p[2] = static_cast<uint8_t>((x + i) ^ (y + j));
            }
        return 0;
    }
};

// The whole picture in one request, so that the renderer reads it back in one
// submit (a 640x480 display at 8x was 39 bands of 2 MiB).
TEST(FrameReadScaled, AsksForTheWholePictureAtOnce) {
    std::vector<uint8_t> picture(kScaledPictureBytes);
    const int cases[][4] = {{0, 0, 1280, 960}, {32, 16, 5120, 3840}, {7, 3, 1, 1}};
    for (const auto& c : cases) {
        std::fill(picture.begin(), picture.end(), 0xAB);
        FakeScaled::calls.clear();
        FakeScaled::fail = false;
        ASSERT_EQ(frame_read_scaled(FakeScaled::read, nullptr, c[0], c[1], c[2], c[3], picture.data()), 0);
        ASSERT_EQ(FakeScaled::calls.size(), 1u);
        EXPECT_EQ(FakeScaled::calls[0], (std::array<int, 4>{c[0], c[1], c[2], c[3]}));
        const uint8_t* last = &picture[(static_cast<size_t>(c[3] - 1) * c[2] + c[2] - 1) * 3];
        EXPECT_EQ(last[0], static_cast<uint8_t>(c[0] + c[2] - 1));
        EXPECT_EQ(last[1], static_cast<uint8_t>(c[1] + c[3] - 1));
        EXPECT_EQ(picture[static_cast<size_t>(c[2]) * c[3] * 3], 0xAB);  // nothing past the picture
    }
}

TEST(FrameReadScaled, GivesUpOnAFailedReadAndOnWhatCannotFit) {
    std::vector<uint8_t> picture(kScaledPictureBytes);
    FakeScaled::calls.clear();
    FakeScaled::fail = true;
    EXPECT_NE(frame_read_scaled(FakeScaled::read, nullptr, 0, 0, 2560, 1920, picture.data()), 0);
    EXPECT_EQ(FakeScaled::calls.size(), 1u);
    FakeScaled::fail = false;
    const int refused[][2] = {
        {5120, 4097},  // more than the picture buffer
        {0, 10},
        {10, 0},
    };
    for (const auto& r : refused) {
        FakeScaled::calls.clear();
        EXPECT_NE(frame_read_scaled(FakeScaled::read, nullptr, 0, 0, r[0], r[1], picture.data()), 0)
            << r[0] << " x " << r[1];
        EXPECT_TRUE(FakeScaled::calls.empty());
    }
}

}  // namespace
