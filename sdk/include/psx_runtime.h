/* Kelvarin plugin SDK: the plugin interface. The runtime hands the plugin one
   record of entry points (PluginApi, version 1); every runtime name the
   recompiled code uses forwards through it, but for loads and stores to main
   RAM and the scratchpad, which the plugin answers from the arrays the record
   hands over. The plugin links no runtime symbol. Included by every generated
   file after psx_cpu_ops.h. */
#ifndef KELVARIN_PSX_RUNTIME_H
#define KELVARIN_PSX_RUNTIME_H

#include "psx_cpu_ops.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KELVARIN_PLUGIN_API_VERSION 1

/* The parts of the console's memory map the plugin answers itself (the
   runtime checks these against its own map when it includes this header). An
   address whose bits 23-28 are all clear is main RAM, 2 MiB mirrored in every
   segment; the scratchpad is 1 KiB at physical 0x1F800000. Both host arrays
   end in guard bytes: a misaligned halfword or word in the last bytes of an
   area lands there, never past the array. */
#define KELVARIN_RAM_SIZE 0x200000u
#define KELVARIN_RAM_SEGMENT_MASK 0x1F800000u
#define KELVARIN_SCRATCH_BASE 0x1F800000u
#define KELVARIN_SCRATCH_SIZE 0x400u
#define KELVARIN_PHYS_MASK 0x1FFFFFFFu
#define KELVARIN_AREA_GUARD 4u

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
    /* Past the interface's own fields, what the plugin's memory accessors need:
       main RAM and the scratchpad as host arrays (guard bytes included), and
       where stores to RAM land, which the runtime points at RAM or, while the
       status register isolates the cache, at nothing. */
    uint8_t* ram;
    uint8_t* scratch;
    uint8_t* const* ram_write;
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

/* Main RAM and the scratchpad are answered here, in host order (the console
   and the host are both little-endian); every other address goes through the
   record, so the devices, their timing and the unmapped-access log see exactly
   what they saw before. A RAM store finds no array while the cache is isolated
   and goes to the runtime, which drops it as its own path does. RAM is laid out
   as the likely case, and so is a loop step that does not end. */
#if __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "guest memory is kept in host order"
#endif

static inline int kelvarin_in_ram(uint32_t addr) { return (addr & KELVARIN_RAM_SEGMENT_MASK) == 0; }
static inline int kelvarin_in_scratch(uint32_t addr) {
    return (addr & KELVARIN_PHYS_MASK & ~(KELVARIN_SCRATCH_SIZE - 1u)) == KELVARIN_SCRATCH_BASE;
}
static inline uint32_t kelvarin_ram_offset(uint32_t addr) { return addr & (KELVARIN_RAM_SIZE - 1u); }
static inline uint32_t kelvarin_scratch_offset(uint32_t addr) { return addr & (KELVARIN_SCRATCH_SIZE - 1u); }

static inline uint8_t mem_read8(uint32_t addr) {
    if (__builtin_expect(kelvarin_in_ram(addr), 1)) return kelvarin_api.ram[kelvarin_ram_offset(addr)];
    if (kelvarin_in_scratch(addr)) return kelvarin_api.scratch[kelvarin_scratch_offset(addr)];
    return kelvarin_api.mem_read8(addr);
}

static inline uint16_t mem_read16(uint32_t addr) {
    uint16_t v;
    if (__builtin_expect(kelvarin_in_ram(addr), 1)) {
        __builtin_memcpy(&v, kelvarin_api.ram + kelvarin_ram_offset(addr), 2);
        return v;
    }
    if (kelvarin_in_scratch(addr)) {
        __builtin_memcpy(&v, kelvarin_api.scratch + kelvarin_scratch_offset(addr), 2);
        return v;
    }
    return kelvarin_api.mem_read16(addr);
}

static inline uint32_t mem_read32(uint32_t addr) {
    uint32_t v;
    if (__builtin_expect(kelvarin_in_ram(addr), 1)) {
        __builtin_memcpy(&v, kelvarin_api.ram + kelvarin_ram_offset(addr), 4);
        return v;
    }
    if (kelvarin_in_scratch(addr)) {
        __builtin_memcpy(&v, kelvarin_api.scratch + kelvarin_scratch_offset(addr), 4);
        return v;
    }
    return kelvarin_api.mem_read32(addr);
}

