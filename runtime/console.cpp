/*
 * Holds the one record with the devices' state and binds each module's reference to its part of
 * it. It also passes device interrupt lines to the controller and on to BIOS events, and resets or
 * rebuilds the whole. console_fresh() ends in mem_reset(), which restarts time and wires
 * g_irq_port to raise_line().
 */
#include "runtime/console.h"

#include <cstdio>
#include <memory>

#include "gpu/gpu.h"
#include "runtime/dispatch.h"
#include "runtime/gte.h"
#include "runtime/irq_lines.h"
#include "runtime/memory.h"
#include "runtime/ram.h"

Console g_console;

// Each module's way to its record.
ClockState& g_clock = g_console.clock;
IrqState& g_irq = g_console.irq;
DmaState& g_dma = g_console.dma;
TimersState& g_timers = g_console.timers;
EventsState& g_events = g_console.events;
DeliveryState& g_delivery = g_console.delivery;
BoardState& g_board = g_console.board;
CdromState& g_cdrom = g_console.cdrom;
SioState& g_sio = g_console.sio;
SpuState& g_spu = g_console.spu;
MdecState& g_mdec = g_console.mdec;
LibcState& g_libc = g_console.libc;
PreciseState& g_precise = g_console.precise;
LogState& g_log = g_console.log;

namespace {

// The devices' lines reach the controller here. The BIOS's root-counter and
// vertical-blank events follow their lines, as its interrupt handler fires
// them.
void raise_line(uint32_t line) {
    irq_raise(line);
    if (line == kIrqSio && g_console.trace_pad)
        std::printf("[pad] c%llu irq raised, I_STAT %X I_MASK %X\n", static_cast<unsigned long long>(rt_cycles()),
                    irq_read(kIStat), irq_read(kIMask));
    if (line == kIrqVblank) events_fire_class(kEventClassVblank, true);
    // Timer lines and event classes run in step: line kIrqTimer0 + 2 fires class kEventClassTimer0
    // + 2.
    if (line >= kIrqTimer0 && line < kIrqTimer0 + 3) events_fire_class(kEventClassTimer0 + (line - kIrqTimer0), false);
}

}  // namespace

int console_configure(const ConsoleSettings& settings) {
    cdrom_set_trace(settings.trace_cd);
    sio_set_trace(settings.trace_pad);
    g_console.trace_pad = settings.trace_pad;
    return dispatch_set_capture_dir(settings.capture_dir);
}

void mem_reset() {
    ram_reset();
    clock_reset();
    events_reset();
    timing_reset();
    g_irq_port = raise_line;
    board_reset();
    bios_libc_reset();
}

void console_fresh() {
    // Comes first, while the record that knows the cards still exists.
    sio_release_cards();
    // Destroyed and built again at the same address, because the references above stay bound to
    // it.
    std::destroy_at(&g_console);
    std::construct_at(&g_console);
    console_configure(ConsoleSettings{});
    rt_set_context(nullptr);
    rt_frame_hook = nullptr;
    rt_set_cpu_speed(1);
    gte_set_widescreen(0);
    gpu_init(nullptr);
    mem_reset();
}
