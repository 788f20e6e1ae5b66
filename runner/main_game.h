// The front end of the game process: the game runner's options, the boot
// executable (from a disc image, an extracted disc folder or a PS-X EXE file),
// the wiring of runtime, GPU and window, and the call into the recompiled entry
// function. The per-frame hook is in frame_hook.h, the devices it reaches in
// devices.h.
#pragma once

#include <cstddef>

#include "disc/disc.h"
#include "disc/disc_c.h"
#include "gpu/gpu.h"

// Called in the game process after the plugin is loaded, with the program name
// followed by the arguments after the plugin path. Returns only on failure: 2 for
// a usage or option error (1 for a bad --precise-vertices value), 1 otherwise.
int kelvarin_main(int argc, char** argv);

// The game runner's options that take the next argument as their value. The
// launcher forwards each of them together with the argument after it.
enum class ValueOption {
    filter, screenshot, frames, renderer, scale, true_colour, precise_vertices, widescreen,
    frame_limit, cpu_speed, input, dump, dump_every, memcard1, memcard2, dump_audio,
};

struct ValueOptionName {
    const char* name;
    ValueOption option;
};

inline constexpr ValueOptionName kRunnerValueOptions[] = {
    {"--filter", ValueOption::filter},
    {"--screenshot", ValueOption::screenshot},
    {"--frames", ValueOption::frames},
    {"--renderer", ValueOption::renderer},
    {"--scale", ValueOption::scale},
    {"--true-colour", ValueOption::true_colour},
    {"--precise-vertices", ValueOption::precise_vertices},
    {"--widescreen", ValueOption::widescreen},
    {"--frame-limit", ValueOption::frame_limit},
    {"--cpu-speed", ValueOption::cpu_speed},
    {"--input", ValueOption::input},
    {"--dump", ValueOption::dump},
    {"--dump-every", ValueOption::dump_every},
    {"--memcard1", ValueOption::memcard1},
    {"--memcard2", ValueOption::memcard2},
    {"--dump-audio", ValueOption::dump_audio},
};

// The game runner's options as its usage text lists them (the launcher's
// --help shows them too): lines after the first indented by seven blanks.
inline constexpr char kRunnerOptionsUsage[] =
    "[--headless] [--fullscreen] [--filter nearest|bilinear] [--screenshot FILE]\n"
    "       [--frames N] [--dump DIR] [--dump-every N] [--renderer vulkan|software] [--scale 1-8]\n"
    "       [--true-colour on|off] [--precise-vertices on|off]\n"
    "       [--memcard1 FILE|none] [--memcard2 FILE|none] [--dump-audio FILE]\n"
    "       [--frame-limit on|off] [--input FILE] [--widescreen on|off]\n"
    "       [--cpu-speed 1-8]\n";

// The entry of kRunnerValueOptions named exactly `arg`, or null.
const ValueOptionName* find_value_option(const char* arg);
// True when `arg` is one of the game runner's options: a flag or a value option.
bool is_runner_option(const char* arg);

// The named renderer ("software", "vulkan" or anything else); null on failure.
GpuRenderer* make_renderer(const char* name, int scale, int true_colour);

// A whole host file in a new NUL-terminated buffer (release it with free);
// null on failure. Files of the disc come from psx_disc_read_file.
char* read_all(const char* path, size_t* len);

// Largest host file read_all takes: the largest file read whole from a disc,
// far above any SYSTEM.CNF or boot executable, far below what would strain the
// allocator.
constexpr size_t kReadAllLimit = kMaxDiscFile;
