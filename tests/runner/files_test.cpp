// The runner's file routines: whole host files and the scaled read-back. The
// boot path and the files of a disc image are read by disc/, as the launcher
// reads them (tests/disc).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "runner/host_file.h"
#include "runner/scaled_read.h"
#include "runner_fixture.h"

using namespace runner_test;

namespace {

class HostFileRead : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(HostFileRead, ReadsARegularFileWholeWithATerminator) {
    const std::string bytes = std::string("PS-X EXE\0\x01\x02", 11) + std::string(5000, 'x');
    write_file(dir / "a.exe", bytes);
    size_t len = 0;
    char* p = host_file_read((dir / "a.exe").c_str(), &len);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(len, bytes.size());
    EXPECT_EQ(std::string(p, len), bytes);
    EXPECT_EQ(p[len], '\0');
    std::free(p);
}

TEST_F(HostFileRead, RefusesWhatIsNotAReadableRegularFileOfSensibleSize) {
    write_file(dir / "empty", "");
    fs::create_directories(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // Sparse: no disc space is used.
    {
        std::ofstream(dir / "huge").put('x');
        fs::resize_file(dir / "huge", kHostFileReadLimit + 1);
    }
    for (const char* name : {"missing", "empty", "folder", "fifo", "huge"}) {
        size_t len = 12345;
        char* p = host_file_read((dir / name).c_str(), &len);
        EXPECT_EQ(p, nullptr) << name;
        std::free(p);
        EXPECT_EQ(len, 12345u) << name;
    }
}

TEST_F(HostFileRead, TakesAFileOfExactlyTheLimit) {
    {
        std::ofstream(dir / "big").put('x');
        fs::resize_file(dir / "big", kHostFileReadLimit);
    }
    size_t len = 0;
    char* p = host_file_read((dir / "big").c_str(), &len);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(len, kHostFileReadLimit);
    EXPECT_EQ(p[0], 'x');
    EXPECT_EQ(p[len - 1], '\0');  // the sparse tail reads as zeros
    std::free(p);
}

// A stand-in for the renderer's read-back: pixel (x, y) of the scaled picture is
// (x, y, x ^ y), each cut to 8 bits; the rectangles it was asked for are kept.
struct FakeScaled {
    static inline std::vector<std::array<int, 4>> calls;
    static inline bool fail = false;
    static inline std::vector<uint8_t> picture;
    static const uint8_t* read(GpuRenderer*, int x, int y, int w, int h) {
        calls.push_back({x, y, w, h});
        if (fail) return nullptr;
        picture.assign(static_cast<size_t>(w) * h * 3, 0);
        uint8_t* rgb = picture.data();
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                uint8_t* p = rgb + (static_cast<size_t>(j) * w + i) * 3;
                p[0] = static_cast<uint8_t>(x + i);
                p[1] = static_cast<uint8_t>(y + j);
                p[2] = static_cast<uint8_t>((x + i) ^ (y + j));
            }
        return rgb;
    }
};

// The whole picture in one request, so that the renderer reads it back in one
// submit (a 640x480 display at 8x was 39 bands of 2 MiB).
TEST(FrameReadScaled, AsksForTheWholePictureAtOnce) {
    const int cases[][4] = {{0, 0, 1280, 960}, {32, 16, 5120, 3840}, {7, 3, 1, 1}};
    for (const auto& c : cases) {
        FakeScaled::calls.clear();
        FakeScaled::fail = false;
        const uint8_t* picture = scaled_read(FakeScaled::read, nullptr, c[0], c[1], c[2], c[3]);
        ASSERT_NE(picture, nullptr);
        ASSERT_EQ(FakeScaled::calls.size(), 1u);
        EXPECT_EQ(FakeScaled::calls[0], (std::array<int, 4>{c[0], c[1], c[2], c[3]}));
        const uint8_t* last = &picture[(static_cast<size_t>(c[3] - 1) * c[2] + c[2] - 1) * 3];
        EXPECT_EQ(last[0], static_cast<uint8_t>(c[0] + c[2] - 1));
        EXPECT_EQ(last[1], static_cast<uint8_t>(c[1] + c[3] - 1));
    }
}

TEST(FrameReadScaled, GivesUpOnAFailedReadAndOnWhatCannotFit) {
    FakeScaled::calls.clear();
    FakeScaled::fail = true;
    EXPECT_EQ(scaled_read(FakeScaled::read, nullptr, 0, 0, 2560, 1920), nullptr);
    EXPECT_EQ(FakeScaled::calls.size(), 1u);
    FakeScaled::fail = false;
    const int refused[][2] = {
        {5120, 4097},  // more than the picture buffer
        {0, 10},
        {10, 0},
    };
    for (const auto& r : refused) {
        FakeScaled::calls.clear();
        EXPECT_EQ(scaled_read(FakeScaled::read, nullptr, 0, 0, r[0], r[1]), nullptr) << r[0] << " x " << r[1];
        EXPECT_TRUE(FakeScaled::calls.empty());
    }
}

}  // namespace
