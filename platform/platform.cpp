/*
 * Gives the program its clock, sound output, child processes, signal handling, file locks, paths
 * and dialogs on top of SDL and POSIX. Sound is resampled to the wanted speed and then queued on
 * the device. A started process is read until its output ends, waited for once and destroyed, and
 * the file dialog goes through the same steps. Many failures return -1 or null and leave their
 * text in SDL's error, which platform_error reads. The signal handlers share static variables, so
 * there is one forwarding wait and one set of end-signal settings at a time.
 */
#include "platform/platform.h"

#include <SDL.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/file_write.h"

extern char** environ;

// Monotonic time does not jump when the system clock is set, so differences between two calls are
// usable as durations.
uint64_t platform_ticks_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

void platform_delay_ns(uint64_t ns) {
    if (ns == 0) return;
    // An absolute deadline lets an interrupted sleep go on towards the same moment. Restarting a
    // relative sleep would lengthen it with each signal.
    uint64_t deadline = platform_ticks_ns() + ns;
    timespec ts;
    ts.tv_sec = static_cast<time_t>(deadline / 1000000000u);
    ts.tv_nsec = static_cast<long>(deadline % 1000000000u);
    // clock_nanosleep returns the error number itself and does not set errno. Any result other
    // than EINTR ends the loop.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

// Starts a new stream: the position returns to zero and the frame before the first input counts as
// silence.
void platform_resampler_reset(AudioResampler* rs) {
    rs->pos = 0;
    rs->last[0] = 0;
    rs->last[1] = 0;
}

// An upper limit for the frames platform_resample writes at this step, whatever position was
// carried over. Two frames at half speed, step 2^31, give 4 + 1 = 5, while the most that can come
// out is 4.
int64_t platform_resample_bound(uint64_t step, int frames) {
    if (frames < 1 || step == 0) return 0;
    return static_cast<int64_t>((static_cast<uint64_t>(frames) << 32) / step + 1);
}

// Linear interpolation with a position in 32.32 fixed point, counted in input frames. The out
// buffer must have room for platform_resample_bound frames of two samples. Empty input or a zero
// step, which would loop for ever, returns before the state changes.
int platform_resample(AudioResampler* rs, uint64_t step, const int16_t* in, int frames, int16_t* out) {
    if (frames < 1 || step == 0) return 0;
    const uint64_t end = static_cast<uint64_t>(frames) << 32;
    uint64_t pos = rs->pos;
    int count = 0;
    // Position i + f lies between input i - 1 and input i; input -1 is the last
    // frame of the previous call.
    while (pos < end) {
        size_t i = static_cast<size_t>(pos >> 32);
        // Sixteen bits of the fraction are enough for 16-bit samples. With a previous sample of 0
        // and a first input of 1000, position 0.5 gives f = 32768 and an output of 500.
        int64_t f = static_cast<int64_t>((pos >> 16) & 0xFFFF);
        for (int c = 0; c < 2; ++c) {
            int64_t a = i == 0 ? rs->last[c] : in[(i - 1) * 2 + c];
            int64_t b = in[i * 2 + c];
            out[count * 2 + c] = static_cast<int16_t>(a + (((b - a) * f) >> 16));
        }
        ++count;
        pos += step;
    }
    // The part of the position beyond this block is kept, so blocks join without a jump. With a
    // step of 3 and 2 frames, one frame comes out and the next block starts at 3 - 2 = 1. A
    // position beyond a whole block makes a call that yields no frames.
    rs->pos = pos - end;
    // Saved after the loop, because the loop still needs the last frame of the previous block.
    rs->last[0] = in[(frames - 1) * 2];
    rs->last[1] = in[(frames - 1) * 2 + 1];
    return count;
}

struct PlatformAudio {
    SDL_AudioDeviceID device;
    // Input frames per output frame, times 2^32. kResampleUnity is the value a new device starts
    // with.
    uint64_t step;
    AudioResampler resampler;
    // Scratch space for the resampled sound, kept between calls so that its memory is reused.
    std::vector<int16_t> out;
};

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
    // SDL numbers its devices from 1 here, so 0 means failure, and its error text is already set.
    if (device == 0) return nullptr;
    // SDL opens the device paused: queued sound waits until platform_audio_resume.
    PlatformAudio* audio = new PlatformAudio{device, kResampleUnity, {}, {}};
    platform_resampler_reset(&audio->resampler);
    return audio;
}

