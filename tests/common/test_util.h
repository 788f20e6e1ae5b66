// Helpers every test folder shares: shell quoting, scratch folders, whole-file
// I/O, ISO images made with genisoimage, capture files as the runtime writes
// them, a child process whose outputs are caught in files, and a command's
// output.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

// Sanitizer builds need the whole address space for their shadow memory, so
// tests that run under an address-space limit skip there.
#if defined(__SANITIZE_ADDRESS__)
#define KELVARIN_NO_AS_LIMIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVARIN_NO_AS_LIMIT 1
#endif
#endif

namespace test_common {

namespace fs = std::filesystem;

// A path as one single-quoted shell word.
inline std::string quote(const fs::path& p) {
    std::string out = "'";
    for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A scratch folder under the system's temporary folder, removed with
// everything in it when it goes out of scope.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& prefix) {
        static int counter = 0;
        path_ = fs::temp_directory_path() / (prefix + std::to_string(getpid()) + "-" + std::to_string(counter++));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// The folder, emptied or made; kept after the test for a look.
inline fs::path fresh_dir(const fs::path& d) {
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

inline std::vector<uint8_t> read_bytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline std::string read_text(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Replaces the file, making its folder first; false when it could not be written.
inline bool write_file(const fs::path& p, const std::string& bytes) {
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out.good();
}

inline bool write_file(const fs::path& p, const std::vector<uint8_t>& bytes) {
    return write_file(p, std::string(bytes.begin(), bytes.end()));
}

inline void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
}

// A capture file as the runtime writes it: magic, target, base, byte count,
// the bytes.
inline std::vector<uint8_t> capture_file(uint32_t target, uint32_t base, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> f = {'K', 'V', 'R', 'O', 'V', 'L', '1', 0};
    put32(f, 8, target);
    put32(f, 12, base);
    put32(f, 16, uint32_t(data.size()));
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

// The genisoimage command line that makes an ISO 9660 image of a folder; extra
// options such as "-N -d" or "-R".
inline std::string iso_command(const fs::path& root, const fs::path& iso, const std::string& options = "") {
    return "genisoimage -quiet " + options + (options.empty() ? "" : " ") + "-o " + quote(iso) + " " + quote(root) +
           " 2>/dev/null";
}

struct ChildResult {
    bool exited = false;     // ended through exit; otherwise by a signal
    int status = -1;         // exit status or signal number
    bool timed_out = false;  // killed by the time limit
    std::string out;
    std::string err;
};

struct ChildLimits {
    double timeout_s = 0;  // 0: wait as long as it takes
    // Called with the child's pid while it runs, until it returns false.
    std::function<bool(pid_t)> while_running;
};

// Two temporary files for a body's standard output and error, read back and
// removed after it.
class OutputFiles {
public:
    OutputFiles() {
        out_fd_ = mkstemp(out_path_);
        err_fd_ = mkstemp(err_path_);
        std::fflush(stdout);
        std::fflush(stderr);
    }
    ~OutputFiles() {
        close(out_fd_);
        close(err_fd_);
        unlink(out_path_);
        unlink(err_path_);
    }
    OutputFiles(const OutputFiles&) = delete;
    OutputFiles& operator=(const OutputFiles&) = delete;

    // Standard output and error from here on go into the files.
    void redirect() const {
        dup2(out_fd_, 1);
        dup2(err_fd_, 2);
    }
    void read_into(ChildResult& r) const {
        r.out = read_text(out_path_);
        r.err = read_text(err_path_);
    }

private:
    char out_path_[32] = "/tmp/kelvarin-child-outXXXXXX";
    char err_path_[32] = "/tmp/kelvarin-child-errXXXXXX";
    int out_fd_ = -1;
    int err_fd_ = -1;
};

// Runs body in a forked child with standard output and error going into files
// and returns what it wrote; a body that returns ends the child with status 0.
inline ChildResult run_in_child(const std::function<void()>& body, const ChildLimits& limits = {}) {
    const OutputFiles files;
    const pid_t pid = fork();
    if (pid == 0) {
        files.redirect();
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(0);
    }
    ChildResult r;
    int st = 0;
    if (limits.timeout_s <= 0 && !limits.while_running) {
        waitpid(pid, &st, 0);
    } else {
        const auto start = std::chrono::steady_clock::now();
        bool watching = static_cast<bool>(limits.while_running);
        for (;;) {
            if (waitpid(pid, &st, WNOHANG) == pid) break;
            if (watching) watching = limits.while_running(pid);
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (limits.timeout_s > 0 && elapsed > limits.timeout_s) {
                r.timed_out = true;
                kill(pid, SIGKILL);
                waitpid(pid, &st, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    r.exited = WIFEXITED(st);
    r.status = r.exited ? WEXITSTATUS(st) : WTERMSIG(st);
    files.read_into(r);
    return r;
}

// Runs body in this process with standard output and error going into files
// for the time, and returns what it wrote (as a child that exited with 0). For
// code that neither ends the process nor leaves state behind that a fresh
// console does not clear.
inline ChildResult run_capturing_output(const std::function<void()>& body) {
    const OutputFiles files;
    const int saved_out = dup(1);
    const int saved_err = dup(2);
    files.redirect();
    body();
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    close(saved_out);
    close(saved_err);
    ChildResult r;
    r.exited = true;
    r.status = 0;
    files.read_into(r);
    return r;
}

// In a child that would play on by itself (a game, a launcher): killed when
// the test process that forked it ends, so that a test that stops at a failed
// assertion before it ends the child leaves nothing running. `test` is the
// test process's id, taken before the fork.
inline void end_with_test_process(pid_t test) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != test) _exit(127);  // it ended before the line above
}

// In a child: standard input from the null device.
inline void stdin_from_null() {
    const int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
}

// In a child: the program in place of the child (status 127 when it cannot start).
[[noreturn]] inline void exec_program(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    std::perror("execv");
    _exit(127);
}

// A 24-bit bottom-up BMP's pixel rows (rows padded to 4 bytes, from byte 54)
// as top-down RGB.
inline std::vector<uint8_t> bmp_rows_to_rgb(const std::vector<uint8_t>& b, int w, int h) {
    const size_t row = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = &b[54 + row * static_cast<size_t>(h - 1 - y)];
        for (int x = 0; x < w; ++x) {
            uint8_t* d = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            d[0] = src[x * 3 + 2];
            d[1] = src[x * 3 + 1];
            d[2] = src[x * 3];
        }
    }
    return rgb;
}

// A full disk for a test: the argument list that runs args with a tmpfs of
// `bytes` mounted on dir, in a mount namespace of its own, where writes fail as
// on a full disk ("No space left on device"). Empty when this machine gives no
// such namespace.
inline std::vector<std::string> on_small_disk(const fs::path& dir, size_t bytes, const std::vector<std::string>& args) {
    static const bool available = std::system("unshare -rm true >/dev/null 2>&1") == 0;
    if (!available) return {};
    std::vector<std::string> out = {"/usr/bin/unshare",
                                    "-rm",
                                    "/bin/sh",
                                    "-c",
                                    "mount -t tmpfs -o size=" + std::to_string(bytes) + " tmpfs \"$0\" && exec \"$@\"",
                                    dir.string()};
    out.insert(out.end(), args.begin(), args.end());
    return out;
}

// The same for a shell command line: "" when there is no such namespace.
inline std::string on_small_disk_command(const fs::path& dir, size_t bytes, const std::string& cmd) {
    const std::vector<std::string> argv = on_small_disk(dir, bytes, {"/bin/sh", "-c", cmd});
    std::string line;
    for (const std::string& a : argv) line += (line.empty() ? "" : " ") + quote(a);
    return line;
}

// What a shell command prints on standard output ("" when it cannot start).
inline std::string command_output(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// The text's lines, without their line ends.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
        at = end + 1;
    }
    return out;
}

inline int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
    return n;
}

}  // namespace test_common
