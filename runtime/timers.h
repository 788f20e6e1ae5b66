// The three root counters: registers at 0x1F801100 + 16 * n (+0 count, +4 mode,
// +8 target), counted from console time, raising lines 4-6 and firing their BIOS
// events.
#pragma once

#include <cstdint>

constexpr uint32_t kTimerFirst = 0x1F801100;
constexpr uint32_t kTimerLast = 0x1F80112C;

void timers_reset();
// The step that just moved console time on: targets and overflows it passed.
void timers_update();
// addr is the word address of the register.
uint32_t timer_read(uint32_t addr);
void timer_write(uint32_t addr, uint32_t value);