int platform_audio_resume(PlatformAudio* audio) {
    if (!audio) return -1;
    SDL_PauseAudioDevice(audio->device, 0);
    return 0;
}

int platform_audio_queued(PlatformAudio* audio) {
    if (!audio) return -1;
    Uint32 bytes = SDL_GetQueuedAudioSize(audio->device);
    // Counts resampled bytes not yet handed to the device, four a frame, and stops at INT_MAX
    // since SDL's count is unsigned.
    return bytes > INT_MAX ? INT_MAX : static_cast<int>(bytes);
}

int platform_audio_set_ratio(PlatformAudio* audio, float ratio) {
    if (!audio) return -1;
    // Written as a negated range so that NaN, which fails both comparisons, is refused as well.
    if (!(ratio >= 0.01f && ratio <= 100.0f)) {
        SDL_SetError("frequency ratio %g is outside 0.01 to 100", static_cast<double>(ratio));
        return -1;
    }
    // A ratio of 2 takes two input frames for each output frame, so the sound runs twice as fast.
    // The lower limit of the range keeps the step from becoming zero.
    audio->step = static_cast<uint64_t>(std::llround(static_cast<double>(ratio) * 4294967296.0));
    return 0;
}

// The sound is resampled into audio->out and queued from there. The refusals above the resampling
// step leave its state as it was.
int platform_audio_put(PlatformAudio* audio, const void* data, int bytes) {
    if (!audio || bytes < 0 || bytes % 4 != 0) {
        SDL_SetError("sound data must be whole stereo 16-bit frames");
        return -1;
    }
    int frames = bytes / 4;
    if (frames == 0) return 0;
    int64_t bound = platform_resample_bound(audio->step, frames);
    // Keeps the frame count within int and the byte count, four a frame, within what
    // SDL_QueueAudio takes.
    if (bound > INT_MAX / 4) {
        SDL_SetError("too much sound data at once");
        return -1;
    }
    audio->out.resize(static_cast<size_t>(bound) * 2);
    int count =
        platform_resample(&audio->resampler, audio->step, static_cast<const int16_t*>(data), frames, audio->out.data());
    // A short block at high speed can yield no frame at all. That is a success, and the input is
    // remembered in the resampler.
    if (count == 0) return 0;
    // SDL copies the queued data, so the scratch buffer is free for the next call.
    return SDL_QueueAudio(audio->device, audio->out.data(), static_cast<Uint32>(count) * 4) == 0 ? 0 : -1;
}

void platform_audio_destroy(PlatformAudio* audio) {
    if (!audio) return;
    SDL_CloseAudioDevice(audio->device);
    delete audio;
}

const char* platform_error() { return SDL_GetError(); }

int platform_init_video() { return SDL_Init(SDL_INIT_VIDEO) == 0 ? 0 : -1; }

// ---- Launcher services ----

struct PlatformProcess {
    pid_t pid;
    int out_fd;  // read end of the standard output pipe, or -1
    // Once set, the pid may belong to another process and must not be waited for or signalled.
    bool waited;
};

// The program a name without a slash means: the first executable of that name
// in PATH, found before any fork so that the child only calls what is safe
// there. An empty result when there is none.
static std::string find_program(const char* name) {
    // A name with a slash is taken as a path and returned without a test, so a wrong one is
    // reported by the exec.
    if (std::strchr(name, '/')) return name;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        const size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An empty entry stands for the current folder.
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) return "";
        // Steps over the colon. In "/a::/b" the next search starts on the second colon and yields
        // the empty entry between the two.
        start = end + 1;
    }
}

