// The CPU instructions the recompiled code hands to the runtime: SYSCALL, BREAK,
// invalid words, and the COP0 moves and RFE.
#include <cstdio>
#include <cstdlib>

#include "common/mips_regs.h"
#include "runtime/log.h"
#include "runtime/ram.h"

void rt_syscall(CPUContext* ctx, uint32_t pc) {
    (void)pc;
    uint32_t& sr = ctx->cop0[kCop0Sr];
    const uint32_t a0 = ctx->r[kRegA0];
    if (a0 == 1) {  // EnterCriticalSection
        ctx->r[kRegV0] = (sr & (kSrIec | kSrIm2)) == (kSrIec | kSrIm2) ? 1 : 0;
        sr &= ~(kSrIec | kSrIm2);
    } else if (a0 == 2) {  // ExitCriticalSection
        sr |= kSrIec | kSrIm2;
    } else {
        rt_log_once("unhandled syscall, a0 = %u", a0);
    }
}

void rt_break(CPUContext* ctx, uint32_t pc, uint32_t code) {
    (void)ctx;
    (void)code;
    rt_log_once("break instruction reached at %08X", pc);
}

void rt_invalid(CPUContext* ctx, uint32_t pc, uint32_t word) {
    (void)ctx;
    std::fflush(stdout);  // keep the game's last output
    std::fprintf(stderr, "[kelvarin] invalid instruction %08X at %08X\n", word, pc);
    std::abort();
}

uint32_t rt_mfc0(CPUContext* ctx, uint32_t reg) { return ctx->cop0[reg & 31]; }

void rt_mtc0(CPUContext* ctx, uint32_t reg, uint32_t value) {
    ctx->cop0[reg & 31] = value;
    if ((reg & 31) == kCop0Sr) ram_follow_status(value);
}

void rt_rfe(CPUContext* ctx) {
    uint32_t& sr = ctx->cop0[kCop0Sr];
    sr = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
}
