// The boundary between the player and the game plugin: the loader. The records
// exchanged (PluginApi, GamePlugin) and the CPU state are the SDK's own
// declarations, which the runtime includes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/ram.h"
#include "sdk/include/psx_runtime.h"

static_assert(sizeof(CPUContext) == 552, "the generated code addresses CPUContext by these offsets");
static_assert(offsetof(CPUContext, gte) == 268);
// The SDK ships apart and includes nothing of ours: its copy of the memory map
// the plugin answers itself must be this one.
static_assert(KELVARIN_RAM_SIZE == kRamSize && KELVARIN_RAM_SEGMENT_MASK == kRamSegmentMask &&
              KELVARIN_PHYS_MASK == kPhysMask);
static_assert(KELVARIN_SCRATCH_BASE == kScratchBase && KELVARIN_SCRATCH_SIZE == kScratchSize &&
              KELVARIN_AREA_GUARD == kAreaGuard);

constexpr int32_t kPluginApiVersion = KELVARIN_PLUGIN_API_VERSION;

// Loads the plugin at path and exchanges the records; 0 on success, 1 (not
// the runtime's -1: the launcher's and the runner's code has it so) with a
// message in err (at most errsize bytes with its terminator). The library is
// never closed.
int plugin_load(const char* path, char* err, size_t errsize);
// The plugin's entry address; 0 before a successful load.
uint32_t plugin_entry_pc();
// The plugin's function at addr; null for an unknown address or no plugin.
RecompFunc recomp_lookup(uint32_t addr);
