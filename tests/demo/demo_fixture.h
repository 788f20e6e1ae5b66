// Shared by the demo disc's tests: runs of the real launcher and game process
// on build/demo/orrery.cue with a controlled environment, frame dumps compared
// with pictures kept beside the tests, and a model of the game's save on the
// memory card, written from the save's description in demo/game/card.h.
#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/fnv.h"
#include "common/le.h"
#include "tests/common/test_util.h"

namespace demo_test {

namespace fs = std::filesystem;
using test_common::ChildResult;
using test_common::read_bytes;
using test_common::read_text;
using test_common::write_file;

inline const fs::path kCue = DEMO_CUE;
inline const std::string kPlayer = KELVARIN_PLAYER;
inline const fs::path kSource = KELVARIN_SOURCE_DIR;
inline const fs::path kGolden = kSource / "tests/demo/golden";
// The compiler's caches, shared by the tests that only need a built plugin.
inline const fs::path kZigCache = fs::path(KELVARIN_PROGRAM_DIR) / "tests/demo-zig-cache";

// Runs the player with args (the program itself first) in cwd, with nothing
// of the caller's display, data folder, compiler or caches; env on top.
inline ChildResult run_player(const std::vector<std::string>& args, const fs::path& cwd,
                              const std::map<std::string, std::string>& env, double timeout_s = 600,
                              std::function<bool(pid_t)> while_running = {}) {
    return test_common::run_in_child(
        [&] {
            test_common::stdin_from_null();
            if (chdir(cwd.c_str()) != 0) _exit(126);
            for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "KELVARIN_DATA_DIR", "KELVARIN_CC",
                                  "KELVARIN_TEST_GAME", "KELVARIN_CAPTURE_DIR", "ZIG_GLOBAL_CACHE_DIR",
                                  "ZIG_LOCAL_CACHE_DIR", "XDG_DATA_HOME", "KELVARIN_TRACE_CD", "KELVARIN_TRACE_PAD"})
                unsetenv(v);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("HOME", (cwd / "home").c_str(), 1);
            for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
            test_common::exec_program(args);
        },
        {timeout_s, std::move(while_running)});
}

// The environment of a run on its own data folder, the compiler's caches shared.
inline std::map<std::string, std::string> data_env(const fs::path& data) {
    return {{"KELVARIN_DATA_DIR", data.string()},
            {"ZIG_GLOBAL_CACHE_DIR", kZigCache.string()},
            {"ZIG_LOCAL_CACHE_DIR", kZigCache.string()}};
}

// A short first start in cwd, with no cards: the plugin built, the overlay
// captured and built in.
inline ChildResult first_start(const fs::path& cwd, const std::map<std::string, std::string>& env) {
    return run_player({kPlayer, "--headless", "--renderer", "software", "--frames", "30", "--memcard1", "none",
                       "--memcard2", "none", kCue.string()},
                      cwd, env);
}

// Text in order: every piece found after the one before it.
inline ::testing::AssertionResult in_order(const std::string& text, const std::vector<std::string>& pieces) {
    size_t at = 0;
    for (const std::string& p : pieces) {
        const size_t found = text.find(p, at);
        if (found == std::string::npos)
            return ::testing::AssertionFailure() << "missing in order: " << p << "\n--- in ---\n" << text;
        at = found + p.size();
    }
    return ::testing::AssertionSuccess();
}

// The vertical blank the game gave for one of its "[orrery] N: what" lines,
// the nth of them (from 1); -1 when it did not print it.
inline long game_frame_of(const std::string& out, const std::string& what, int nth = 1) {
    for (const std::string& line : test_common::lines_of(out)) {
        unsigned long n = 0;
        int used = 0;
        if (std::sscanf(line.c_str(), "[orrery] %lu: %n", &n, &used) == 1 && used > 0 && line.substr(used) == what &&
            --nth == 0)
            return static_cast<long>(n);
    }
    return -1;
}

struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;  // top-down
};

