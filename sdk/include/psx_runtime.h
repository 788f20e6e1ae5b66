/* Kelvarin plugin SDK: the plugin interface. The runtime hands the plugin one
   record of entry points (PluginApi, version 1); every runtime name the
   recompiled code uses forwards through it, so the plugin links no runtime
   symbol. Included by every generated file after psx_cpu_ops.h. */
#ifndef KELVARIN_PSX_RUNTIME_H
#define KELVARIN_PSX_RUNTIME_H

#include "psx_cpu_ops.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KELVARIN_PLUGIN_API_VERSION 1

typedef struct PluginApi {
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
} PluginApi;

typedef struct GamePlugin {
    uint32_t entry_pc;
    RecompFunc (*lookup)(uint32_t addr);
} GamePlugin;

#if defined(KELVARIN_PLUGIN) && KELVARIN_PLUGIN

/* The generated tree's entry address and lookup (recomp_funcs.c). */
extern const uint32_t recomp_entry_pc;
RecompFunc recomp_lookup(uint32_t addr);

/* The stub's copy of the runtime's record. */
extern PluginApi kelvarin_api;

static inline uint8_t mem_read8(uint32_t addr) { return kelvarin_api.mem_read8(addr); }
static inline uint16_t mem_read16(uint32_t addr) { return kelvarin_api.mem_read16(addr); }
static inline uint32_t mem_read32(uint32_t addr) { return kelvarin_api.mem_read32(addr); }
static inline void mem_write8(uint32_t addr, uint8_t value) { kelvarin_api.mem_write8(addr, value); }
static inline void mem_write16(uint32_t addr, uint16_t value) { kelvarin_api.mem_write16(addr, value); }
static inline void mem_write32(uint32_t addr, uint32_t value) { kelvarin_api.mem_write32(addr, value); }
static inline uint32_t rt_mfc0(CPUContext* ctx, uint32_t reg) { return kelvarin_api.rt_mfc0(ctx, reg); }
static inline void rt_mtc0(CPUContext* ctx, uint32_t reg, uint32_t value) { kelvarin_api.rt_mtc0(ctx, reg, value); }
static inline void rt_rfe(CPUContext* ctx) { kelvarin_api.rt_rfe(ctx); }
static inline uint32_t rt_mfc2(CPUContext* ctx, uint32_t reg) { return kelvarin_api.rt_mfc2(ctx, reg); }
static inline uint32_t rt_cfc2(CPUContext* ctx, uint32_t reg) { return kelvarin_api.rt_cfc2(ctx, reg); }
static inline void rt_mtc2(CPUContext* ctx, uint32_t reg, uint32_t value) { kelvarin_api.rt_mtc2(ctx, reg, value); }
static inline void rt_ctc2(CPUContext* ctx, uint32_t reg, uint32_t value) { kelvarin_api.rt_ctc2(ctx, reg, value); }
static inline void rt_gte_command(CPUContext* ctx, uint32_t word) { kelvarin_api.rt_gte_command(ctx, word); }
static inline void rt_swc2(CPUContext* ctx, uint32_t reg, uint32_t address) {
    kelvarin_api.rt_swc2(ctx, reg, address);
}
static inline void rt_call_indirect(CPUContext* ctx, uint32_t addr) { kelvarin_api.rt_call_indirect(ctx, addr); }
static inline void rt_jr_external(CPUContext* ctx, uint32_t addr) { kelvarin_api.rt_jr_external(ctx, addr); }
static inline void rt_syscall(CPUContext* ctx, uint32_t pc) { kelvarin_api.rt_syscall(ctx, pc); }
static inline void rt_break(CPUContext* ctx, uint32_t pc, uint32_t code) { kelvarin_api.rt_break(ctx, pc, code); }
static inline void rt_invalid(CPUContext* ctx, uint32_t pc, uint32_t word) {
    kelvarin_api.rt_invalid(ctx, pc, word);
}
static inline void rt_log_once(const char* fmt, uint32_t value) { kelvarin_api.rt_log_once(fmt, value); }
static inline void rt_safe_point(void) { kelvarin_api.rt_safe_point(); }

