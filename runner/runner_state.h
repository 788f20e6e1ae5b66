// The game runner's state: set while start-up reads the options and wires the
// console, read by the frame hook and stop. Everything runs on the main thread.
#pragma once

#include "runner/devices.h"
#include "runner/scaled_read.h"

struct RunnerState {
    const char* dump_dir = nullptr;           // "--dump": folder of numbered frame dumps
    long dump_every = 1;                      // dump every Nth frame
    long frame_limit = 0;                     // "--frames": stop after this many; 0 = never
    long frame = 0;                           // frames seen so far
    int have_input = 0;                       // 1 once an input script is loaded
    WavWriter* wav = nullptr;                 // the open sound dump
    int hardware = 0;                         // 1 while the bound renderer is the Vulkan one
    const char* renderer_name = "software";   // the renderer actually created
    int window_open = 0;
    // Set only once the window is open: headless runs keep these.
    int frame_limit_on = 1;                   // pace presentation to 60 frames per second
    const char* screenshot = nullptr;         // written by stop
    int scale = 1;                            // the render scale, for the scaled read-back
    ScaledReadFunc read_scaled = nullptr;     // the renderer's scaled read-back, or null
};

// Cleared in one assignment when the runner starts.
extern RunnerState s_runner;