// A frame dump (24-bit bottom-up BMP); empty when it is not one.
inline Picture read_bmp(const fs::path& path) {
    const std::vector<uint8_t> b = read_bytes(path);
    Picture pic;
    auto u16 = [&](size_t at) { return uint32_t(b[at] | b[at + 1] << 8); };
    auto u32 = [&](size_t at) {
        return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24);
    };
    if (b.size() < 54 || u16(0) != 0x4D42 || u32(10) != 54 || u16(28) != 24) return pic;
    const int w = int(u32(18)), h = int(u32(22));
    if (w <= 0 || h <= 0 || b.size() != 54 + ((size_t(w) * 3 + 3) & ~size_t{3}) * h) return pic;
    pic.w = w;
    pic.h = h;
    pic.rgb = test_common::bmp_rows_to_rgb(b, w, h);
    return pic;
}

inline bool read_png(const fs::path& path, Picture& pic) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
    img.format = PNG_FORMAT_RGB;
    pic.w = int(img.width);
    pic.h = int(img.height);
    pic.rgb.resize(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, pic.rgb.data(), 0, nullptr)) {
        png_image_free(&img);
        return false;
    }
    return true;
}

inline bool write_png(const fs::path& path, const Picture& pic) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = png_uint_32(pic.w);
    img.height = png_uint_32(pic.h);
    img.format = PNG_FORMAT_RGB;
    fs::create_directories(path.parent_path());
    return png_image_write_to_file(&img, path.c_str(), 0, pic.rgb.data(), 0, nullptr) != 0;
}

struct Difference {
    long pixels = 0;  // pixels with any channel different
    int largest = 0;  // the largest difference of one channel
    double mean = 0;  // the mean difference of a channel over the picture, 0-255
    int first_x = -1, first_y = -1;
};

inline Difference compare(const Picture& a, const Picture& b) {
    Difference d;
    double sum = 0;
    for (int y = 0; y < a.h; ++y) {
        for (int x = 0; x < a.w; ++x) {
            const size_t i = (size_t(y) * a.w + x) * 3;
            int most = 0;
            for (int c = 0; c < 3; ++c) {
                const int diff = std::abs(int(a.rgb[i + c]) - int(b.rgb[i + c]));
                most = std::max(most, diff);
                sum += diff;
            }
            if (most == 0) continue;
            if (d.pixels++ == 0) {
                d.first_x = x;
                d.first_y = y;
            }
            d.largest = std::max(d.largest, most);
        }
    }
    if (a.w > 0 && a.h > 0) d.mean = sum / (3.0 * a.w * a.h);
    return d;
}

// The kept picture for a frame dump. With KELVARIN_WRITE_GOLDEN=1 a missing
// one is written from this run (to be looked at, then committed).
inline ::testing::AssertionResult golden_of(const std::string& name, const Picture& got, Picture& want) {
    const fs::path path = kGolden / (name + ".png");
    if (read_png(path, want)) {
        if (want.w != got.w || want.h != got.h)
            return ::testing::AssertionFailure()
                   << name << ": " << got.w << " x " << got.h << ", the kept picture " << want.w << " x " << want.h;
        return ::testing::AssertionSuccess();
    }
    if (std::getenv("KELVARIN_WRITE_GOLDEN") && write_png(path, got)) {
        want = got;
        std::printf("wrote %s; look at it, then keep it\n", path.c_str());
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "no kept picture " << path << " (KELVARIN_WRITE_GOLDEN=1 writes one)";
}

// ---- The sound dump -------------------------------------------------------------

struct Wav {
    bool ok = false;
    std::string problem;
    std::vector<int16_t> left;  // the left channel (the game's sound is the same on both)
    size_t frames = 0;
};

// A 44-byte-header 16-bit stereo 44100 Hz WAV whose sizes agree with the file.
inline Wav read_wav(const fs::path& path) {
    Wav w;
    const std::vector<uint8_t> b = read_bytes(path);
    auto u16 = [&](size_t at) { return uint32_t(b[at] | b[at + 1] << 8); };
    if (b.size() < 44 || std::memcmp(&b[0], "RIFF", 4) != 0 || std::memcmp(&b[8], "WAVEfmt ", 8) != 0 ||
        std::memcmp(&b[36], "data", 4) != 0) {
        w.problem = "not a WAV file";
        return w;
    }
    if (le_read32(&b[4]) != b.size() - 8 || le_read32(&b[40]) != b.size() - 44) {
        w.problem = "sizes in the header disagree with the file";
        return w;
    }
    if (le_read32(&b[16]) != 16 || u16(20) != 1 || u16(22) != 2 || le_read32(&b[24]) != 44100 ||
        le_read32(&b[28]) != 44100 * 4 || u16(32) != 4 || u16(34) != 16) {
        w.problem = "not 16-bit PCM stereo at 44100 Hz";
        return w;
    }
    w.frames = (b.size() - 44) / 4;
    for (size_t i = 0; i < w.frames; ++i) w.left.push_back(int16_t(b[44 + 4 * i] | b[45 + 4 * i] << 8));
    w.ok = true;
    return w;
}

// Power of one frequency over samples [from, to) (Goertzel).
inline double tone_power(const std::vector<int16_t>& s, size_t from, size_t to, double hz) {
    const double k = 2 * std::cos(2 * M_PI * hz / 44100);
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < to && i < s.size(); ++i) {
        const double v = s[i] + k * s1 - s2;
        s2 = s1;
        s1 = v;
    }
    const double n = double(to - from);
    return (s1 * s1 + s2 * s2 - k * s1 * s2) / (n * n);
}

