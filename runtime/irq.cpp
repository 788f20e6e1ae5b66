/*
 * Keeps the controller's lines as bit masks in g_irq: a raise sets both stat and raised, while an
 * acknowledge clears stat alone.
 */
#include "runtime/irq.h"

namespace {

constexpr uint32_t kLineBits = 0x7FF;  // lines 0-10

}  // namespace

void irq_reset() { g_irq = IrqState{}; }

void irq_mark_raises() { g_irq.raised = 0; }

uint32_t irq_raised_since_mark() { return g_irq.raised; }

void irq_raise(uint32_t line) {
    // Shifting a 32-bit value by 32 or more is undefined.
    if (line >= 32) return;
    g_irq.stat |= (1u << line) & kLineBits;
    g_irq.raised |= (1u << line) & kLineBits;
}

uint32_t irq_pending() { return g_irq.stat & g_irq.mask; }

uint32_t irq_read(uint32_t addr) { return (addr & 0xF) ? g_irq.mask : g_irq.stat; }

void irq_write(uint32_t addr, uint32_t value) {
    if (addr & 0xF)
        g_irq.mask = value & kLineBits;
    else
        g_irq.stat &= value & kLineBits;  // a 0 bit acknowledges its line
}
