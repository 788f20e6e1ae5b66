// The game runner's state: set while start-up reads the options and wires the
// console, read by the frame hook and frame_hook_stop. Everything runs on the
// main thread.
#pragma once

#include "runner/devices.h"
#include "runner/scaled_read.h"

struct RunnerState {
    const char* dump_dir = nullptr;    // "--dump": folder of numbered frame dumps
    long dump_every = 1;               // dump every Nth frame
    long frame_limit = 0;              // "--frames": stop after this many; 0 = never
    long frame = 0;                    // frames seen so far
    int have_input = 0;                // 1 once an input script is loaded
    WavWriter* wav = nullptr;          // the open sound dump
    const char* wav_path = nullptr;    // its file, for messages
    int hardware = 0;                  // 1 while the bound renderer is the Vulkan one
    const char* screenshot = nullptr;  // written by frame_hook_stop, from the window or else from video memory
    // The window opens at the first vertical blank that shows a picture, not
    // before the game starts: a start that captures code before that (and so
    // is started again) shows no window that closes at once.
    int window_wanted = 0;       // not headless
    int fullscreen = 0;          // "--fullscreen"
    int linear = 0;              // "--filter bilinear"
    int frame_limit_wanted = 1;  // "--frame-limit"
    long scale_wanted = 1;       // "--scale"
    int window_open = 0;
    // Set only once the window is open: headless runs keep these.
    int frame_limit_on = 1;                // pace presentation to 60 frames per second
    int scale = 1;                         // the render scale, for the scaled read-back
    ScaledReadFunc read_scaled = nullptr;  // the renderer's scaled read-back, or null
};

// Cleared in one assignment when the runner starts.
extern RunnerState g_runner;
