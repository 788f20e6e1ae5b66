// End to end: a picture encoded by our own encoder (tests/guest/mdec) the way
// real encoders write their streams, sent by the picture guest through DMA
// channel 0 inside the real player and read back in turn by DMA channel 1 and
// through the data port, uploaded to video memory and dumped. Each of the eight
// panels of the dump must match the source picture within what the encoding
// loses: colour against the picture, monochrome against its luminance. What
// the port gives must be what DMA gives, once the guest has laid out the 15-bit
// port read 8 x 8 block by block; and the reduced depths must be the rounded
// values of the full ones: a 5-bit channel min(31, (byte + 4) >> 3) of the
// 24-bit byte, a 4-bit value min(15, (byte + 8) >> 4) of the 8-bit one.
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

// By DMA channel 1, then through the data port, for each depth.
constexpr Panel kPanels[] = {
    {"24-bit DMA", 16, 16, false},   {"24-bit port", 176, 16, false}, {"15-bit DMA", 336, 16, false},
    {"15-bit port", 496, 16, false}, {"8-bit DMA", 16, 128, true},    {"8-bit port", 176, 128, true},
    {"4-bit DMA", 336, 128, true},   {"4-bit port", 496, 128, true},
};
enum { k24Dma, k24Port, k15Dma, k15Port, k8Dma, k8Port, k4Dma, k4Port };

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
    const RunResult r =
        run_game("mdec_picture",
                 {"--headless", "--renderer", "software", "--frames", "10", "--dump", (work / "frames").string(),
                  "--memcard1", "none", "--memcard2", "none", guest_exe("mdec_picture")},
                 opt);
    ASSERT_TRUE(r.exited && r.status == 0) << describe(r);
    // The status words once the input is in and once the output has been read:
    // both requests on, the command's bits 25-28 in bits 23-26, field 4 in
    // 16-18, and 0xFFFF in 0-15 once a command has all its words.
    std::string want = "mdec tables 9004FFFF\n";
    for (const char* by : {"dma", "port"})
        want += std::string("mdec 24 ") + by + " ready 1C04FFFF read 9404FFFF\n" +  //
                "mdec 15 " + by + " ready 1E84FFFF read 9684FFFF\n" +               //
                "bit15 12288 of 12288\n" +                                          //
                "mdec 8 " + by + " ready 1A04FFFF read 9204FFFF\n" +                //
                "mdec 4 " + by + " ready 1804FFFF read 9004FFFF\n";
    EXPECT_EQ(guest_lines(r.out), want + "done\n");

    std::vector<fs::path> dumps;
    for (const auto& e : fs::directory_iterator(work / "frames")) dumps.push_back(e.path());
    std::sort(dumps.begin(), dumps.end());
    ASSERT_EQ(dumps.size(), 10u) << describe(r);
    const Bmp img = read_bmp(dumps.back());
    ASSERT_TRUE(img.problem.empty()) << img.problem;
    ASSERT_EQ(img.w, 640);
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
    // The port gives what DMA gives, 15-bit included once laid out block by block.
    for (auto [dma, port] : {std::pair{k24Dma, k24Port}, {k15Dma, k15Port}, {k8Dma, k8Port}, {k4Dma, k4Port}})
        EXPECT_TRUE(got[dma] == got[port]) << kPanels[port].name << " differs from " << kPanels[dma].name;
    // Each 5-bit channel (shown as v x 8) is the 24-bit byte rounded; each
    // 4-bit value (shown as n x 16) the 8-bit one rounded.
    int differ15 = 0, rounded_up15 = 0, differ4 = 0, rounded_up4 = 0;
    for (size_t i = 0; i < got[k24Dma].size(); ++i) {
        const int b = got[k24Dma][i], five = std::min(31, (b + 4) >> 3);
        differ15 += got[k15Dma][i] != five * 8;
        rounded_up15 += five != b >> 3;
    }
    for (size_t i = 0; i < got[k8Dma].size(); ++i) {
        const int b = got[k8Dma][i], four = std::min(15, (b + 8) >> 4);
        differ4 += got[k4Dma][i] != four * 16;
        rounded_up4 += four != b >> 4;
    }
    EXPECT_EQ(differ15, 0);
    EXPECT_EQ(differ4, 0);
    // Half the values or so round up: the test sees the rule, not an accident.
    EXPECT_GT(rounded_up15, int(got[k24Dma].size() / 4));
    EXPECT_GT(rounded_up4, int(got[k8Dma].size() / 4));
    // Around the panels the picture stays black.
    for (int x = 0; x < 640; ++x) ASSERT_EQ(img.pixel(x, 8), 0u) << x;
    for (int x : {150, 310, 470, 630})
        for (int y = 0; y < 240; ++y) ASSERT_EQ(img.pixel(x, y), 0u) << x << "," << y;
}

}  // namespace
