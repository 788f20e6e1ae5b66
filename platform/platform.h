// The POSIX and SDL platform layer of both programs: for the game process's
// window, time, delays, the resampler and the sound stream; for the launcher,
// child processes, the environment, folders, the file dialog and the error box.
// It gives what SDL 2 does not give in the shape we use, and keeping it here
// keeps the move to a newer SDL in one place. Nothing here may depend on any
// other part of Kelvarin.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Monotonic nanoseconds (CLOCK_MONOTONIC).
uint64_t platform_ticks_ns();
// Sleeps `ns` nanoseconds against an absolute deadline, so that an interrupted
// sleep resumes without drift.
void platform_delay_ns(uint64_t ns);

// Fractional-step resampler for interleaved stereo 16-bit frames, linear
// interpolation. It keeps its phase and the last frame across calls, so that
// pushes of any size join without clicks; the sound before the first push is
// silence. `step` is input frames per output frame in 32.32 fixed point
// (1 << 32 = unchanged speed; larger plays faster).
struct AudioResampler {
    uint64_t pos;     // next output position past `last`, 32.32 fixed point
    int16_t last[2];  // the last input frame of the previous call
};

constexpr uint64_t kResampleUnity = uint64_t{1} << 32;

void platform_resampler_reset(AudioResampler* rs);
// Most output frames `frames` input frames can give at `step`.
int64_t platform_resample_bound(uint64_t step, int frames);
// Returns the output frame count; `out` holds platform_resample_bound frames.
int platform_resample(AudioResampler* rs, uint64_t step, const int16_t* in, int frames, int16_t* out);

// A pushed stereo signed 16-bit little-endian sound stream on the default
// playback device, with a playback frequency ratio. The audio subsystem must be
// initialised. Failures leave their text in platform_error().
struct PlatformAudio;

PlatformAudio* platform_audio_open(int rate);
int platform_audio_resume(PlatformAudio* audio);
// Bytes waiting to be played (device frames of 4 bytes), -1 on failure.
int platform_audio_queued(PlatformAudio* audio);
// 0.01 to 100; above 1 plays faster and drains the queue. 0 for success.
int platform_audio_set_ratio(PlatformAudio* audio, float ratio);
// Appends whole frames (`bytes` a multiple of 4). 0 for success.
int platform_audio_put(PlatformAudio* audio, const void* data, int bytes);
void platform_audio_destroy(PlatformAudio* audio);

const char* platform_error();

// ---- Launcher services: child processes, environment, folders, dialogs ----

// The video subsystem, which the launcher's dialog and message box need; 0 for
// success, -1 with the reason in platform_error().
int platform_init_video();

// A started child process. Its standard input is always the null device and its
// standard error the caller's unless piped; its standard output is either the
// caller's or a pipe the caller reads.
struct PlatformProcess;

// Flags of platform_process_start.
constexpr int kProcessPipeOutput = 1;  // standard output into a pipe the caller reads
constexpr int kProcessPipeErrors = 2;  // standard error into that same pipe too
// The child gets SIGTERM when the thread that started it ends, however it ends
// (the parent-death signal), and does not run at all when the caller ended
// while it was being started: no child outlives its launcher.
constexpr int kProcessEndWithParent = 4;

