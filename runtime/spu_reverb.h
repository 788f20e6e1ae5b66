// The sound processor's reverb: a work area at the top of sound RAM, from the
// base register up, that the reflections, combs and all-pass stages read and
// (when SPUCNT allows) write, one step every second frame.
#pragma once

#include <cstdint>

#include "runtime/spu_state.h"

// One step with this frame's reverb input; the output goes to the record's
// rev_l and rev_r, and the work address moves on.
void spu_reverb_step(int32_t in_l, int32_t in_r);