// fork and exec with the parent-death signal set in between. posix_spawn has
// no room for it, and setting it in the child's own code would leave the time
// before that unguarded. 0 with *pid, or an errno value.
static int spawn_ending_with_parent(const char* const* argv, int null_fd, int out_fd, bool errors, pid_t* pid) {
    const std::string program = find_program(argv[0]);
    if (program.empty()) return ENOENT;
    // The child tells an exec failure through this pipe; a successful exec
    // closes it, which the parent reads as the end.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return errno;
    // Taken before the fork, so the child can compare it with its own parent and notice that the
    // parent has gone.
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        const int e = errno;
        close(report[0]);
        close(report[1]);
        return e;
    }
    if (child == 0) {
        // Only async-signal-safe calls from here on: other threads of the
        // parent may have held any lock at the fork.
        // dup2 onto the same number keeps close-on-exec; clear it by hand then.
        if (null_fd == 0)
            fcntl(0, F_SETFD, 0);
        else
            dup2(null_fd, 0);
        if (out_fd == 1)
            fcntl(1, F_SETFD, 0);
        else if (out_fd >= 0)
            dup2(out_fd, 1);
        // Runs after output is in place on 1, and the copy on 2 has no close-on-exec flag, so both
        // streams end in the same pipe.
        if (out_fd >= 0 && errors) dup2(out_fd, 2);
        int e = 0;
        if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) e = errno;
        // The parent may have ended before the signal was asked for.
        if (e == 0 && getppid() != parent) _exit(127);
        // Reached with e already set if prctl failed: the exec is then skipped and that error is
        // reported instead.
        if (e == 0) {
            execve(program.c_str(), const_cast<char* const*>(argv), environ);
            e = errno;
        }
        // The parent tells the cases apart by length: a whole int means failure, nothing means
        // that the exec closed the pipe.
        ssize_t w = write(report[1], &e, sizeof e);
        (void)w;
        _exit(127);
    }
    // The parent's own write end has to go first, or the read below would not see the end of the
    // pipe after a successful exec.
    close(report[1]);
    int e = 0;
    ssize_t n;
    do {
        n = read(report[0], &e, sizeof e);
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    if (n == static_cast<ssize_t>(sizeof e)) {
        // The failed child is reaped here, since the caller gets no pid to wait for and it would
        // stay a zombie.
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return e != 0 ? e : ENOEXEC;
    }
    *pid = child;
    return 0;
}

// The child gets /dev/null as input, its output in a pipe if asked for, and its errors in the same
// pipe if both flags are set. On failure all descriptors opened here are closed again and null is
// returned.
PlatformProcess* platform_process_start(const char* const* argv, int flags) {
    if (!argv || !argv[0] || !argv[0][0]) {
        SDL_SetError("no program to start");
        return nullptr;
    }
    const bool pipe_out = (flags & kProcessPipeOutput) != 0;
    const bool pipe_err = pipe_out && (flags & kProcessPipeErrors) != 0;
    // Close-on-exec everywhere: the dup2 calls in the child clear the flag only
    // on its own 0, 1 and 2, so a sibling started by another thread at the same
    // moment inherits none of these ends.
    int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_fd < 0) {
        SDL_SetError("cannot open /dev/null: %s", std::strerror(errno));
        return nullptr;
    }
    int fds[2] = {-1, -1};
    if (pipe_out && pipe2(fds, O_CLOEXEC) != 0) {
        SDL_SetError("cannot make a pipe: %s", std::strerror(errno));
        close(null_fd);
        return nullptr;
    }
    pid_t pid = 0;
    int rc = 0;
    if (flags & kProcessEndWithParent) {
        // Without a pipe fds[1] is -1, which tells the child to keep the parent's output.
        rc = spawn_ending_with_parent(argv, null_fd, fds[1], pipe_err, &pid);
    } else {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, null_fd, 0);
        if (pipe_out) posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        if (pipe_err) posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        // Returns an error number and leaves errno aside, as spawn_ending_with_parent does, so one
        // test below serves both ways.
        rc = posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
    }
    close(null_fd);
    // A write end left open in the parent would keep platform_process_read from ever seeing the
    // end of the output.
    if (pipe_out) close(fds[1]);
    if (rc != 0) {
        SDL_SetError("%s", std::strerror(rc));
        if (pipe_out) close(fds[0]);
        return nullptr;
    }
    // From here the read end of the pipe belongs to the record, and platform_process_destroy
    // closes it.
    return new PlatformProcess{pid, pipe_out ? fds[0] : -1, false};
}

