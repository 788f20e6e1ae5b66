// The front end of the game process: the boot executable (from a disc image, an
// extracted disc folder or a PS-X EXE file), the wiring of runtime, GPU and
// window, and the call into the recompiled entry function. The options are in
// runner_options.h, the per-frame hook in frame_hook.h, the devices it reaches
// in devices.h.
#pragma once

// Called in the game process after the plugin is loaded, with the program name
// followed by the arguments after the plugin path. Returns only on failure: 2 for
// a usage or option error (1 for a bad --precise-vertices value), 1 otherwise.
int kelvarin_main(int argc, char** argv);
