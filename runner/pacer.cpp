/*
 * Turns a deadline held by the caller into a sleep time, absorbing short delays without shifting
 * the frame phase.
 */
#include "runner/pacer.h"

#include <limits>

uint64_t pacer_wait_ns(uint64_t* next, uint64_t now, uint64_t period) {
    if (*next != 0 && *next >= now) {
        uint64_t wait = *next - now;
        *next += period;
        return wait;
    }
    if (*next != 0) {
        uint64_t late = now - *next;
        // The first test keeps 4 * period from wrapping.
        bool catch_up = period > std::numeric_limits<uint64_t>::max() / 4 || late <= 4 * period;
        if (catch_up) {
            *next += period;
            return 0;
        }
    }
    *next = now + period;
    return 0;
}
