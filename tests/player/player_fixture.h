// Shared by the launcher and plugin build tests: scratch folders, whole-file
// I/O, disc images made with genisoimage, runs of the real kelvarin with a
// controlled environment, and readers for the logs the stand-in compiler and
// game plugin write.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/test_util.h"

namespace player_test {

namespace fs = std::filesystem;

using test_common::put32;
using test_common::quote;
using test_common::write_file;

struct TempDir : test_common::ScratchDir {
    TempDir() : ScratchDir("kelvarin-player-") {}
};

inline std::string read_file(const fs::path& p) { return test_common::read_text(p); }
using test_common::read_bytes;

// A PS-X EXE at 0x80010000 of the given text words.
inline std::vector<uint8_t> make_exe(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> exe(2048, 0);
    const std::string sig = "PS-X EXE";
    std::copy(sig.begin(), sig.end(), exe.begin());
    put32(exe, 0x10, 0x80010000u);
    put32(exe, 0x18, 0x80010000u);
    put32(exe, 0x1C, uint32_t(words.size() * 4));
    for (size_t i = 0; i < words.size(); i++) put32(exe, 2048 + i * 4, words[i]);
    return exe;
}

// A capture file as the runtime writes it: one block of `bytes` at base.
inline std::vector<uint8_t> make_capture(uint32_t target, uint32_t base, const std::vector<uint32_t>& words) {
    std::vector<uint8_t> code;
    for (size_t i = 0; i < words.size(); i++) put32(code, i * 4, words[i]);
    return test_common::capture_file(target, base, code);
}

struct Result {
    int status = -1;  // exit status; -1 when killed
    std::string out;
    std::string err;
};

// Runs a shell command line in cwd, with standard input on the null device.
inline Result shell(const std::string& cmd, const fs::path& cwd) {
    const fs::path out = cwd / ".stdout", err = cwd / ".stderr";
    const std::string full = "cd " + quote(cwd) + " && (" + cmd + ") </dev/null >" + quote(out) + " 2>" + quote(err);
    const int raw = std::system(full.c_str());
    Result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read_file(out);
    r.err = read_file(err);
    fs::remove(out);
    fs::remove(err);
    return r;
}

// The environment every launcher run starts from: nothing of the caller's
// display, data folder, compiler or caches leaks in; sound is silent.
inline std::string clean_env(const fs::path& home) {
    return "env -u DISPLAY -u WAYLAND_DISPLAY -u KELVARIN_DATA_DIR -u KELVARIN_CC -u KELVARIN_TEST_GAME "
           "-u KELVARIN_CAPTURE_DIR -u ZIG_GLOBAL_CACHE_DIR -u ZIG_LOCAL_CACHE_DIR -u XDG_DATA_HOME "
           "SDL_AUDIODRIVER=dummy HOME=" +
           quote(home) + " ";
}

// A 2048-byte ISO 9660 image of a folder, made by genisoimage.
inline void make_iso(const fs::path& root, const fs::path& iso) {
    const std::string cmd = test_common::iso_command(root, iso);
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// A disc whose SYSTEM.CNF boots `boot_name` (stored under that name) holding exe.
inline void make_game_disc(const fs::path& work, const fs::path& iso, const std::string& boot_name,
                           const std::vector<uint8_t>& exe) {
    const fs::path root = work / ("disc-root-" + iso.filename().string());
    fs::remove_all(root);
    write_file(root / "SYSTEM.CNF", "BOOT = cdrom:\\" + boot_name + ";1\r\nTCB = 4\r\nEVENT = 10\r\n");
    write_file(root / boot_name, exe);
    make_iso(root, iso);
    fs::remove_all(root);
}

inline std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// What the stand-in compiler recorded: its command lines in the order they
// finished, and the begin and end times of every run.
struct CcLog {
    std::vector<std::vector<std::string>> commands;
    struct Span {
        uint64_t begin, end;
        std::string source;
    };
    std::vector<Span> spans;

    // The most runs that were going on at one moment.
    size_t max_overlap() const {
        std::vector<std::pair<uint64_t, int>> events;
        for (const Span& s : spans) {
            events.push_back({s.begin, 1});
            events.push_back({s.end, -1});
        }
        std::sort(events.begin(), events.end(),
                  [](auto a, auto b) { return a.first != b.first ? a.first < b.first : a.second < b.second; });
        int now = 0, most = 0;
        for (auto& e : events) most = std::max(most, now += e.second);
        return size_t(most);
    }
    size_t links() const {
        size_t n = 0;
        for (const auto& c : commands)
            for (const auto& a : c) n += a == "-shared";
        return n;
    }
};

inline CcLog read_cc_log(const fs::path& p) {
    CcLog log;
    std::map<std::string, std::vector<uint64_t>> begins;
    std::istringstream in(read_file(p));
    std::string line;
    std::vector<std::pair<uint64_t, std::string>> open;
    while (std::getline(in, line)) {
        if (line.rfind("cmd ", 0) == 0) {
            log.commands.push_back(split(line.substr(4), '\x1f'));
        } else if (line.rfind("begin ", 0) == 0 || line.rfind("end ", 0) == 0) {
            std::istringstream f(line);
            std::string what, src;
            uint64_t t = 0;
            f >> what >> t;
            std::getline(f, src);
            if (what == "begin") {
                open.push_back({t, src});
            } else {
                for (size_t i = 0; i < open.size(); i++) {
                    if (open[i].second == src) {
                        log.spans.push_back({open[i].first, t, src});
                        open.erase(open.begin() + long(i));
                        break;
                    }
                }
            }
        }
    }
    return log;
}

// One start of the stand-in game: its command line, standard input and the
// environment the launcher prepared.
struct GameStart {
    std::vector<std::string> argv;
    std::string stdin_target;
    std::map<std::string, std::string> env;
};

inline std::vector<GameStart> read_game_log(const fs::path& p) {
    std::vector<GameStart> starts;
    std::istringstream in(read_file(p));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("argv ", 0) == 0) {
            starts.push_back({split(line.substr(5), '\x1f'), "", {}});
        } else if (!starts.empty() && line.rfind("stdin ", 0) == 0) {
            starts.back().stdin_target = line.substr(6);
        } else if (!starts.empty() && line.rfind("env ", 0) == 0) {
            const size_t eq = line.find('=');
            starts.back().env[line.substr(4, eq - 4)] = line.substr(eq + 1);
        }
    }
    return starts;
}

