/*
 * Gives the rest of the program time, sound, child processes, environment, paths and dialogs on
 * Linux, over SDL and POSIX calls. Failures are mostly reported by a return value, with the text
 * left in SDL's error string, which platform_error reads back. Sound passes from
 * platform_audio_put through the resampler into SDL's queue, and the resampler's state lives in
 * the PlatformAudio so that consecutive blocks join up. A child process is started, read until its
 * output ends, waited for and then destroyed, in that order; the file dialog is built on this same
 * path by running zenity.
 */
#include "platform/platform.h"

#include <SDL.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

// The monotonic clock ignores changes to the wall clock, so differences between two results can be
// relied on; a single value means nothing as a date.
uint64_t platform_ticks_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

// Sleeps towards an absolute deadline. A signal that interrupts the sleep just leads to another
// wait for the same moment, whereas restarting a relative sleep of ns would lengthen the delay
// each time.
void platform_delay_ns(uint64_t ns) {
    if (ns == 0) return;
    uint64_t deadline = platform_ticks_ns() + ns;
    timespec ts;
    ts.tv_sec = static_cast<time_t>(deadline / 1000000000u);
    ts.tv_nsec = static_cast<long>(deadline % 1000000000u);
    // clock_nanosleep returns the error number itself and does not set errno. Any result other
    // than EINTR ends the loop.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

void platform_resampler_reset(AudioResampler* rs) {
    rs->pos = 0;
    rs->last[0] = 0;
    rs->last[1] = 0;
}

// The most output frames platform_resample can produce for this input, whatever position it starts
// from. step is input frames per output frame in 32.32 fixed point: 4 frames at a step of 1.5 give
// 4 / 1.5 rounded down, plus 1, so 3, which is what a start at position 0 yields (0, 1.5 and 3).
int64_t platform_resample_bound(uint64_t step, int frames) {
    if (frames < 1 || step == 0) return 0;
    return static_cast<int64_t>((static_cast<uint64_t>(frames) << 32) / step + 1);
}

// Linear interpolation of interleaved stereo, returning the number of frames written; out must
// have room for platform_resample_bound frames. Output runs one input frame late, because position
// 0 is the last frame of the previous call. That delay lets a block be finished without seeing the
// next one.
int platform_resample(AudioResampler* rs, uint64_t step, const int16_t* in, int frames, int16_t* out) {
    if (frames < 1 || step == 0) return 0;
    const uint64_t end = static_cast<uint64_t>(frames) << 32;
    uint64_t pos = rs->pos;
    int count = 0;
    // Position i + f lies between input i - 1 and input i; input -1 is the last
    // frame of the previous call.
    while (pos < end) {
        size_t i = static_cast<size_t>(pos >> 32);
        // The top 16 bits of the fraction are enough for 16-bit samples. With a = 100, b = 200 and
        // f = 0x8000 the result is 100 + (100 * 32768 >> 16) = 150.
        int64_t f = static_cast<int64_t>((pos >> 16) & 0xFFFF);
        for (int c = 0; c < 2; ++c) {
            int64_t a = i == 0 ? rs->last[c] : in[(i - 1) * 2 + c];
            int64_t b = in[i * 2 + c];
            out[count * 2 + c] = static_cast<int16_t>(a + (((b - a) * f) >> 16));
        }
        ++count;
        pos += step;
    }
    // Carries the overshoot into the next block. With 4 frames and a step of 1.5 the loop stops at
    // 4.5, so the next call starts at 0.5, between this block's last frame and the next block's
    // first. A large step may overshoot by more than a block; the next call then writes nothing
    // and only subtracts its own length.
    rs->pos = pos - end;
    rs->last[0] = in[(frames - 1) * 2];
    rs->last[1] = in[(frames - 1) * 2 + 1];
    return count;
}

// One open output device together with the resampling state of its stream.
struct PlatformAudio {
    SDL_AudioDeviceID device;
    // Input frames consumed per output frame, 32.32 fixed point.
    uint64_t step;
    AudioResampler resampler;
    // Scratch space for resampled frames, kept between calls to reuse its memory; SDL_QueueAudio
    // copies from it.
    std::vector<int16_t> out;
};

// SDL opens the device paused, so queued sound stays silent until platform_audio_resume.
PlatformAudio* platform_audio_open(int rate) {
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = rate;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 1024;
    want.callback = nullptr;  // pushed with SDL_QueueAudio
    // No allowed changes: SDL converts to whatever the device really takes.
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (device == 0) return nullptr;
    PlatformAudio* audio = new PlatformAudio{device, kResampleUnity, {}, {}};
    platform_resampler_reset(&audio->resampler);
    return audio;
}

int platform_audio_resume(PlatformAudio* audio) {
    if (!audio) return -1;
    SDL_PauseAudioDevice(audio->device, 0);
    return 0;
}

// Bytes still waiting in SDL's queue, counted after resampling, so a ratio other than 1 makes them
// differ from the bytes given to platform_audio_put.
int platform_audio_queued(PlatformAudio* audio) {
    if (!audio) return -1;
    Uint32 bytes = SDL_GetQueuedAudioSize(audio->device);
    return bytes > INT_MAX ? INT_MAX : static_cast<int>(bytes);
}

// A ratio of 2 consumes two input frames per output frame, which doubles speed and pitch. The new
// step applies from the next platform_audio_put, and the resampler keeps its position, so the
// stream continues without a restart.
int platform_audio_set_ratio(PlatformAudio* audio, float ratio) {
    if (!audio) return -1;
    // Written as a negated range test so that NaN, which fails every comparison, is refused too. A
    // refused ratio leaves the old step in force.
    if (!(ratio >= 0.01f && ratio <= 100.0f)) {
        SDL_SetError("frequency ratio %g is outside 0.01 to 100", static_cast<double>(ratio));
        return -1;
    }
    audio->step = static_cast<uint64_t>(std::llround(static_cast<double>(ratio) * 4294967296.0));
    return 0;
}

int platform_audio_put(PlatformAudio* audio, const void* data, int bytes) {
    if (!audio || bytes < 0 || bytes % 4 != 0) {
        SDL_SetError("sound data must be whole stereo 16-bit frames");
        return -1;
    }
    int frames = bytes / 4;
    if (frames == 0) return 0;
    int64_t bound = platform_resample_bound(audio->step, frames);
    // Keeps the byte count, 4 per frame, and the sample indices of the resampler within int.
    if (bound > INT_MAX / 4) {
        SDL_SetError("too much sound data at once");
        return -1;
    }
    audio->out.resize(static_cast<size_t>(bound) * 2);
    int count = platform_resample(&audio->resampler, audio->step, static_cast<const int16_t*>(data), frames,
                                  audio->out.data());
    // A short block at a high ratio can yield no frame at all. That is success: the resampler has
    // already taken the input into account.
    if (count == 0) return 0;
    return SDL_QueueAudio(audio->device, audio->out.data(), static_cast<Uint32>(count) * 4) == 0 ? 0 : -1;
}

void platform_audio_destroy(PlatformAudio* audio) {
    if (!audio) return;
    SDL_CloseAudioDevice(audio->device);
    delete audio;
}

const char* platform_error() {
    return SDL_GetError();
}

int platform_init_video() {
    return SDL_Init(SDL_INIT_VIDEO) == 0 ? 0 : -1;
}

// ---- Launcher services ----

struct PlatformProcess {
    pid_t pid;
    int out_fd;  // read end of the standard output pipe, or -1
    // Set once a wait has been tried. The system may reuse the pid after the child is reaped, so
    // it must not be waited for again.
    bool waited;
};

// Starts argv[0], searched in PATH, with /dev/null as its input and, on request, a pipe as its
// output. The caller owns the result and releases it with platform_process_destroy.
PlatformProcess* platform_process_start(const char* const* argv, int pipe_stdout) {
    if (!argv || !argv[0] || !argv[0][0]) {
        SDL_SetError("no program to start");
        return nullptr;
    }
    // Close-on-exec everywhere: the dup2 actions below clear the flag only on
    // the child's own 0 and 1, so a sibling started by another thread at the
    // same moment inherits none of these ends.
    int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_fd < 0) {
        SDL_SetError("cannot open /dev/null: %s", std::strerror(errno));
        return nullptr;
    }
    int fds[2] = {-1, -1};
    if (pipe_stdout && pipe2(fds, O_CLOEXEC) != 0) {
        SDL_SetError("cannot make a pipe: %s", std::strerror(errno));
        close(null_fd);
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, null_fd, 0);
    if (pipe_stdout) posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(null_fd);
    // The parent must drop its copy of the write end, or reading would never reach end of file
    // after the child exits.
    if (pipe_stdout) close(fds[1]);
    // posix_spawnp returns the error number directly, hence strerror(rc) and not errno.
    if (rc != 0) {
        SDL_SetError("%s", std::strerror(rc));
        if (pipe_stdout) close(fds[0]);
        return nullptr;
    }
    return new PlatformProcess{pid, pipe_stdout ? fds[0] : -1, false};
}