inline double rms(const std::vector<int16_t>& s, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to && i < s.size(); ++i) sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(to - from));
}

// Holes and clicks in samples [from, to) of steady sound, as a listener hears
// them: a hole is a run of exact silence that is no zero crossing (longer than
// one sample, or between two samples of the same sign); a click is a step
// larger than `limit`, the largest the sound itself makes.
struct SoundFaults {
    std::vector<size_t> holes, clicks;
    int largest_step = 0;
};

inline SoundFaults sound_faults(const std::vector<int16_t>& s, size_t from, size_t to, double limit) {
    SoundFaults f;
    to = std::min(to, s.size());
    for (size_t i = std::max<size_t>(from, 1); i < to; ++i) {
        const int step = std::abs(s[i] - s[i - 1]);
        f.largest_step = std::max(f.largest_step, step);
        if (step > limit) f.clicks.push_back(i);
        if (s[i] != 0 || s[i - 1] == 0) continue;
        size_t j = i;
        while (j < to && s[j] == 0) ++j;
        if (j < to && (j - i > 1 || (s[i - 1] > 0) == (s[j] > 0))) f.holes.push_back(i);
    }
    return f;
}

// ---- The memory card and the game's save --------------------------------------

constexpr size_t kFrame = 128;
constexpr size_t kCard = 1024 * kFrame;
constexpr const char* kSaveName = "BAKLVN-00101ORRERY";
constexpr int kCopyA = 2, kCopyB = 4;

struct SaveRecord {
    uint32_t generation = 0, plays = 0;
    uint8_t music = 0, channel = 0;
    int16_t yaw = 0, pitch = 0, distance = 0;
    uint32_t frames = 0;
};

inline uint32_t fnv1a(const uint8_t* p, size_t n) { return fnv1a32(kFnv32Basis, p, n); }

inline void seal(uint8_t* f) {
    uint8_t x = 0;
    for (size_t i = 0; i + 1 < kFrame; ++i) x ^= f[i];
    f[kFrame - 1] = x;
}

// A freshly formatted card: header frames 0 and 63, 15 free directory frames,
// 20 frames of an empty broken-frame list.
inline std::vector<uint8_t> fresh_card() {
    std::vector<uint8_t> c(kCard, 0);
    for (int n : {0, 63}) {
        c[n * kFrame] = 'M';
        c[n * kFrame + 1] = 'C';
        seal(&c[n * kFrame]);
    }
    for (int n = 1; n <= 15; ++n) {
        uint8_t* f = &c[n * kFrame];
        f[0] = 0xA0;
        f[8] = f[9] = 0xFF;
        seal(f);
    }
    for (int n = 16; n <= 35; ++n) {
        uint8_t* f = &c[n * kFrame];
        std::memset(f, 0xFF, 4);
        f[8] = f[9] = 0xFF;
        seal(f);
    }
    return c;
}

