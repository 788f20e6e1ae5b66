// The interrupt controller: I_STAT (pending lines) and I_MASK (enabled lines).
#pragma once

#include <cstdint>

#include "runtime/irq_lines.h"

constexpr uint32_t kIStat = 0x1F801070;
constexpr uint32_t kIMask = 0x1F801074;

void irq_reset();
void irq_raise(uint32_t line);
// Lines pending and enabled.
uint32_t irq_pending();
// Lines raised since the last irq_mark_raises, so that an acknowledge made
// for a delivery can spare a line raised again while the delivery ran.
void irq_mark_raises();
uint32_t irq_raised_since_mark();
// addr & 0xF non-zero addresses I_MASK, otherwise I_STAT.
uint32_t irq_read(uint32_t addr);
void irq_write(uint32_t addr, uint32_t value);

// The controller's record; the console holds it.
struct IrqState {
    uint32_t stat;    // I_STAT: lines raised and not yet acknowledged
    uint32_t mask;    // I_MASK: lines that interrupt
    uint32_t raised;  // lines raised since irq_mark_raises
};
extern IrqState& g_irq;