PlatformProcess* platform_process_start(const std::vector<std::string>& args, int flags) {
    std::vector<const char*> argv;
    // The pointers lead into the caller's strings and need to last only for this call.
    for (const std::string& a : args) argv.push_back(a.c_str());
    // exec finds the end of the arguments by this null.
    argv.push_back(nullptr);
    return platform_process_start(argv.data(), flags);
}

// Returns the bytes read, 0 at the end of the output and -1 on an error or when no output was
// piped. A read cut short by a signal is repeated.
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

int platform_process_wait(PlatformProcess* process, int* exit_code, int* signal) {
    // The defaults are written before any return, so the caller finds defined values after a
    // failure too. An exit with 3 gives code 3 and signal 0. A kill by signal 9 gives code -1 and
    // signal 9.
    if (exit_code) *exit_code = -1;
    if (signal) *signal = 0;
    if (!process || process->waited) return -1;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(process->pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    // Set even when waitpid failed, so neither a second wait nor the destroy call waits on this
    // pid again.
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

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Read inside a signal handler, hence volatile sig_atomic_t. Zero means that there is nobody to
// forward to.
volatile sig_atomic_t s_forward_to = 0;
volatile sig_atomic_t s_forwarded = 0;

// Calls kill, which POSIX allows in a handler. The test for pid > 0 matters, because kill with 0
// would signal the whole process group.
void forward_signal(int sig) {
    s_forwarded = sig;
    const pid_t pid = s_forward_to;
    if (pid > 0) kill(pid, sig);
}

sigset_t end_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kEndSignals) sigaddset(&set, sig);
    return set;
}

}  // namespace

// Waits like platform_process_wait while SIGTERM, SIGINT and SIGHUP are passed on to the child.
// The last one passed on is stored in *forwarded, or 0.
int platform_process_wait_forwarding(PlatformProcess* process, int* exit_code, int* signal, int* forwarded) {
    if (forwarded) *forwarded = 0;
    if (!process || process->waited) return platform_process_wait(process, exit_code, signal);
    s_forwarded = 0;
    // Set before the handlers go in, so the first signal they catch already has a target.
    s_forward_to = process->pid;
    struct sigaction act;
    std::memset(&act, 0, sizeof act);
    act.sa_handler = forward_signal;
    sigemptyset(&act.sa_mask);
    act.sa_flags = SA_RESTART;
    // The earlier handling of each signal, in the order of kEndSignals, to be put back after the
    // wait.
    struct sigaction old[std::size(kEndSignals)];
    for (size_t i = 0; i < std::size(kEndSignals); ++i) sigaction(kEndSignals[i], &act, &old[i]);
    const int result = platform_process_wait(process, exit_code, signal);
    // The child is reaped and its number free for another process: no signal
    // may go there now. One that comes meanwhile waits for the old handling.
    const sigset_t set = end_signal_set();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &set, &before);
    s_forward_to = 0;
    for (size_t i = 0; i < std::size(kEndSignals); ++i) sigaction(kEndSignals[i], &old[i], nullptr);
    // Read while the signals are blocked, so no handler can change it any more.
    if (forwarded) *forwarded = s_forwarded;
    // Signals held back during the switch are delivered now, to the restored handling.
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return result;
}

