// Transfers through a register (rt_call_indirect, rt_jr_external, declared
// with the plugin contract): calls into game code by address, BIOS vectors,
// and capture of code the plugin lacks.
#pragma once

// The folder new game code is captured into before the process ends with the
// captured status; null or empty: none, a jump into unknown code stops the
// game. 0, or -1 (and no change) when the path is too long to keep.
int dispatch_set_capture_dir(const char* dir);
