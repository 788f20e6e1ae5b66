// The boundary between the player and the game plugin: the record of runtime
// entry points handed to the plugin, the record it answers with, and the loader.
// The SDK's psx_runtime.h declares the same two records for the plugin side.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/cpu_context.h"

constexpr int32_t kPluginApiVersion = 1;

struct PluginApi {
    int32_t version;
    uint32_t* loop_cycles;
    uint32_t* loop_step;
    uint32_t* cpu_speed;
    uint8_t (*mem_read8)(uint32_t addr);
    uint16_t (*mem_read16)(uint32_t addr);
    uint32_t (*mem_read32)(uint32_t addr);
    uint32_t (*rt_mfc0)(CPUContext* ctx, uint32_t reg);
    uint32_t (*rt_mfc2)(CPUContext* ctx, uint32_t reg);
    uint32_t (*rt_cfc2)(CPUContext* ctx, uint32_t reg);
    void (*mem_write8)(uint32_t addr, uint8_t value);
    void (*mem_write16)(uint32_t addr, uint16_t value);
    void (*mem_write32)(uint32_t addr, uint32_t value);
    void (*rt_call_indirect)(CPUContext* ctx, uint32_t addr);
    void (*rt_jr_external)(CPUContext* ctx, uint32_t addr);
    void (*rt_syscall)(CPUContext* ctx, uint32_t pc);
    void (*rt_break)(CPUContext* ctx, uint32_t pc, uint32_t code);
    void (*rt_invalid)(CPUContext* ctx, uint32_t pc, uint32_t word);
    void (*rt_mtc0)(CPUContext* ctx, uint32_t reg, uint32_t value);
    void (*rt_rfe)(CPUContext* ctx);
    void (*rt_mtc2)(CPUContext* ctx, uint32_t reg, uint32_t value);
    void (*rt_ctc2)(CPUContext* ctx, uint32_t reg, uint32_t value);
    void (*rt_gte_command)(CPUContext* ctx, uint32_t word);
    void (*rt_swc2)(CPUContext* ctx, uint32_t reg, uint32_t address);
    void (*rt_safe_point)(void);
    void (*rt_log_once)(const char* fmt, uint32_t value);
};

struct GamePlugin {
    uint32_t entry_pc;
    RecompFunc (*lookup)(uint32_t addr);
};

// Loads the plugin at path and exchanges the records; 0 on success, 1 with a
// message in err (at most errsize bytes with its terminator). The library is
// never closed.
int plugin_load(const char* path, char* err, size_t errsize);
// The plugin's entry address; 0 before a successful load.
uint32_t plugin_entry_pc();
// The plugin's function at addr; null for an unknown address or no plugin.
RecompFunc recomp_lookup(uint32_t addr);
