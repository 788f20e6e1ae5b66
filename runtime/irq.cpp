#include "runtime/irq.h"

namespace {

constexpr uint32_t kLineBits = 0x7FF;  // lines 0-10

struct IrqState {
    uint32_t stat;    // I_STAT: lines raised and not yet acknowledged
    uint32_t mask;    // I_MASK: lines that interrupt
    uint32_t raised;  // lines raised since irq_mark_raises
};

IrqState s_irq;

}  // namespace

void irq_reset() { s_irq = IrqState{}; }

void irq_mark_raises() { s_irq.raised = 0; }

uint32_t irq_raised_since_mark() { return s_irq.raised; }

void irq_raise(uint32_t line) {
    if (line >= 32) return;
    s_irq.stat |= (1u << line) & kLineBits;
    s_irq.raised |= (1u << line) & kLineBits;
}

uint32_t irq_pending() { return s_irq.stat & s_irq.mask; }

uint32_t irq_read(uint32_t addr) { return (addr & 0xF) ? s_irq.mask : s_irq.stat; }

void irq_write(uint32_t addr, uint32_t value) {
    if (addr & 0xF)
        s_irq.mask = value & kLineBits;
    else
        s_irq.stat &= value & kLineBits;  // a 0 bit acknowledges its line
}