// The launcher's tests: the real kelvarin in a scratch folder with its own data
// folder, the stand-in compiler and the stand-in game plugin, whose logs the
// tests read.
inline const std::string kKelvarin = KELVARIN_EXE;
inline const std::string kFakeCc = std::string(KELVARIN_SOURCE_DIR) + "/tests/player/fake_cc.sh";
inline const std::string kFakeZenity = std::string(KELVARIN_SOURCE_DIR) + "/tests/player/fake_zenity.sh";
inline const std::vector<uint8_t> kExe = make_exe({0x03E00008u, 0});  // jr ra; nop

class Launcher : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(t / "home");
        write_file(t / "test.toml", "[game]\nname = \"Test\"\n");
    }

    fs::path data() const { return t / "data"; }

    // The shell command of kelvarin with these arguments and extra environment.
    std::string kelvarin_command(const std::string& args, const std::string& env = "",
                                 const std::string& game = "exit:0") const {
        return clean_env(t / "home") + "KELVARIN_DATA_DIR=" + quote(data()) + " KELVARIN_CC=" + quote(kFakeCc) +
               " FAKE_PLUGIN=" + quote(FAKE_PLUGIN) + " FAKE_CC_LOG=" + quote(t / "cc.log") +
               " FAKE_GAME_LOG=" + quote(t / "game.log") + " FAKE_GAME=" + game + " " + env + " " + quote(kKelvarin) +
               " " + args;
    }
    // kelvarin with these arguments and extra environment, in the scratch folder.
    Result kelvarin(const std::string& args, const std::string& env = "", const std::string& game = "exit:0") {
        return shell(kelvarin_command(args, env, game), t.path());
    }
    std::string test_game() const { return "KELVARIN_TEST_GAME=" + quote(t / "test.toml"); }
    std::vector<GameStart> starts() const { return read_game_log(t / "game.log"); }
    CcLog cc() const { return read_cc_log(t / "cc.log"); }
    void reset_logs() {
        fs::remove(t / "game.log");
        fs::remove(t / "cc.log");
    }

    TempDir t;
};

// How often a line (or any text that cannot overlap itself) appears.
inline size_t count(const std::string& text, const std::string& what) {
    return static_cast<size_t>(test_common::count_of(text, what));
}

}  // namespace player_test
