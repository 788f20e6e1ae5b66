// Helpers of the runner's tests: the game process run as the launcher runs it
// (with a time limit), the drawing guests and their plugins, scratch folders,
// disc images made with genisoimage, and a strict reader of the BMP files the
// runner writes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/test_util.h"

namespace runner_test {

namespace fs = std::filesystem;

inline std::string guest_exe(const char* name) { return std::string(KELVARIN_GUEST_DIR) + "/" + name + ".exe"; }
inline std::string plugin(const char* name) { return std::string(RUNNER_PLUGIN_DIR) + "/" + name + "/game.so"; }

inline std::vector<uint8_t> read_file(const fs::path& p) { return test_common::read_bytes(p); }
using test_common::quote;
using test_common::read_text;
using test_common::write_file;

// A scratch folder per test, removed afterwards.
struct TempDir : test_common::ScratchDir {
    TempDir() : ScratchDir("kelvarin-runner-") {}
};

using RunResult = test_common::ChildResult;

struct RunOptions {
    std::map<std::string, std::string> set_env;  // added or replaced
    std::vector<std::string> unset_env;
    double timeout_s = 60;
    // Called with the child's pid while it runs, until it returns false.
    std::function<bool(pid_t)> while_running;
    fs::path cwd;  // empty: the program folder, where the tests start
};

// Runs argv[0] with the arguments, standard input from /dev/null and both
// outputs into files.
inline RunResult run(const std::vector<std::string>& args, const RunOptions& opt = {}) {
    return test_common::run_in_child(
        [&] {
            test_common::stdin_from_null();
            setpgid(0, 0);
            for (const auto& [k, v] : opt.set_env) setenv(k.c_str(), v.c_str(), 1);
            for (const std::string& k : opt.unset_env) unsetenv(k.c_str());
            if (!opt.cwd.empty() && chdir(opt.cwd.c_str()) != 0) _exit(126);
            test_common::exec_program(args);
        },
        {opt.timeout_s, opt.while_running});
}

// The game process with a plugin and runner arguments. A slot the arguments
// name no card for gets "none" in front of them: the default card files would
// land in the program folder, where parallel runs would share them.
inline RunResult run_game(const char* plugin_name, const std::vector<std::string>& runner_args,
                          const RunOptions& opt = {}) {
    std::vector<std::string> args = {GAME_PROCESS, "--play-plugin", plugin(plugin_name)};
    if (!runner_args.empty())
        for (const char* slot : {"--memcard1", "--memcard2"})
            if (std::find(runner_args.begin(), runner_args.end(), slot) == runner_args.end())
                args.insert(args.end(), {slot, "none"});
    args.insert(args.end(), runner_args.begin(), runner_args.end());
    return run(args, opt);
}

// The game process as it is started with the runner's own card defaults, in a
// folder of the test's own.
inline RunResult run_game_with_default_cards(const char* plugin_name, const std::vector<std::string>& runner_args,
                                             RunOptions opt) {
    std::vector<std::string> args = {GAME_PROCESS, "--play-plugin", plugin(plugin_name)};
    args.insert(args.end(), runner_args.begin(), runner_args.end());
    return run(args, opt);
}

// What the guest printed: standard output without the runner's own lines.
inline std::string guest_lines(const std::string& out) {
    std::string keep;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        end = end == std::string::npos ? out.size() : end + 1;
        if (out.compare(at, 11, "[kelvarin] ") != 0) keep += out.substr(at, end - at);
        at = end;
    }
    return keep;
}

// A file beside the guests' sources: tests/guest/<path>.
inline std::string guest_file(const char* path) {
    return read_text(fs::path(KELVARIN_SOURCE_DIR) / "tests" / "guest" / path);
}

inline std::string describe(const RunResult& r) {
    return "status " + std::to_string(r.status) + (r.exited ? "" : " (signal)") + (r.timed_out ? " (timed out)" : "") +
           "\n--- stdout\n" + r.out + "--- stderr\n" + r.err;
}

