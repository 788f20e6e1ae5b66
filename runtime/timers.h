// The three root counters: registers at 0x1F801100 + 16 * n (+0 count, +4 mode,
// +8 target), counted from console time (counter 0 also from the GPU's dot
// clock), raising lines 4-6.
#pragma once

#include <cstdint>

constexpr uint32_t kTimerFirst = 0x1F801100;
constexpr uint32_t kTimerLast = 0x1F80112C;

void timers_reset();
// The GPU's dot clock, which counter 0 counts with clock source 1 or 3: the
// video clock over the divider of the display's width. Takes effect from now.
void timers_set_dot_clock(uint32_t video_hz, uint32_t divider);
// The step that just moved console time on: targets and overflows it passed.
void timers_update();
// addr is the word address of the register.
uint32_t timer_read(uint32_t addr);
void timer_write(uint32_t addr, uint32_t value);

// A counter's source as a fraction of the CPU clock: units = cycles * num / den.
struct TimerRate {
    uint64_t num;
    uint64_t den;
    bool operator==(const TimerRate& o) const { return num == o.num && den == o.den; }
};
constexpr TimerRate kTimerCpuRate{1, 1};

struct TimerCounter {
    uint32_t mode;
    uint32_t target;
    uint64_t base_cycles;
    uint32_t base_count;
    uint32_t reached;
    uint32_t fired;
    // No target or overflow can be passed before this cycle: the steps before it
    // have nothing to do. 0 after a register write, so the next step looks.
    uint64_t quiet_until;
};

// The counters' record; the console holds it.
struct TimersState {
    TimerCounter counters[3] = {};
    // The GPU's dot clock as the display mode last set it. The board gives it
    // before every step, so what it is until then is never counted with.
    TimerRate dot = kTimerCpuRate;
};
extern TimersState& g_timers;
