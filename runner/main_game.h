// The front end of the game process: the boot executable (from a disc image, an
// extracted disc folder or a PS-X EXE file), the wiring of runtime, GPU and
// window, and the call into the recompiled entry function. The options are in
// runner_options.h, the per-frame hook in frame_hook.h, the devices it reaches
// in devices.h.
#pragma once

#include <cstddef>

#include "disc/disc.h"
#include "disc/disc_c.h"
#include "gpu/gpu.h"

// Called in the game process after the plugin is loaded, with the program name
// followed by the arguments after the plugin path. Returns only on failure: 2 for
// a usage or option error (1 for a bad --precise-vertices value), 1 otherwise.
int kelvarin_main(int argc, char** argv);

// The named renderer ("software", "vulkan" or anything else); null on failure.
GpuRenderer* make_renderer(const char* name, int scale, int true_colour);

// A whole host file in a new NUL-terminated buffer (release it with free);
// null on failure. Files of the disc come from psx_disc_read_file.
char* read_all(const char* path, size_t* len);

// Largest host file read_all takes: the largest file read whole from a disc,
// far above any SYSTEM.CNF or boot executable, far below what would strain the
// allocator.
constexpr size_t kReadAllLimit = kMaxDiscFile;