static inline void mem_write8(uint32_t addr, uint8_t value) {
    if (__builtin_expect(kelvarin_in_ram(addr), 1)) {
        uint8_t* ram = *kelvarin_api.ram_write;
        if (ram)
            ram[kelvarin_ram_offset(addr)] = value;
        else
            kelvarin_api.mem_write8(addr, value);
    } else if (kelvarin_in_scratch(addr)) {
        kelvarin_api.scratch[kelvarin_scratch_offset(addr)] = value;
    } else {
        kelvarin_api.mem_write8(addr, value);
    }
}

static inline void mem_write16(uint32_t addr, uint16_t value) {
    if (__builtin_expect(kelvarin_in_ram(addr), 1)) {
        uint8_t* ram = *kelvarin_api.ram_write;
        if (ram)
            __builtin_memcpy(ram + kelvarin_ram_offset(addr), &value, 2);
        else
            kelvarin_api.mem_write16(addr, value);
    } else if (kelvarin_in_scratch(addr)) {
        __builtin_memcpy(kelvarin_api.scratch + kelvarin_scratch_offset(addr), &value, 2);
    } else {
        kelvarin_api.mem_write16(addr, value);
    }
}

static inline void mem_write32(uint32_t addr, uint32_t value) {
    if (__builtin_expect(kelvarin_in_ram(addr), 1)) {
        uint8_t* ram = *kelvarin_api.ram_write;
        if (ram)
            __builtin_memcpy(ram + kelvarin_ram_offset(addr), &value, 4);
        else
            kelvarin_api.mem_write32(addr, value);
    } else if (kelvarin_in_scratch(addr)) {
        __builtin_memcpy(kelvarin_api.scratch + kelvarin_scratch_offset(addr), &value, 4);
    } else {
        kelvarin_api.mem_write32(addr, value);
    }
}

static inline uint32_t rt_mfc0(CPUContext* ctx, uint32_t reg) { return kelvarin_api.rt_mfc0(ctx, reg); }
static inline void rt_mtc0(CPUContext* ctx, uint32_t reg, uint32_t value) { kelvarin_api.rt_mtc0(ctx, reg, value); }
static inline void rt_rfe(CPUContext* ctx) { kelvarin_api.rt_rfe(ctx); }
static inline uint32_t rt_mfc2(CPUContext* ctx, uint32_t reg) { return kelvarin_api.rt_mfc2(ctx, reg); }
static inline uint32_t rt_cfc2(CPUContext* ctx, uint32_t reg) { return kelvarin_api.rt_cfc2(ctx, reg); }
static inline void rt_mtc2(CPUContext* ctx, uint32_t reg, uint32_t value) { kelvarin_api.rt_mtc2(ctx, reg, value); }
static inline void rt_ctc2(CPUContext* ctx, uint32_t reg, uint32_t value) { kelvarin_api.rt_ctc2(ctx, reg, value); }
static inline void rt_gte_command(CPUContext* ctx, uint32_t word) { kelvarin_api.rt_gte_command(ctx, word); }
static inline void rt_swc2(CPUContext* ctx, uint32_t reg, uint32_t address) { kelvarin_api.rt_swc2(ctx, reg, address); }
static inline void rt_call_indirect(CPUContext* ctx, uint32_t addr) { kelvarin_api.rt_call_indirect(ctx, addr); }
static inline void rt_jr_external(CPUContext* ctx, uint32_t addr) { kelvarin_api.rt_jr_external(ctx, addr); }
static inline void rt_syscall(CPUContext* ctx, uint32_t pc) { kelvarin_api.rt_syscall(ctx, pc); }
static inline void rt_break(CPUContext* ctx, uint32_t pc, uint32_t code) { kelvarin_api.rt_break(ctx, pc, code); }
static inline void rt_invalid(CPUContext* ctx, uint32_t pc, uint32_t word) { kelvarin_api.rt_invalid(ctx, pc, word); }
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
    uint32_t* cycles = kelvarin_api.loop_cycles;
    uint32_t c = *cycles + n;
    uint32_t step = *kelvarin_api.loop_step;
    if (__builtin_expect(c >= step, 0)) {
        *cycles = c - step;
        kelvarin_api.rt_safe_point();
    } else {
        *cycles = c;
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
