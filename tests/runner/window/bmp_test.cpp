/*
 * Checks the runner's BMP writer and folder maker against the real file system. Each test works in
 * a fresh folder under /tmp that is deleted with its contents afterwards. The BMP tests write a
 * picture, read the file back as raw bytes and compare them with a literal file or with header
 * fields and pixels at fixed offsets, so no BMP reader is involved that could share a mistake with
 * the writer. The failure tests run tables of bad arguments, expect -1, and where it can be told
 * also that nothing was left on disk.
 */
#include "runner/host_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class BmpFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/kelvarin-bmp-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // A file that cannot be opened reads as empty, so tests assert the size before they index into
    // the result.
    static std::vector<uint8_t> read(const std::string& p) {
        std::ifstream f(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }
    // Little-endian and without a bounds check. The top byte is made unsigned before the shift,
    // since 0x80 or more shifted by 24 would not fit a signed int.
    static uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
    }
    static uint16_t u16(const std::vector<uint8_t>& b, size_t at) {
        return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
    }

    // Absolute, so path() keeps its meaning while a test changes the working directory.
    fs::path dir_;
};

TEST_F(BmpFiles, OnePixelFileByteForByte) {
    const uint8_t rgb[3] = {1, 2, 3};
    ASSERT_EQ(host_file_write_bmp(path("one.bmp").c_str(), rgb, 1, 1), 0);
    const std::vector<uint8_t> want = {
        'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
        40,  0,   0,  0, 1, 0, 0, 0, 1, 0, 0,  0, 1, 0, 24, 0, 0, 0, 0, 0,
        4,   0,   0,  0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0, 0,  // info header
        3,   2,   1,  0,                                                    // blue, green, red, padding
    };
    EXPECT_EQ(read(path("one.bmp")), want);
}

TEST_F(BmpFiles, RowsAreBottomUpBgrAndPadded) {
    // 3 x 2: each pixel's bytes are its own (row, column, channel) tag.
    std::vector<uint8_t> rgb;
    // Tags run from 0x10 to 0x1A in row 0 and from 0x20 to 0x2A in row 1, none twice, so a swapped
    // row, column or channel shows.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 3; ++c) rgb.push_back(static_cast<uint8_t>(0x10 * (y + 1) + 4 * x + c));
    ASSERT_EQ(host_file_write_bmp(path("small.bmp").c_str(), rgb.data(), 3, 2), 0);
    std::vector<uint8_t> f = read(path("small.bmp"));
    // A row is 3 * 3 = 9 bytes padded to 12; two rows make 24, and 54 + 24 = 78.
    ASSERT_EQ(f.size(), 78u);
    EXPECT_EQ(u32(f, 2), 78u);
    EXPECT_EQ(u32(f, 18), 3u);
    EXPECT_EQ(u32(f, 22), 2u);
    EXPECT_EQ(u32(f, 34), 24u);
    for (int stored = 0; stored < 2; ++stored) {
        // Stored row 0, at offset 54, is picture row 1; stored row 1, at 66, is picture row 0.
        int y = 1 - stored;
        size_t row = 54 + static_cast<size_t>(stored) * 12;
        for (int x = 0; x < 3; ++x) {
            const uint8_t* src = &rgb[(static_cast<size_t>(y) * 3 + x) * 3];
            EXPECT_EQ(f[row + x * 3 + 0], src[2]) << "row " << y << " pixel " << x;
            EXPECT_EQ(f[row + x * 3 + 1], src[1]);
            EXPECT_EQ(f[row + x * 3 + 2], src[0]);
        }
        for (int pad = 9; pad < 12; ++pad) EXPECT_EQ(f[row + pad], 0) << "padding of stored row " << stored;
    }
}

