// The test programs' boot of a loaded game plugin without a window: RAM reset,
// the executable copied in, the context installed, the speed set, and the
// recompiled entry looked up, as the game runner does before its first call.
#pragma once

#include <cstdint>
#include <vector>

#include "sdk/include/psx_cpu_ops.h"
#include "runtime/memory.h"
#include "runtime/plugin.h"
#include "runtime/timing.h"

enum class BootResult { ok, bad_exe, no_entry };

inline BootResult headless_boot(const std::vector<uint8_t>& exe, CPUContext& ctx, int speed, RecompFunc& entry) {
    mem_reset();
    if (exe.empty() || mem_load_exe(exe.data(), exe.size(), &ctx) != 0) return BootResult::bad_exe;
    rt_set_context(&ctx);
    rt_set_cpu_speed(speed);
    entry = recomp_lookup(ctx.pc);
    return entry ? BootResult::ok : BootResult::no_entry;
}