/* Unaligned word loads and stores (MIPS I, little-endian). The stores write
   only the bytes the instruction covers, so no register is read as a side
   effect of a store. */
static inline uint32_t rt_lwl(uint32_t reg, uint32_t addr) {
    uint32_t shift = (addr & 3u) * 8u;
    uint32_t word = mem_read32(addr & ~3u);
    return (reg & (0x00FFFFFFu >> shift)) | (word << (24u - shift));
}

static inline uint32_t rt_lwr(uint32_t reg, uint32_t addr) {
    uint32_t shift = (addr & 3u) * 8u;
    uint32_t word = mem_read32(addr & ~3u);
    return (reg & ~(0xFFFFFFFFu >> shift)) | (word >> shift);
}

static inline void rt_swl(uint32_t reg, uint32_t addr) {
    uint32_t a = addr & ~3u;
    switch (addr & 3u) {
    case 0: mem_write8(a, (uint8_t)(reg >> 24)); break;
    case 1: mem_write16(a, (uint16_t)(reg >> 16)); break;
    case 2:
        mem_write16(a, (uint16_t)(reg >> 8));
        mem_write8(a + 2u, (uint8_t)(reg >> 24));
        break;
    default: mem_write32(a, reg); break;
    }
}

static inline void rt_swr(uint32_t reg, uint32_t addr) {
    uint32_t a = addr & ~3u;
    switch (addr & 3u) {
    case 0: mem_write32(a, reg); break;
    case 1:
        mem_write8(a + 1u, (uint8_t)reg);
        mem_write16(a + 2u, (uint16_t)(reg >> 8));
        break;
    case 2: mem_write16(a + 2u, (uint16_t)reg); break;
    default: mem_write8(a + 3u, (uint8_t)reg); break;
    }
}

/* Console time for loops: the code runs natively and counts nothing itself, so
   every taken backward branch charges its instruction count, and each full
   loop step (2000 cycles times the speed factor) lets the console advance one
   safe point. A wait loop (no stores but to the stack) is charged the same. */
static inline void rt_loop_tick(uint32_t n) {
    uint32_t c = *kelvarin_api.loop_cycles + n;
    uint32_t step = *kelvarin_api.loop_step;
    if (c >= step) {
        *kelvarin_api.loop_cycles = c - step;
        kelvarin_api.rt_safe_point();
    } else {
        *kelvarin_api.loop_cycles = c;
    }
}

static inline void rt_wait_tick(uint32_t n) { rt_loop_tick(n); }

#else

/* Outside a plugin: the runtime's own entry points, which it hands over in
   PluginApi. The runtime defines them against these declarations, so the
   record and its functions cannot drift apart. */
uint8_t mem_read8(uint32_t addr);
uint16_t mem_read16(uint32_t addr);
uint32_t mem_read32(uint32_t addr);
void mem_write8(uint32_t addr, uint8_t value);
void mem_write16(uint32_t addr, uint16_t value);
void mem_write32(uint32_t addr, uint32_t value);
uint32_t rt_mfc0(CPUContext* ctx, uint32_t reg);
void rt_mtc0(CPUContext* ctx, uint32_t reg, uint32_t value);
void rt_rfe(CPUContext* ctx);
uint32_t rt_mfc2(CPUContext* ctx, uint32_t reg);
uint32_t rt_cfc2(CPUContext* ctx, uint32_t reg);
void rt_mtc2(CPUContext* ctx, uint32_t reg, uint32_t value);
void rt_ctc2(CPUContext* ctx, uint32_t reg, uint32_t value);
void rt_gte_command(CPUContext* ctx, uint32_t word);
void rt_swc2(CPUContext* ctx, uint32_t reg, uint32_t address);
void rt_call_indirect(CPUContext* ctx, uint32_t addr);
void rt_jr_external(CPUContext* ctx, uint32_t addr);
void rt_syscall(CPUContext* ctx, uint32_t pc);
void rt_break(CPUContext* ctx, uint32_t pc, uint32_t code);
void rt_invalid(CPUContext* ctx, uint32_t pc, uint32_t word) __attribute__((noreturn));
void rt_safe_point(void);
void rt_log_once(const char* fmt, uint32_t value);

#endif

#ifdef __cplusplus
}
#endif

#endif