TEST_F(BmpFiles, ConsoleFrameSizeAndHeader) {
    std::vector<uint8_t> rgb(320 * 240 * 3, 0x55);
    ASSERT_EQ(host_file_write_bmp(path("frame.bmp").c_str(), rgb.data(), 320, 240), 0);
    std::vector<uint8_t> f = read(path("frame.bmp"));
    // 320 * 3 = 960 is already a multiple of 4, so there is no padding: 960 * 240 + 54 = 230454.
    ASSERT_EQ(f.size(), 230454u);
    EXPECT_EQ(u32(f, 2), 230454u);
    EXPECT_EQ(u32(f, 10), 54u);
    EXPECT_EQ(u32(f, 14), 40u);
    EXPECT_EQ(u16(f, 26), 1);
    EXPECT_EQ(u16(f, 28), 24);
    EXPECT_EQ(u32(f, 30), 0u);
    EXPECT_EQ(u32(f, 34), 230400u);
}

TEST_F(BmpFiles, FailuresAnswerMinusOne) {
    // Shared by all cases and only 320 x 240 big: the 40000 x 40000 case, whose 4.8 billion bytes
    // exceed 32 bits, has to be refused before its pixels are read.
    std::vector<uint8_t> rgb(320 * 240 * 3, 0x55);
    struct Case {
        const char* what;
        std::string path;
        int w, h;
        // True where the path exists before the call, so its presence afterwards says nothing
        // about the writer.
        bool file_left;
    };
    const Case cases[] = {
        {"zero width", path("w0.bmp"), 0, 10, false},
        {"negative height", path("hneg.bmp"), 10, -1, false},
        {"size fields would overflow", path("huge.bmp"), 40000, 40000, false},
        {"missing folder", path("no/such/dir.bmp"), 1, 1, false},
        {"a folder in the way", dir_.string(), 1, 1, true},
        // A tiny file fits the stdio buffer: the full disc shows only at the close.
        {"full disc, failing close", "/dev/full", 1, 1, true},
        {"full disc, short row write", "/dev/full", 320, 240, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host_file_write_bmp(c.path.c_str(), rgb.data(), c.w, c.h), -1) << c.what;
        if (!c.file_left) {
            EXPECT_FALSE(fs::exists(c.path)) << c.what;
        }
    }
}

TEST_F(BmpFiles, MakeDirsCreatesEveryParent) {
    std::string run = path("out/dumps/run1");
    ASSERT_EQ(host_file_make_dirs(run.c_str()), 0);
    EXPECT_TRUE(fs::is_directory(path("out")));
    EXPECT_TRUE(fs::is_directory(path("out/dumps")));
    EXPECT_TRUE(fs::is_directory(run));
    EXPECT_EQ(host_file_make_dirs(run.c_str()), 0) << "an existing folder is fine";
    EXPECT_EQ(host_file_make_dirs((path("out/trailing") + "/").c_str()), 0);
    EXPECT_TRUE(fs::is_directory(path("out/trailing")));
    EXPECT_EQ(host_file_make_dirs(path("a//b").c_str()), 0);
    EXPECT_TRUE(fs::is_directory(path("a/b")));

    // Relative paths are taken from the working directory.
    fs::path cwd = fs::current_path();
    // The working directory belongs to the whole process. It is put back before the result is
    // checked, and the call between uses EXPECT, which does not leave the test early.
    fs::current_path(dir_);
    EXPECT_EQ(host_file_make_dirs("rel/x"), 0);
    fs::current_path(cwd);
    EXPECT_TRUE(fs::is_directory(path("rel/x")));
}

TEST_F(BmpFiles, MakeDirsFailures) {
    // The temporary stream closes at the end of this statement, so the file exists before the
    // cases run.
    std::ofstream(path("file")) << "x";
    std::string too_long = path("long/");
    // Padded to exactly 4096 characters, one more than Linux's PATH_MAX of 4096 allows beside the
    // terminating null. The "long/" prefix gives a parent that would be left behind if folders
    // were made before the length was checked.
    too_long.resize(4096, 'a');
    struct Case {
        const char* what;
        std::string path;
    };
    const Case cases[] = {
        {"empty path", ""},
        {"last part is a regular file", path("file")},
        {"a parent is a regular file", path("file/below")},
        {"4096 characters", too_long},
    };
    for (const Case& c : cases) EXPECT_EQ(host_file_make_dirs(c.path.c_str()), -1) << c.what;
    EXPECT_FALSE(fs::exists(path("long"))) << "a rejected path creates nothing";
}

}  // namespace