// A BMP as the runner writes them, every header field checked: 24-bit,
// uncompressed, bottom-up, rows padded to 4 bytes. Empty (w == 0) when any
// field or the size is not what such a file holds.
struct Bmp {
    int w = 0;
    int h = 0;
    std::vector<uint8_t> rgb;  // top-down
    std::string problem;
    const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * w + x) * 3]; }
    uint32_t pixel(int x, int y) const {
        const uint8_t* p = at(x, y);
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

inline Bmp read_bmp(const fs::path& path) {
    const std::vector<uint8_t> b = read_file(path);
    Bmp img;
    auto u16 = [&](size_t at) { return uint32_t(b[at] | b[at + 1] << 8); };
    auto u32 = [&](size_t at) {
        return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24);
    };
    if (b.size() < 54) {
        img.problem = path.string() + ": " + std::to_string(b.size()) + " bytes";
        return img;
    }
    const int w = static_cast<int>(u32(18));
    const int h = static_cast<int>(u32(22));
    const size_t row = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
    const size_t data = row * static_cast<size_t>(h);
    const struct {
        const char* name;
        uint32_t got;
        uint32_t want;
    } fields[] = {
        {"magic", u16(0), 0x4D42},
        {"file size", u32(2), static_cast<uint32_t>(54 + data)},
        {"reserved", u32(6), 0},
        {"data offset", u32(10), 54},
        {"info size", u32(14), 40},
        {"planes", u16(26), 1},
        {"bits", u16(28), 24},
        {"compression", u32(30), 0},
        {"data size", u32(34), static_cast<uint32_t>(data)},
        {"x resolution", u32(38), 0},
        {"y resolution", u32(42), 0},
        {"palette", u32(46), 0},
        {"important", u32(50), 0},
        {"bytes in file", static_cast<uint32_t>(b.size()), static_cast<uint32_t>(54 + data)},
    };
    if (w < 1 || h < 1) {
        img.problem = path.string() + ": size " + std::to_string(w) + " x " + std::to_string(h);
        return img;
    }
    for (const auto& f : fields) {
        if (f.got != f.want) {
            img.problem =
                path.string() + ": " + f.name + " " + std::to_string(f.got) + ", expected " + std::to_string(f.want);
            return img;
        }
    }
    for (size_t y = 0; y < static_cast<size_t>(h); ++y) {
        for (size_t k = static_cast<size_t>(w) * 3; k < row; ++k) {
            if (b[54 + row * y + k] != 0) {
                img.problem = path.string() + ": padding not zero";
                return img;
            }
        }
    }
    img.w = w;
    img.h = h;
    img.rgb = test_common::bmp_rows_to_rgb(b, w, h);
    return img;
}

// What an 8-bit colour channel looks like after video memory's 5 bits.
constexpr uint32_t expand(uint32_t c) { return ((c >> 3) << 3) | ((c >> 3) >> 2); }
constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return expand(r) << 16 | expand(g) << 8 | expand(b); }

// The drawing guest's colours (tests/guest/runner/draw.c).
constexpr uint32_t kBackground = rgb(0x20, 0x40, 0x80);
constexpr uint32_t kRed = rgb(0xF8, 0, 0);
constexpr uint32_t kGreen = rgb(0, 0xF8, 0);
constexpr uint32_t kBlue = rgb(0, 0, 0xF8);
constexpr uint32_t kWhite = rgb(0xFF, 0xFF, 0xFF);

// Checks a dump of the guest's scene of frame f (from 0) on a w x h display;
// returns "" or what is wrong.
inline std::string check_scene(const Bmp& img, int f, int w = 320, int h = 240) {
    if (!img.problem.empty()) return img.problem;
    if (img.w != w || img.h != h) return "size " + std::to_string(img.w) + " x " + std::to_string(img.h);
    const int rect_x = w / 2 + 4 * (f & 31);
    const struct {
        int x, y;
        uint32_t want;
    } probes[] = {
        {2, 2, kBackground},
        {20, 20, kRed},           // inside the triangle
        {100, 60, kBackground},   // beyond its long edge
        {rect_x, h / 2, kGreen},  // the rectangle's top-left pixel
        {rect_x + 15, h / 2 + 15, kGreen},
        {rect_x - 1, h / 2, kBackground},
        {rect_x + 16, h / 2 + 8, kBackground},
        {w - 1, h - 1, kBlue},  // the corner marker: last row, last column
        {w - 9, h - 1, kBackground},
        {w / 3, h - 40, kWhite},  // the line
        {w / 3, h - 41, kBackground},
    };
    char buf[160];
    for (const auto& p : probes) {
        if (img.pixel(p.x, p.y) != p.want) {
            std::snprintf(buf, sizeof buf, "frame %d: pixel (%d, %d) is %06X, expected %06X", f, p.x, p.y,
                          img.pixel(p.x, p.y), p.want);
            return buf;
        }
    }
    return "";
}

// An ISO 9660 image of the files (path inside the disc -> bytes), made by
// genisoimage.
inline bool make_iso(const fs::path& image, const std::map<std::string, std::vector<uint8_t>>& files) {
    const fs::path root = image.string() + ".root";
    fs::remove_all(root);
    for (const auto& [name, bytes] : files) write_file(root / name, bytes);
    const std::string cmd = test_common::iso_command(root, image);
    const bool ok = std::system(cmd.c_str()) == 0;
    fs::remove_all(root);
    return ok;
}

inline uint8_t bcd(uint32_t v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }

// The ISO's 2048-byte sectors as raw 2352-byte Mode 1 or Mode 2 Form 1 sectors
// (EDC and ECC zero: nothing reads them).
inline std::vector<uint8_t> wrap_raw(const std::vector<uint8_t>& iso, int mode) {
    static const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    std::vector<uint8_t> out;
    for (size_t lba = 0; lba * 2048 < iso.size(); ++lba) {
        const uint32_t a = static_cast<uint32_t>(lba) + 150;
        std::vector<uint8_t> s(2352, 0);
        std::memcpy(s.data(), sync, 12);
        s[12] = bcd(a / 4500);
        s[13] = bcd(a / 75 % 60);
        s[14] = bcd(a % 75);
        s[15] = static_cast<uint8_t>(mode);
        const size_t user = mode == 2 ? 24 : 16;
        if (mode == 2) s[18] = s[22] = 0x08;  // subheader: data
        std::memcpy(s.data() + user, iso.data() + lba * 2048, 2048);
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

}  // namespace runner_test