// Reads to the end before it waits: a child that fills the pipe would stop writing and not exit,
// and a wait first would hang. Without a piped output the first read returns -1 and only the wait
// remains.
int platform_process_output(PlatformProcess* process, std::string* output, int* exit_code, int* signal) {
    char chunk[16384];
    long n;
    while ((n = platform_process_read(process, chunk, sizeof chunk)) > 0) output->append(chunk, static_cast<size_t>(n));
    return platform_process_wait(process, exit_code, signal);
}

// Blocks until the child has ended if nobody waited for it. The read end is closed first, so a
// child still writing gets a broken pipe and not a full one.
void platform_process_destroy(PlatformProcess* process) {
    if (!process) return;
    if (process->out_fd >= 0) close(process->out_fd);
    if (!process->waited) {
        int status = 0;
        while (waitpid(process->pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    delete process;
}

const char* platform_signal_text(int signal, char* buf, unsigned long size) {
    // With no room even for the terminator the buffer is returned untouched. Otherwise signal 9
    // reads "signal 9 (Killed)".
    if (size == 0) return buf;
    const char* name = strsignal(signal);
    std::snprintf(buf, size, "signal %d (%s)", signal, name ? name : "unknown");
    return buf;
}

// Ends the process by the signal itself, not by an exit code, so its parent sees the real cause.
// The default action has to be restored first, or raise would run the handler again.
void platform_die_by_signal(int signal) {
    struct sigaction act;
    std::memset(&act, 0, sizeof act);
    act.sa_handler = SIG_DFL;
    sigemptyset(&act.sa_mask);
    sigaction(signal, &act, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    // Inside that signal's own handler it is blocked until the handler returns.
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    // Reached if the signal's default action does not end a process. The code follows the shell
    // convention: 15 gives 143.
    _exit(128 + signal);
}

// Runs fn in a forked child, so a crash there costs only the child. Its message comes back through
// a pipe and its result as the exit code, while a crash shows up in *signal.
int platform_call_in_child(int (*fn)(void* arg, char* msg, unsigned long size), void* arg, char* msg,
                           unsigned long size, int* status, int* signal) {
    if (status) *status = -1;
    if (signal) *signal = 0;
    if (msg && size) msg[0] = '\0';
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        SDL_SetError("cannot make a pipe: %s", std::strerror(errno));
        return -1;
    }
    // Output still waiting in stdio buffers would be copied by the fork and could be written by
    // both processes.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        SDL_SetError("cannot start a child process: %s", std::strerror(errno));
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        close(fds[0]);
        // At least one byte, so that back() below has an element even when the caller wants no
        // message.
        std::vector<char> own(size > 0 ? size : 1, '\0');
        // The result travels as an exit code, of which the parent sees the low eight bits: 256
        // would arrive as 0.
        const int r = fn(arg, own.data(), own.size());
        // Ends the text even if fn filled the whole buffer, before strlen measures it.
        own.back() = '\0';
        const size_t n = std::strlen(own.data());
        // A message that cannot be handed back is lost with the child.
        write_all(fds[1], reinterpret_cast<const uint8_t*>(own.data()), n);
        // No exit handlers, no flushing of buffers copied from the parent.
        _exit(r);
    }
    // Leaves the child as the holder of the write end, so its exit ends the loop below.
    close(fds[1]);
    std::string text;
    char chunk[1024];
    // Reads everything before the wait, for a long message could otherwise block the child on a
    // full pipe.
    for (;;) {
        const ssize_t n = read(fds[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(chunk, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (msg && size) {
        // A message longer than the buffer is cut to leave room for the terminator.
        const size_t n = std::min<size_t>(text.size(), size - 1);
        std::memcpy(msg, text.data(), n);
        msg[n] = '\0';
    }
    // A record on the stack with no output pipe is enough for the wait, which closes and frees
    // nothing.
    PlatformProcess process{pid, -1, false};
    return platform_process_wait(&process, status, signal);
}

namespace {

// The first end signal received, or 0. It stays set, and the main program polls it through
// platform_end_signal.
volatile sig_atomic_t s_end_signal = 0;
// Called from the SIGALRM handler, so it may use only async-signal-safe functions.
void (*s_last_act)() = nullptr;
unsigned s_grace_seconds = 0;

[[noreturn]] void end_now(int sig) {
    if (s_last_act) s_last_act();
    platform_die_by_signal(sig);
}

// A second signal only repeats the request: Ctrl-C reaches the game from the
// terminal and again from its launcher, and the game must still stop as a
// closed window does.
void on_end_signal(int sig) {
    if (s_end_signal != 0) return;
    s_end_signal = sig;
    // Starts the time the program has to stop by itself. When it runs out, on_grace_over ends the
    // process.
    alarm(s_grace_seconds);
}

// SIGTERM stands in when an alarm arrives with no end signal recorded.
void on_grace_over(int) { end_now(s_end_signal != 0 ? s_end_signal : SIGTERM); }

}  // namespace

void platform_catch_end_signals(unsigned grace_seconds, void (*last_act)()) {
    // Both settings are stored before any handler is installed, since a signal can come right
    // after sigaction.
    s_last_act = last_act;
    // alarm(0) cancels an alarm and does not set one, so a grace of zero becomes one second.
    s_grace_seconds = grace_seconds > 0 ? grace_seconds : 1;
    struct sigaction act;
    std::memset(&act, 0, sizeof act);
    sigemptyset(&act.sa_mask);
    act.sa_flags = SA_RESTART;
    act.sa_handler = on_grace_over;
    // SIGALRM first, because the end-signal handler starts the alarm, and its default action would
    // kill the process without the last act.
    sigaction(SIGALRM, &act, nullptr);
    act.sa_handler = on_end_signal;
    // One end signal at a time: a second one arriving inside the first's
    // handler waits for it to finish.
    act.sa_mask = end_signal_set();
    for (int sig : kEndSignals) sigaction(sig, &act, nullptr);
}

int platform_end_signal() { return s_end_signal; }

// Returns a descriptor that holds the lock until platform_unlock, or -1. If another process has
// it, busy is called once and then the call waits without a time limit.
int platform_lock(const char* path, void (*busy)(void* arg), void* arg) {
    const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        SDL_SetError("cannot open %s: %s", path, std::strerror(errno));
        return -1;
    }
    // The first try does not block, which is how the function learns that it has to report a wait.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    if (errno == EWOULDBLOCK) {
        if (busy) busy(arg);
        int r;
        do {
            r = flock(fd, LOCK_EX);
        } while (r != 0 && errno == EINTR);
        if (r == 0) return fd;
    }
    // The text is made before close, which could change errno.
    SDL_SetError("cannot lock %s: %s", path, std::strerror(errno));
    close(fd);
    return -1;
}

void platform_unlock(int fd) {
    // Closing the descriptor releases the flock lock. The file itself stays in place for the next
    // user.
    if (fd >= 0) close(fd);
}

int platform_setenv(const char* name, const char* value, int overwrite) {
    if (setenv(name, value, overwrite) != 0) {
        SDL_SetError("cannot set %s: %s", name, std::strerror(errno));
        return -1;
    }
    return 0;
}

const char* platform_getenv(const char* name) {
    const char* v = std::getenv(name);
    // A variable set to an empty text counts as unset.
    return v && v[0] ? v : nullptr;
}

// Copies all or nothing: "abc" needs a size of 4, with its terminator, and a smaller buffer is
// left unchanged.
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
    // readlink adds no terminator and cuts long paths silently, so a result that fills the buffer
    // is treated as too long.
    if (n <= 0 || static_cast<size_t>(n) >= path.size() - 1) {
        SDL_SetError("cannot resolve /proc/self/exe: %s", n < 0 ? std::strerror(errno) : "path too long");
        return -1;
    }
    return copy_out(std::string(path.data(), static_cast<size_t>(n)), buf, size);
}

// The folder of the executable with its closing slash, so file names can be appended directly:
// /opt/app/game gives /opt/app/. The current folder is used if the executable cannot be found.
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
    // Gives the fallback the same closing slash without doubling that of the root folder.
    if (p.empty() || p.back() != '/') p += '/';
    return copy_out(p, buf, size);
}

int platform_pref_dir(const char* org, const char* app, char* buf, unsigned long size) {
    char* pref = SDL_GetPrefPath(org, app);
    if (!pref) return -1;
    std::string p = pref;
    // SDL allocated the text, so it is copied above and then freed with SDL's own function.
    SDL_free(pref);
    return copy_out(p, buf, size);
}

int platform_cpu_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the processors this process may run on, which can be fewer than the machine has.
    // SDL's count is the fallback, and the result is at least 1.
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
    // The rest after the last separator, so "a;;b" gives "a", "" and "b", and an empty text gives
    // one empty part.
    parts.push_back(text.substr(start));
    return parts;
}

// zenity's glob patterns are case-sensitive; disc images come in both cases.
static std::string zenity_filter(const PlatformFileFilter& f) {
    // For a filter named Discs with the pattern "cue;bin" the result is "--file-filter=Discs |
    // *.cue *.CUE *.bin *.BIN".
    std::string arg = std::string("--file-filter=") + f.name + " |";
    for (const std::string& ext : split(f.pattern, ';')) {
        if (ext == "*") {
            arg += " *";
        } else if (!ext.empty()) {
            std::string upper = ext;
            // toupper is defined for unsigned char values, so a negative char has to be converted
            // first.
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            arg += " *." + ext;
            // An extension without lower-case letters, such as "001", is not listed twice.
            if (upper != ext) arg += " *." + upper;
        }
    }
    return arg;
}

// Returns 1 with the path in buf, 0 when the user cancelled and -1 on an error. The call blocks
// until the dialog is closed.
int platform_open_file_dialog(const PlatformFileFilter* filters, int count, char* buf, unsigned long size) {
    if (!platform_getenv("DISPLAY") && !platform_getenv("WAYLAND_DISPLAY")) {
        SDL_SetError("there is no display to show a file dialog on");
        return -1;
    }
    if (find_program("zenity").empty()) {
        SDL_SetError("no file dialog is available (zenity is not installed)");
        return -1;
    }
    std::vector<std::string> args = {"zenity", "--file-selection", "--title=Choose your disc image"};
    for (int i = 0; i < count; ++i) args.push_back(zenity_filter(filters[i]));
    // A dialog left open by a launcher that was killed would wait for nobody.
    PlatformProcess* p = platform_process_start(args, kProcessPipeOutput | kProcessEndWithParent);
    if (!p) {
        // Copied first, because SDL_SetError writes over the text that SDL_GetError points to.
        std::string why = SDL_GetError();
        SDL_SetError("cannot start zenity: %s", why.c_str());
        return -1;
    }
    std::string out;
    int code = -1, sig = 0;
    const int waited = platform_process_output(p, &out, &code, &sig);
    platform_process_destroy(p);
    // zenity exits with 0 for a choice and 1 for a cancelled dialog. Other codes, or an end by a
    // signal, count as failure.
    if (waited != 0 || sig != 0 || (code != 0 && code != 1)) {
        SDL_SetError("the file dialog failed");
        return -1;
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    // A code of 0 with no path is treated like a cancelled dialog.
    if (code == 1 || out.empty()) return 0;
    if (copy_out(out, buf, size) != 0) return -1;
    return 1;
}

int platform_error_box(const char* title, const char* message) {
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, message, nullptr) == 0 ? 0 : -1;
}
