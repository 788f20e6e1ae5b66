// The frame hook the runtime calls at every vertical blank: sound, picture,
// pacing, window events, controllers, frame dumps and the frame count; and
// frame_hook_stop, which ends the game process.
#pragma once

// The frame hook, once per vertical blank. It may end the process through
// frame_hook_stop.
void frame_hook();

// Finishes the screenshot, the window and the sound dump and ends the process
// with status 0, or 1 when one of them could not be finished.
[[noreturn]] void frame_hook_stop();
// The same with status 1 whatever else happens: after a failure that ends the
// run (a dump that cannot be written).
[[noreturn]] void frame_hook_stop_failed();
