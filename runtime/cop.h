// The CPU instructions the recompiled code hands to the runtime: SYSCALL, BREAK,
// invalid words, and the COP0 moves and RFE.
#pragma once

#include <cstdint>

#include "runtime/cpu_context.h"

constexpr uint32_t kCop0Sr = 12;
constexpr uint32_t kSrIec = 1u << 0;    // current interrupt enable
constexpr uint32_t kSrIm2 = 1u << 10;   // interrupt mask bit of the controller's line

void rt_syscall(CPUContext* ctx, uint32_t pc);
void rt_break(CPUContext* ctx, uint32_t pc, uint32_t code);
[[noreturn]] void rt_invalid(CPUContext* ctx, uint32_t pc, uint32_t word);
uint32_t rt_mfc0(CPUContext* ctx, uint32_t reg);
void rt_mtc0(CPUContext* ctx, uint32_t reg, uint32_t value);
void rt_rfe(CPUContext* ctx);
