// End to end: the drawing guests recompiled and built into plugins by the player's
// own plugin build, run by the real player as its game process with the software
// renderer, headless, dumping the first frame. The 640 x 480 picture (textures,
// CLUTs and every drawing test) must match the golden picture kept beside this
// file, whether the scene went through the GP0 port or through DMA channel 2.
//
// With KELVARIN_WRITE_GOLDEN=1 a missing golden picture is written instead (to be
// looked at once and committed).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/test_util.h"
#include "tests/common/vk_layer_env.h"

namespace fs = std::filesystem;

namespace {

struct Picture {
    int w = 0;
    int h = 0;
    std::vector<uint8_t> rgb;  // top-down
};

using test_common::read_bytes;

// A 24-bit bottom-up BMP as the player writes its frame dumps; empty on any
// header field out of line.
Picture read_bmp(const fs::path& path, std::string& problem) {
    const std::vector<uint8_t> b = read_bytes(path);
    Picture pic;
    auto u16 = [&](size_t at) { return uint32_t(b[at] | b[at + 1] << 8); };
    auto u32 = [&](size_t at) {
        return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24);
    };
    if (b.size() < 54 || u16(0) != 0x4D42 || u32(10) != 54 || u32(14) != 40 || u16(26) != 1 || u16(28) != 24 ||
        u32(30) != 0) {
        problem = path.string() + " is not a 24-bit uncompressed BMP";
        return pic;
    }
    const int w = static_cast<int>(u32(18)), h = static_cast<int>(u32(22));
    const size_t row = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
    if (w <= 0 || h <= 0 || b.size() != 54 + row * h) {
        problem = path.string() + ": size does not match its header";
        return pic;
    }
    pic.w = w;
    pic.h = h;
    pic.rgb = test_common::bmp_rows_to_rgb(b, w, h);
    return pic;
}

bool read_png(const fs::path& path, Picture& pic) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
    img.format = PNG_FORMAT_RGB;
    pic.w = static_cast<int>(img.width);
    pic.h = static_cast<int>(img.height);
    pic.rgb.resize(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, pic.rgb.data(), 0, nullptr)) {
        png_image_free(&img);
        return false;
    }
    return true;
}

bool write_png(const fs::path& path, const Picture& pic) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(pic.w);
    img.height = static_cast<png_uint_32>(pic.h);
    img.format = PNG_FORMAT_RGB;
    fs::create_directories(path.parent_path());
    return png_image_write_to_file(&img, path.c_str(), 0, pic.rgb.data(), 0, nullptr) != 0;
}

// Runs a program with standard input from the null device and its outputs into
// files; killed after the time limit.
test_common::ChildResult run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
                             double limit_s = 120) {
    return test_common::run_in_child(
        [&] {
            test_common::stdin_from_null();
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
            test_common::exec_program(args);
        },
        {limit_s, {}});
}

std::string readback_line(const std::string& out) {
    const size_t at = out.find("readback ");
    if (at == std::string::npos) return "";
    return out.substr(at, out.find('\n', at) - at);
}