// Starts argv[0] (a name without a slash is searched for in PATH) with the
// null-terminated argv as its whole argument list, never through a shell, with
// the caller's environment. Every descriptor it opens is close-on-exec, so
// children started at once from several threads never hold each other's pipes.
// Null on failure, with the reason in platform_error().
PlatformProcess* platform_process_start(const char* const* argv, int flags);
// The same with the argument list as strings.
PlatformProcess* platform_process_start(const std::vector<std::string>& args, int flags);
// Reads the piped standard output: the byte count, 0 at its end, -1 on failure.
long platform_process_read(PlatformProcess* process, void* buf, unsigned long size);
// Waits for the child to end. 0 when it did: *exit_code is its exit status and
// *signal 0, or *exit_code is -1 and *signal the signal that killed it. -1 when
// no status could be obtained.
int platform_process_wait(PlatformProcess* process, int* exit_code, int* signal);
// The same, handing every SIGTERM, SIGINT and SIGHUP this process gets while it
// waits on to the child; *forwarded is the last of them, 0 when none came. The
// earlier handling of those signals is back in place when it returns.
int platform_process_wait_forwarding(PlatformProcess* process, int* exit_code, int* signal, int* forwarded);
// Reads the piped standard output to its end, appending it to *output, then
// waits for the child as platform_process_wait does and returns its result.
int platform_process_output(PlatformProcess* process, std::string* output, int* exit_code, int* signal);
// Closes the pipe (waiting for the child first when platform_process_wait was
// not called) and frees the record; null is allowed.
void platform_process_destroy(PlatformProcess* process);
// "signal 11 (Segmentation fault)": a signal as a user reads it, in buf.
const char* platform_signal_text(int signal, char* buf, unsigned long size);
// Ends this process by the signal, as its default action would: its parent
// sees the same cause.
[[noreturn]] void platform_die_by_signal(int signal);

// Runs fn(arg, msg, size) in a forked copy of this process, for work that may
// crash or must leave nothing behind here (loading a plugin to check it). Its
// result is the child's exit status; msg receives what it wrote into its own
// copy of msg (NUL-terminated). 0 when the child ended: *status its result, or
// -1 with *signal the signal that killed it. -1 with the reason in
// platform_error() when no child could be made. Only for a caller with no other
// threads running.
int platform_call_in_child(int (*fn)(void* arg, char* msg, unsigned long size), void* arg, char* msg,
                           unsigned long size, int* status, int* signal);

// SIGTERM, SIGINT and SIGHUP ask the game process to end: after the first,
// platform_end_signal() tells which came, so that the frame hook can stop the
// game as a closed window does. The game may never reach its next frame, so
// that signal also starts a timer of grace_seconds: when it runs out,
// last_act (async-signal-safe) runs and the process ends by the signal.
// Installed before SDL starts, these take the place of SDL's own quit-request
// handlers.
void platform_catch_end_signals(unsigned grace_seconds, void (*last_act)());
// The signal that asked this process to end, or 0.
int platform_end_signal();

// An exclusive lock on the file at path (made when missing), held until
// platform_unlock: the descriptor, or -1 with the reason in platform_error().
// When another process holds it, busy(arg) is called once before the wait.
int platform_lock(const char* path, void (*busy)(void* arg), void* arg);
void platform_unlock(int fd);

// The environment children inherit. platform_setenv with overwrite 0 leaves a
// variable that is already set alone; 0 for success.
int platform_setenv(const char* name, const char* value, int overwrite);
// The variable's value, or null when it is unset or empty (an empty value
// means the same as none here).
const char* platform_getenv(const char* name);

// The resolved path of the running executable (/proc/self/exe) into buf; 0 for
// success.
int platform_executable_path(char* buf, unsigned long size);
// The folder of the running executable with a trailing '/', or the current
// working directory, into buf; 0 for success.
int platform_base_dir(char* buf, unsigned long size);
// The per-user data folder for org and app ($XDG_DATA_HOME/org/app/ or
// ~/.local/share/org/app/, created), with a trailing '/'; 0 for success.
int platform_pref_dir(const char* org, const char* app, char* buf, unsigned long size);
// Logical processors this process may run on (at least 1).
int platform_cpu_count();

// One filter of the open-file dialog: a name and patterns separated by ';'
// ("cue;bin;iso", "*").
struct PlatformFileFilter {
    const char* name;
    const char* pattern;
};
// The open-file dialog for one file: 1 with the chosen path in buf, 0 when the
// user cancelled, -1 when no dialog can be shown (no display, no dialog
// program) or it failed, with the reason in platform_error().
int platform_open_file_dialog(const PlatformFileFilter* filters, int count, char* buf, unsigned long size);
// An error message box with no parent window; 0 when it was shown.
int platform_error_box(const char* title, const char* message);
