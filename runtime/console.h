// The console as one whole: its reset, and the settings the runner gives it
// once at the start (nothing in the runtime reads the environment).
#pragma once

// What the runner asks of the runtime's diagnostics and capture.
struct ConsoleSettings {
    bool trace_cd = false;                // each drive command on standard error
    bool trace_pad = false;               // the pad port's traffic on standard output
    const char* capture_dir = nullptr;    // where new game code is captured; null: nowhere
};

// Hands the settings to the modules they concern. 0, or -1 when the capture
// folder's path is too long (the rest is applied).
int console_configure(const ConsoleSettings& settings);

// The console switched on: RAM, scratchpad, console time, the BIOS's records
// and every device of the board back to their start, the devices' lines and
// ports connected. The disc, the cards, the pads' reports, the context, the
// frame hook, the speed factor, the GPU's backend and the settings stay.
void console_reset();
