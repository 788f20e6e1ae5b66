#include "runtime/irq.h"

namespace {

constexpr uint32_t kLineBits = 0x7FF;  // lines 0-10

uint32_t s_stat = 0;
uint32_t s_mask = 0;
uint32_t s_raised = 0;

}  // namespace

void irq_reset() {
    s_stat = 0;
    s_mask = 0;
    s_raised = 0;
}

void irq_mark_raises() { s_raised = 0; }

uint32_t irq_raised_since_mark() { return s_raised; }

void irq_raise(uint32_t line) {
    if (line >= 32) return;
    s_stat |= (1u << line) & kLineBits;
    s_raised |= (1u << line) & kLineBits;
}

uint32_t irq_pending() { return s_stat & s_mask; }

uint32_t irq_read(uint32_t addr) { return (addr & 0xF) ? s_mask : s_stat; }

void irq_write(uint32_t addr, uint32_t value) {
    if (addr & 0xF)
        s_mask = value & kLineBits;
    else
        s_stat &= value & kLineBits;  // a 0 bit acknowledges its line
}