TEST(GpuEndToEnd, SceneMatchesGoldenThroughPortAndDma) {
    struct Case {
        const char* name;
        const char* guest;
        const char* widescreen;
        const char* golden;
        const char* readback;
    };
    // The widescreen squeeze moves every vertex the CPU or a DMA list sent (none
    // of these came from the GTE) three quarters of the way towards the centre,
    // rectangles included, which become pairs of triangles.
    // The read-back: five pixels from (8, 8), on the flat triangle's top edge
    // (red 0xF0 is 0x001E), and the sixth half-word (the pixel after the
    // rectangle) too; then 4 x 2 pixels of the red fill at (320, 392). Squeezed,
    // the triangle has moved off (8, 8), which shows the grey below (0x1084).
    const char* const normal = "readback 001E001E 001E001E 001E001E | 001F001F 001F001F 001F001F 001F001F";
    const Case cases[] = {
        {"port", "gpu_draw_port", "off", "scene.png", normal},
        {"dma", "gpu_draw_dma", "off", "scene.png", normal},
        {"dma-widescreen", "gpu_draw_dma", "on", "scene_widescreen.png",
         "readback 10841084 10841084 10841084 | 001F001F 001F001F 001F001F 001F001F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const char* guest = c.guest;
        const fs::path golden = fs::path(KELVARIN_SOURCE_DIR) / "tests/gpu/golden" / c.golden;
        const fs::path work = fs::path(KELVARIN_PROGRAM_DIR) / "tests" / "gpu-e2e" / c.name;
        fs::remove_all(work);
        fs::create_directories(work / "frames");
        const std::string exe = std::string(KELVARIN_GUEST_DIR) + "/" + guest + ".exe";
        const std::string plugin = std::string(GPU_PLUGIN_DIR) + "/" + guest + "/game.so";
        const test_common::ChildResult r =
            run({KELVARIN_PLAYER, "--play-plugin", plugin, "--headless", "--renderer", "software", "--frames", "2",
                 "--dump", (work / "frames").string(), "--memcard1", "none", "--memcard2", "none", "--widescreen",
                 c.widescreen, exe});
        ASSERT_TRUE(r.exited) << r.out << r.err;
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(readback_line(r.out), c.readback) << r.out;

        std::vector<fs::path> dumps;
        for (const auto& e : fs::directory_iterator(work / "frames")) dumps.push_back(e.path());
        std::sort(dumps.begin(), dumps.end());
        ASSERT_FALSE(dumps.empty()) << r.out << r.err;
        std::string problem;
        const Picture got = read_bmp(dumps.front(), problem);
        ASSERT_TRUE(problem.empty()) << problem;
        ASSERT_EQ(got.w, 640);
        ASSERT_EQ(got.h, 480);
        write_png(work / "scene.png", got);  // for a look when the comparison fails

        Picture want;
        if (!read_png(golden, want)) {
            if (std::getenv("KELVARIN_WRITE_GOLDEN")) {
                ASSERT_TRUE(write_png(golden, got));
                std::printf("wrote %s; look at it, then keep it\n", golden.c_str());
                continue;
            }
            FAIL() << "no golden picture " << golden << " (KELVARIN_WRITE_GOLDEN=1 writes one)";
        }
        ASSERT_EQ(want.w, got.w);
        ASSERT_EQ(want.h, got.h);
        int differ = 0, first_x = -1, first_y = -1;
        for (int y = 0; y < got.h; ++y) {
            for (int x = 0; x < got.w; ++x) {
                const size_t i = (static_cast<size_t>(y) * got.w + x) * 3;
                if (got.rgb[i] != want.rgb[i] || got.rgb[i + 1] != want.rgb[i + 1] ||
                    got.rgb[i + 2] != want.rgb[i + 2]) {
                    if (differ++ == 0) {
                        first_x = x;
                        first_y = y;
                    }
                }
            }
        }
        EXPECT_EQ(differ, 0) << "pixels differ from the golden picture, the first at " << first_x << "," << first_y
                             << "; this run's picture: " << (work / "scene.png");
    }
}

}  // namespace

namespace {

// How two pictures of the scene differ: pixels that differ at all, and the
// largest difference of one channel in 5-bit steps.
struct PictureDiff {
    int pixels = 0;
    int worst = 0;
    int over_one = 0;  // pixels off by more than one step
    int first_x = -1, first_y = -1;
};

PictureDiff diff(const Picture& a, const Picture& b) {
    PictureDiff d;
    for (int y = 0; y < a.h; ++y) {
        for (int x = 0; x < a.w; ++x) {
            const size_t i = (static_cast<size_t>(y) * a.w + x) * 3;
            int worst = 0;
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs((a.rgb[i + c] >> 3) - (b.rgb[i + c] >> 3)));
            if (worst == 0) continue;
            if (d.pixels++ == 0) {
                d.first_x = x;
                d.first_y = y;
            }
            if (worst > 1) ++d.over_one;
            d.worst = std::max(d.worst, worst);
        }
    }
    return d;
}

// The first frame of a guest, dumped by the real game process with the given
// renderer options, and its read-back line.
struct Dump {
    Picture picture;
    std::string readback;
    std::string problem;
};