// The pointers borrow from args, which outlives the call. An empty list becomes a lone null
// pointer, which the other overload refuses.
PlatformProcess* platform_process_start(const std::vector<std::string>& args, int pipe_stdout) {
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    return platform_process_start(argv.data(), pipe_stdout);
}

// Returns the bytes read, 0 at end of output, or -1 on failure or when the process was started
// without a pipe.
long platform_process_read(PlatformProcess* process, void* buf, unsigned long size) {
    if (!process || process->out_fd < 0) return -1;
    for (;;) {
        ssize_t n = read(process->out_fd, buf, size);
        if (n >= 0) return static_cast<long>(n);
        if (errno != EINTR) {
            SDL_SetError("cannot read the output of process %d: %s", static_cast<int>(process->pid),
                         std::strerror(errno));
            return -1;
        }
    }
}

// Blocks until the child ends. A result of 0 means only that its end is known: a normal exit fills
// exit_code and leaves signal 0, a kill fills signal and leaves exit_code -1. A second call
// returns -1.
int platform_process_wait(PlatformProcess* process, int* exit_code, int* signal) {
    if (exit_code) *exit_code = -1;
    if (signal) *signal = 0;
    if (!process || process->waited) return -1;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(process->pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    process->waited = true;
    if (r != process->pid) {
        SDL_SetError("cannot wait for process %d: %s", static_cast<int>(process->pid), std::strerror(errno));
        return -1;
    }
    if (WIFEXITED(status)) {
        if (exit_code) *exit_code = WEXITSTATUS(status);
        return 0;
    }
    if (WIFSIGNALED(status)) {
        if (signal) *signal = WTERMSIG(status);
        return 0;
    }
    SDL_SetError("process %d ended in an unknown way", static_cast<int>(process->pid));
    return -1;
}

// Appends to output, then waits. Reading comes first because a child that fills the pipe blocks
// until someone empties it, and waiting for it then would never return.
int platform_process_output(PlatformProcess* process, std::string* output, int* exit_code, int* signal) {
    char chunk[16384];
    long n;
    while ((n = platform_process_read(process, chunk, sizeof chunk)) > 0) output->append(chunk, static_cast<size_t>(n));
    return platform_process_wait(process, exit_code, signal);
}

void platform_process_destroy(PlatformProcess* process) {
    if (!process) return;
    // Closed before the wait below, so that a child still writing gets a broken pipe instead of
    // blocking forever on a full one.
    if (process->out_fd >= 0) close(process->out_fd);
    // A child nobody has waited for is reaped here, or it would stay a zombie; this blocks until
    // it ends.
    if (!process->waited) {
        int status = 0;
        while (waitpid(process->pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    delete process;
}

const char* platform_signal_text(int signal, char* buf, unsigned long size) {
    if (size == 0) return buf;
    const char* name = strsignal(signal);
    std::snprintf(buf, size, "signal %d (%s)", signal, name ? name : "unknown");
    return buf;
}

int platform_setenv(const char* name, const char* value, int overwrite) {
    if (setenv(name, value, overwrite) != 0) {
        SDL_SetError("cannot set %s: %s", name, std::strerror(errno));
        return -1;
    }
    return 0;
}

// Treats a variable set to empty text like an unset one. The pointer leads into the environment,
// so a later platform_setenv of the same name can invalidate it.
const char* platform_getenv(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] ? v : nullptr;
}

// size includes the terminator: 10 characters need 11 bytes. Text that does not fit leaves buf
// untouched rather than cut short.
static int copy_out(const std::string& text, char* buf, unsigned long size) {
    if (text.size() + 1 > size) {
        SDL_SetError("path too long: %s", text.c_str());
        return -1;
    }
    std::memcpy(buf, text.c_str(), text.size() + 1);
    return 0;
}

int platform_executable_path(char* buf, unsigned long size) {
    std::vector<char> path(PATH_MAX + 1);
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    // readlink cuts long paths silently and adds no terminator. A result that fills the space
    // offered may have been cut, so it counts as too long.
    if (n <= 0 || static_cast<size_t>(n) >= path.size() - 1) {
        SDL_SetError("cannot resolve /proc/self/exe: %s", n < 0 ? std::strerror(errno) : "path too long");
        return -1;
    }
    return copy_out(std::string(path.data(), static_cast<size_t>(n)), buf, size);
}

// The folder of the executable, or the current folder if that cannot be found. Both end in a slash
// so that a file name can be appended: /opt/x/game gives /opt/x/.
int platform_base_dir(char* buf, unsigned long size) {
    std::vector<char> path(PATH_MAX + 1);
    if (platform_executable_path(path.data(), path.size()) == 0) {
        std::string p = path.data();
        size_t slash = p.rfind('/');
        if (slash != std::string::npos) return copy_out(p.substr(0, slash + 1), buf, size);
    }
    if (!getcwd(path.data(), path.size())) {
        SDL_SetError("cannot find the current folder: %s", std::strerror(errno));
        return -1;
    }
    std::string p = path.data();
    if (p.empty() || p.back() != '/') p += '/';
    return copy_out(p, buf, size);
}

int platform_pref_dir(const char* org, const char* app, char* buf, unsigned long size) {
    char* pref = SDL_GetPrefPath(org, app);
    if (!pref) return -1;
    std::string p = pref;
    // The string belongs to the caller and must go back through SDL_free; the copy lets that
    // happen before copy_out can fail.
    SDL_free(pref);
    return copy_out(p, buf, size);
}

int platform_cpu_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the processors this thread may run on, so a process restricted to 2 of 16 gets 2.
    // SDL's count of the machine is only the fallback.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    int n = SDL_GetCPUCount();
    return n > 0 ? n : 1;
}

// Every part of the text between separators, empty ones too.
static std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(sep, start);
        if (end == std::string::npos) break;
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // The rest after the last separator, so "a;;b" gives "a", "" and "b", and empty text gives one
    // empty part.
    parts.push_back(text.substr(start));
    return parts;
}

// zenity's glob patterns are case-sensitive; disc images come in both cases.
static std::string zenity_filter(const PlatformFileFilter& f) {
    // A filter named Disc with the pattern "cue;BIN" becomes "--file-filter=Disc | *.cue *.CUE
    // *.BIN".
    std::string arg = std::string("--file-filter=") + f.name + " |";
    for (const std::string& ext : split(f.pattern, ';')) {
        if (ext == "*") {
            arg += " *";
        } else if (!ext.empty()) {
            std::string upper = ext;
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            arg += " *." + ext;
            if (upper != ext) arg += " *." + upper;
        }
    }
    return arg;
}

static bool in_path(const char* name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    for (const std::string& dir : split(path, ':')) {
        // An empty entry stands for the current folder.
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return true;
    }
    return false;
}

// Blocks until the dialog closes. Returns 1 with the path in buf, 0 when the user chose nothing,
// and -1 on an error.
int platform_open_file_dialog(const PlatformFileFilter* filters, int count, char* buf, unsigned long size) {
    if (!platform_getenv("DISPLAY") && !platform_getenv("WAYLAND_DISPLAY")) {
        SDL_SetError("there is no display to show a file dialog on");
        return -1;
    }
    if (!in_path("zenity")) {
        SDL_SetError("no file dialog is available (zenity is not installed)");
        return -1;
    }
    // Each argument reaches zenity as it is, with no shell between, so the spaces and bars in the
    // filters need no quoting.
    std::vector<std::string> args = {"zenity", "--file-selection", "--title=Choose your disc image"};
    for (int i = 0; i < count; ++i) args.push_back(zenity_filter(filters[i]));
    PlatformProcess* p = platform_process_start(args, 1);
    if (!p) {
        // Copied first because SDL_SetError overwrites the buffer that SDL_GetError points to.
        std::string why = SDL_GetError();
        SDL_SetError("cannot start zenity: %s", why.c_str());
        return -1;
    }
    std::string out;
    int code = -1, sig = 0;
    const int waited = platform_process_output(p, &out, &code, &sig);
    platform_process_destroy(p);
    // zenity exits with 1 when the user cancels, so that code is an answer and not a failure.
    if (waited != 0 || sig != 0 || (code != 0 && code != 1)) {
        SDL_SetError("the file dialog failed");
        return -1;
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    if (code == 1 || out.empty()) return 0;
    if (copy_out(out, buf, size) != 0) return -1;
    return 1;
}

int platform_error_box(const char* title, const char* message) {
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, message, nullptr) == 0 ? 0 : -1;
}
