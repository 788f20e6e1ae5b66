// The console's interrupt lines, numbered as the interrupt controller's bits,
// and the one way a device raises its line: the port the board connects to
// the controller when it resets, so that no device calls another. A test of a
// single device may connect a recorder of its own.
#pragma once

#include <cstdint>

constexpr uint32_t kIrqVblank = 0;
constexpr uint32_t kIrqGpu = 1;
constexpr uint32_t kIrqCdrom = 2;
constexpr uint32_t kIrqDma = 3;
constexpr uint32_t kIrqTimer0 = 4;  // root counters 0-2: lines 4-6
constexpr uint32_t kIrqSio = 7;
constexpr uint32_t kIrqSpu = 9;

using IrqRaiseFunc = void (*)(uint32_t line);

// Where raised lines go; null (nothing connected) drops them.
inline IrqRaiseFunc g_irq_port = nullptr;

inline void irq_line_raise(uint32_t line) {
    if (g_irq_port) g_irq_port(line);
}