Dump dump_scene(const char* guest, const char* name, const std::vector<std::string>& renderer_args,
                const std::map<std::string, std::string>& env = {}) {
    Dump out;
    const fs::path work = fs::path(KELVARIN_PROGRAM_DIR) / "tests" / "gpu-e2e" / name;
    fs::remove_all(work);
    fs::create_directories(work / "frames");
    const std::string exe = std::string(KELVARIN_GUEST_DIR) + "/" + guest + ".exe";
    const std::string plugin = std::string(GPU_PLUGIN_DIR) + "/" + guest + "/game.so";
    std::vector<std::string> args = {KELVARIN_PLAYER, "--play-plugin",
                                     plugin,          "--headless",
                                     "--frames",      "2",
                                     "--dump",        (work / "frames").string(),
                                     "--memcard1",    "none",
                                     "--memcard2",    "none"};
    args.insert(args.end(), renderer_args.begin(), renderer_args.end());
    args.push_back(exe);
    const test_common::ChildResult r = run(args, env);
    if (!r.exited || r.status != 0) {
        out.problem = "status " + std::to_string(r.status) + "\n" + r.out + r.err;
        return out;
    }
    out.readback = readback_line(r.out);
    std::vector<fs::path> dumps;
    for (const auto& e : fs::directory_iterator(work / "frames")) dumps.push_back(e.path());
    std::sort(dumps.begin(), dumps.end());
    if (dumps.empty()) {
        out.problem = "no frame dumped\n" + r.out + r.err;
        return out;
    }
    out.picture = read_bmp(dumps.front(), out.problem);
    write_png(work / "scene.png", out.picture);  // for a look when a comparison fails
    return out;
}

// The scene drawn by the Vulkan renderer at scale 2, read back at 1x into the
// frame dumps, against the software renderer's picture of it, through the GP0
// port and through DMA, under the validation layer. Without true colour only
// the pixels of Gouraud and textured triangles may differ (their colours and
// texture coordinates are interpolated in floating point), at most one in
// 1000 of the picture, each such pixel a step off or showing a neighbouring
// texel. True colour computes in 8 bits and does not dither, so each pixel may
// be one 5-bit step off anywhere, beyond that again only in a few pixels.
TEST(GpuEndToEnd, VulkanAtScale2MatchesTheSoftwareRenderer) {
    struct Case {
        const char* name;
        const char* guest;
        const char* true_colour;
    };
    const Case cases[] = {
        {"vulkan-port", "gpu_draw_port", "off"},
        {"vulkan-dma", "gpu_draw_dma", "off"},
        {"vulkan-dma-true-colour", "gpu_draw_dma", "on"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Dump want = dump_scene(c.guest, (std::string(c.name) + "-software").c_str(), {"--renderer", "software"});
        ASSERT_EQ(want.problem, "");
        const fs::path layer_dir =
            fs::path(KELVARIN_PROGRAM_DIR) / "tests" / "gpu-e2e" / (std::string(c.name) + "-layer");
        fs::create_directories(layer_dir);
        const test_common::VkLayerRun layer = test_common::vk_layer_run(layer_dir);
        const Dump got = dump_scene(
            c.guest, c.name, {"--renderer", "vulkan", "--scale", "2", "--true-colour", c.true_colour}, layer.env());
        ASSERT_EQ(got.problem, "");
        EXPECT_EQ(layer.problems(), "");
        EXPECT_EQ(got.readback, want.readback);
        ASSERT_EQ(got.picture.w, want.picture.w);
        ASSERT_EQ(got.picture.h, want.picture.h);
        const PictureDiff d = diff(got.picture, want.picture);
        std::printf("%s: %d pixels differ, %d by more than one step, worst %d\n", c.name, d.pixels, d.over_one,
                    d.worst);
        const int budget = got.picture.w * got.picture.h / 1000;
        if (std::string(c.true_colour) == "off") {
            EXPECT_LE(d.pixels, budget) << "first at " << d.first_x << "," << d.first_y;
        } else {
            EXPECT_LE(d.over_one, budget) << "first at " << d.first_x << "," << d.first_y;
        }
    }
}

}  // namespace
