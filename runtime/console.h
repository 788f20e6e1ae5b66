// The console as one whole: one record that holds every device's record (each
// module reaches its own through the reference its header declares, and no
// other), the settings the runner gives it once at the start (nothing in the
// runtime reads the environment), its reset and its making fresh.
//
// Results across the runtime: 0 for success and -1 for failure. The
// exceptions say so in their headers: answers to a question (1 or 0), counts,
// the BIOS service groups (non-zero when the function is theirs), and the few
// whose callers have their own codes (mem_load_exe, plugin_load,
// rt_capture_code, input_script_load).
//
// The GPU's record (g_gpu, g_vram) stays with the GPU in gpu/, below the
// runtime; a fresh console makes it fresh through the GPU's own init. Main RAM
// and the scratchpad stay the host arrays of ram.h, which the plugin reaches
// by address.
#pragma once

#include "runtime/bios.h"
#include "runtime/board.h"
#include "runtime/cdrom.h"
#include "runtime/clock.h"
#include "runtime/dma.h"
#include "runtime/events.h"
#include "runtime/irq.h"
#include "runtime/log.h"
#include "runtime/mdec.h"
#include "runtime/memory.h"
#include "runtime/precise.h"
#include "runtime/sio.h"
#include "runtime/spu.h"
#include "runtime/timers.h"
#include "runtime/timing.h"

// What the runner asks of the runtime's diagnostics and capture.
struct ConsoleSettings {
    bool trace_cd = false;              // each drive command on standard error
    bool trace_pad = false;             // the pad port's traffic on standard output
    const char* capture_dir = nullptr;  // where new game code is captured; null: nowhere
};

struct Console {
    ClockState clock;
    IrqState irq;
    DmaState dma;
    TimersState timers;
    EventsState events;
    DeliveryState delivery;
    BoardState board;
    CdromState cdrom;
    SioState sio;
    SpuState spu;
    MdecState mdec;
    LibcState libc;
    PreciseState precise;
    LogState log;
    bool trace_pad;  // the pad port's interrupt, where its line meets the controller
};

extern Console g_console;

// Hands the settings to the modules they concern. 0, or -1 when the capture
// folder's path is too long (the rest is applied).
int console_configure(const ConsoleSettings& settings);

// The console's reset is mem_reset (memory.h), the name the runner and the
// self-test know it by; it is defined with the console, which owns every
// record.

// A console as a new process has it, then switched on: no disc, no cards (their
// files synced and closed), no pads, default settings, no context, no frame
// hook, speed 1, no GPU backend, every message unsaid. What a test makes
// before it runs.
void console_fresh();
