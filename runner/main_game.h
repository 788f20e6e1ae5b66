// The front end of the game process: the game runner's options, the boot
// executable (from a disc image, an extracted disc folder or a PS-X EXE file),
// the wiring of runtime, GPU and window, the call into the recompiled entry
// function, and the per-frame hook the runtime calls at every vertical blank.
#pragma once

#include <cstddef>

#include "disc/disc_c.h"
#include "gpu/gpu.h"

// Called in the game process after the plugin is loaded, with the program name
// followed by the arguments after the plugin path. Returns only on failure: 2 for
// a usage or option error (1 for a bad --precise-vertices value), 1 otherwise.
int kelvarin_main(int argc, char** argv);

// The named renderer ("software", "vulkan" or anything else); null on failure.
GpuRenderer* make_renderer(const char* name, int scale, int true_colour);

// The boot executable named by the text of SYSTEM.CNF, after prefix, into out
// (4096 bytes). 1 when a usable boot path was written.
int boot_path_from_cnf(const char* text, const char* prefix, char* out);

// A file of the disc, or a whole host file, in a new NUL-terminated buffer
// (release it with free); null on failure.
char* read_disc_file(PsxDisc* disc, const char* name, size_t* len);
char* read_all(const char* path, size_t* len);

// Largest host file read_all takes: far above any SYSTEM.CNF or boot executable
// (console RAM is 2 MiB), far below what would strain the allocator.
constexpr size_t kReadAllLimit = size_t{16} << 20;

// Finishes the screenshot, the window and the sound dump and ends the process
// with status 0.
[[noreturn]] void stop();

// The frame hook: sound, picture, pacing, window events, controllers, frame
// dumps and the frame count, once per vertical blank.
void on_frame();
