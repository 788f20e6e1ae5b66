#include "runtime/console.h"

#include <cstdio>

#include "runtime/bios.h"
#include "runtime/board.h"
#include "runtime/cdrom.h"
#include "runtime/clock.h"
#include "runtime/dispatch.h"
#include "runtime/events.h"
#include "runtime/irq.h"
#include "runtime/irq_lines.h"
#include "runtime/ram.h"
#include "runtime/sio.h"
#include "runtime/timing.h"

namespace {

bool s_trace_pad = false;

// The devices' lines reach the controller here. The BIOS's root-counter and
// vertical-blank events follow their lines, as its interrupt handler fires
// them.
void raise_line(uint32_t line) {
    irq_raise(line);
    if (line == kIrqSio && s_trace_pad)
        std::printf("[pad] c%llu irq raised, I_STAT %X I_MASK %X\n", static_cast<unsigned long long>(rt_cycles()),
                    irq_read(kIStat), irq_read(kIMask));
    if (line == kIrqVblank) events_fire_class(kEventClassVblank, true);
    if (line >= kIrqTimer0 && line < kIrqTimer0 + 3) events_fire_class(kEventClassTimer0 + (line - kIrqTimer0), false);
}

}  // namespace

int console_configure(const ConsoleSettings& settings) {
    cdrom_set_trace(settings.trace_cd);
    sio_set_trace(settings.trace_pad);
    s_trace_pad = settings.trace_pad;
    return dispatch_set_capture_dir(settings.capture_dir);
}

void console_reset() {
    ram_reset();
    clock_reset();
    events_reset();
    timing_reset();
    g_irq_port = raise_line;
    board_reset();
    bios_libc_reset();
}