// The record's 256 bytes.
inline std::vector<uint8_t> record_bytes(const SaveRecord& r) {
    std::vector<uint8_t> b(256, 0);
    std::memcpy(b.data(), "KOSV", 4);
    le_write32(&b[4], r.generation);
    le_write32(&b[8], r.plays);
    b[12] = r.music;
    b[13] = r.channel;
    le_write16(&b[16], r.yaw);
    le_write16(&b[18], r.pitch);
    le_write16(&b[20], r.distance);
    le_write32(&b[24], r.frames);
    for (int i = 28; i < 252; ++i) b[i] = uint8_t(r.generation * 31 + i);
    le_write32(&b[252], fnv1a(b.data(), 252));
    return b;
}

// What the card holds for the game: the block of its save file (0 when none)
// and each copy's record when it is a good one.
struct CardView {
    bool formatted = false;
    int block = 0;
    bool titled = false;  // the block's title frame names the game
    std::optional<SaveRecord> copy[2];

    // The newest good record.
    std::optional<SaveRecord> newest() const {
        if (copy[0] && (!copy[1] || copy[0]->generation >= copy[1]->generation)) return copy[0];
        return copy[1];
    }
};

inline CardView read_card(const std::vector<uint8_t>& c) {
    CardView v;
    if (c.size() < kCard || c[0] != 'M' || c[1] != 'C') return v;
    v.formatted = true;
    for (int b = 1; b <= 15 && !v.block; ++b) {
        const uint8_t* f = &c[b * kFrame];
        uint8_t x = 0;
        for (size_t i = 0; i < kFrame; ++i) x ^= f[i];
        if (f[0] == 0x51 && x == 0 && le_read32(f + 4) == 0x2000 &&
            std::memcmp(f + 10, kSaveName, std::strlen(kSaveName) + 1) == 0)
            v.block = b;
    }
    if (!v.block) return v;
    const uint8_t* base = &c[size_t(v.block) * 64 * kFrame];
    v.titled = base[0] == 'S' && base[1] == 'C' && base[3] == 1 && std::memcmp(base + 4, "KELVARIN ORRERY", 16) == 0;
    for (int k = 0; k < 2; ++k) {
        const uint8_t* r = base + (k ? kCopyB : kCopyA) * kFrame;
        if (std::memcmp(r, "KOSV", 4) != 0 || le_read32(r + 252) != fnv1a(r, 252)) continue;
        SaveRecord s;
        s.generation = le_read32(r + 4);
        s.plays = le_read32(r + 8);
        s.music = r[12];
        s.channel = r[13];
        s.yaw = int16_t(le_read16(r + 16));
        s.pitch = int16_t(le_read16(r + 18));
        s.distance = int16_t(le_read16(r + 20));
        s.frames = le_read32(r + 24);
        bool pattern = true;
        for (int i = 28; i < 252; ++i) pattern &= r[i] == uint8_t(s.generation * 31 + i);
        if (pattern) v.copy[k] = s;
    }
    return v;
}

// A card holding the game's save file in block 1 with r in copy A.
inline std::vector<uint8_t> card_with_save(const SaveRecord& r) {
    std::vector<uint8_t> c = fresh_card();
    uint8_t* dir = &c[1 * kFrame];
    std::memset(dir, 0, kFrame);
    dir[0] = 0x51;
    le_write32(dir + 4, 0x2000);
    dir[8] = dir[9] = 0xFF;
    std::memcpy(dir + 10, kSaveName, std::strlen(kSaveName) + 1);
    seal(dir);
    uint8_t* title = &c[64 * kFrame];
    title[0] = 'S';
    title[1] = 'C';
    title[2] = 0x11;
    title[3] = 1;
    std::memcpy(title + 4, "KELVARIN ORRERY", 16);
    const std::vector<uint8_t> b = record_bytes(r);
    std::memcpy(&c[(64 + kCopyA) * kFrame], b.data(), b.size());
    return c;
}

// The game's line for a loaded save.
inline std::string loaded_line(const SaveRecord& r) {
    char line[160];
    std::snprintf(line, sizeof line, "[orrery] save loaded: generation %u, plays %u, music %s %u, view %d %d %d\n",
                  r.generation, r.plays, r.music ? "cd" : "xa", r.channel + 1u, r.yaw, r.pitch, r.distance);
    return line;
}

}  // namespace demo_test
