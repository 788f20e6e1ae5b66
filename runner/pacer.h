// Frame pacing: how long to sleep before the next frame. The caller holds the
// schedule (the next deadline, 0 before the first frame).
#pragma once

#include <cstdint>

// Returns the nanoseconds to sleep (0 = none) and moves *next to the following
// deadline. Up to four periods late, the schedule keeps its phase so the next
// frames catch up; later than that it restarts from now.
uint64_t pacer_wait_ns(uint64_t* next, uint64_t now, uint64_t period);
