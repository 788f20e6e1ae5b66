// End to end: a picture encoded by our own encoder (tests/guest/mdec), decoded
// by the picture guest through DMA channels 0 and 1 inside the real player,
// uploaded to video memory and dumped. Each of the four panels of the dump must
// match the source picture within what the encoding loses: colour against the
// picture, monochrome against its luminance, and the 4-bit panel must hold
// exactly the top four bits of the 8-bit one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/runner/runner_fixture.h"

namespace {

using namespace runner_test;

constexpr int kW = 128, kH = 96;
constexpr double kMinPsnr = 30.0;

// A binary PPM (P6) or PGM (P5) as our encoder writes them: samples after the
// header "P6\n<w> <h>\n255\n".
std::vector<uint8_t> read_netpbm(const fs::path& path, const char* magic, int channels) {
    const std::vector<uint8_t> b = read_file(path);
    const std::string header = std::string(magic) + "\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n255\n";
    const size_t n = static_cast<size_t>(kW) * kH * channels;
    if (b.size() != header.size() + n || !std::equal(header.begin(), header.end(), b.begin())) return {};
    return {b.begin() + static_cast<std::ptrdiff_t>(header.size()), b.end()};
}

struct Panel {
    const char* name;
    int x, y;
    bool grey;
};

constexpr Panel kPanels[] = {
    {"24-bit", 16, 16, false},
    {"15-bit", 176, 16, false},
    {"8-bit", 16, 128, true},
    {"4-bit", 176, 128, true},
};

// The panel's samples as the source stores them: RGB, or one grey of three.
std::vector<uint8_t> crop(const Bmp& img, const Panel& p) {
    std::vector<uint8_t> out;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint8_t* px = img.at(p.x + x, p.y + y);
            if (p.grey)
                out.push_back(px[0]);
            else
                out.insert(out.end(), px, px + 3);
        }
    return out;
}

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i) se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / se);
}

TEST(MdecEndToEnd, DecodedPanelsMatchThePicture) {
    const fs::path work = test_common::fresh_dir(fs::path(KELVARIN_PROGRAM_DIR) / "tests" / "mdec-e2e");
    fs::create_directories(work / "frames");
    // Enough frames for the guest to finish its decodes and uploads before the last one.
    RunOptions opt;
    opt.timeout_s = 120;
    const RunResult r = run_game("mdec_picture",
                                 {"--headless", "--renderer", "software", "--frames", "8", "--dump",
                                  (work / "frames").string(), "--memcard1", "none", "--memcard2", "none",
                                  guest_exe("mdec_picture")},
                                 opt);
    ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
    // The status words once the input is in and once the output has been read:
    // both requests on, the command's bits 25-28 in bits 23-26, field 4 in 16-18.
    EXPECT_EQ(guest_lines(r.out),
              "mdec tables 90040000\n"
              "mdec 24 ready 1C040000 read 94040000\n"
              "mdec 15 ready 1E840000 read 96840000\n"
              "bit15 12288 of 12288\n"
              "mdec 8 ready 1A040000 read 92040000\n"
              "mdec 4 ready 18040000 read 90040000\n"
              "done\n");

    std::vector<fs::path> dumps;
    for (const auto& e : fs::directory_iterator(work / "frames")) dumps.push_back(e.path());
    std::sort(dumps.begin(), dumps.end());
    ASSERT_EQ(dumps.size(), 8u) << describe(r);
    const Bmp img = read_bmp(dumps.back());
    ASSERT_TRUE(img.problem.empty()) << img.problem;
    ASSERT_EQ(img.w, 320);
    ASSERT_EQ(img.h, 240);

    const std::vector<uint8_t> source = read_netpbm(fs::path(KELVARIN_GUEST_DIR) / "mdec_picture.ppm", "P6", 3);
    const std::vector<uint8_t> luma = read_netpbm(fs::path(KELVARIN_GUEST_DIR) / "mdec_picture_luma.pgm", "P5", 1);
    ASSERT_FALSE(source.empty());
    ASSERT_FALSE(luma.empty());
    std::vector<std::vector<uint8_t>> got;
    for (const Panel& p : kPanels) {
        SCOPED_TRACE(p.name);
        got.push_back(crop(img, p));
        const double db = psnr(got.back(), p.grey ? luma : source);
        std::printf("%s: PSNR %.2f dB\n", p.name, db);
        EXPECT_GE(db, kMinPsnr);
    }
    // Each 4-bit sample is the 8-bit one's top four bits (shown as n x 16 + 8).
    int differ = 0;
    for (size_t i = 0; i < got[2].size(); ++i) differ += got[3][i] != ((got[2][i] >> 4) * 16 + 8);
    EXPECT_EQ(differ, 0);
    // Around the panels the picture stays black.
    for (int x = 0; x < 320; ++x) ASSERT_EQ(img.pixel(x, 8), 0u) << x;
    for (int y = 0; y < 240; ++y) ASSERT_EQ(img.pixel(150, y), 0u) << y;
}

}  // namespace
