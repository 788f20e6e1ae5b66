#include "runtime/timing.h"

#include <csetjmp>
#include <cstring>

#include "common/mips_regs.h"
#include "runtime/board.h"
#include "runtime/events.h"
#include "runtime/irq.h"
#include "runtime/ram.h"

void (*rt_frame_hook)(void) = nullptr;

namespace {

constexpr uint32_t kHandlerStack = 0x8000FF00;

void advance() {
    board_step();
    while (clock_take_vblank()) {
        irq_line_raise(kIrqVblank);
        board_vblank();
        if (rt_frame_hook) rt_frame_hook();
    }
}

void call_handler(uint32_t addr) {
    CPUContext* ctx = g_delivery.ctx;
    ctx->r[kRegSp] = kHandlerStack;
    ctx->r[kRegRa] = 0;
    rt_call_indirect(ctx, addr);
}

// The game's hook continues where its register save recorded, as if that save
// had returned 1. ReturnFromException comes back here by a non-local jump over
// game and runtime frames, none of which owns anything.
void run_hook() {
    CPUContext* ctx = g_delivery.ctx;
    const uint32_t b = events_hook_buf();
    using L = HookBufferLayout;
    ctx->r[kRegSp] = mem_read32(b + L::kSp);
    ctx->r[kRegFp] = mem_read32(b + L::kFp);
    for (uint32_t i = 0; i < 8; ++i) ctx->r[kRegS0 + i] = mem_read32(b + L::kS0 + 4 * i);
    ctx->r[kRegGp] = mem_read32(b + L::kGp);
    events_set_in_hook(true);
    ctx->r[kRegRa] = 0;
    ctx->r[kRegV0] = 1;
    if (setjmp(events_hook_exit()) == 0) rt_call_indirect(ctx, mem_read32(b + L::kRa));
    events_set_in_hook(false);
}

void walk_chains() {
    const uint32_t* chains = events_chains();
    for (int p = 0; p < kChains; ++p) {
        uint32_t node = chains[p];
        for (int visited = 0; node != 0 && visited < kChainNodeLimit; ++visited) {
            const uint32_t next = mem_read32(node);
            const uint32_t handler = mem_read32(node + 4);
            const uint32_t verifier = mem_read32(node + 8);
            if (verifier) {
                call_handler(verifier);
                if (g_delivery.ctx->r[kRegV0] != 0 && handler) call_handler(handler);
            }
            node = next;
        }
    }
}

void deliver() {
    CPUContext* ctx = g_delivery.ctx;
    if (!ctx || g_delivery.in_irq) return;
    const uint32_t sr = ctx->cop0[kCop0Sr];
    if ((sr & (kSrIec | kSrIm2)) != (kSrIec | kSrIm2)) return;
    const uint32_t lines = irq_pending();
    const bool callbacks = events_callbacks_pending();
    if (lines == 0 && !callbacks) return;

    g_delivery.in_irq = true;
    irq_mark_raises();
    CPUContext saved;
    std::memcpy(&saved, ctx, sizeof saved);
    if (lines) walk_chains();
    // Also the callbacks the chains' handlers made pending just now.
    EventSlot* slots = events_slots();
    for (int i = 0; i < kEventSlots; ++i) {
        if (slots[i].callback_pending) {
            slots[i].callback_pending = 0;
            call_handler(slots[i].handler);
        }
    }
    if (lines && events_hook_buf()) run_hook();
    // Only the lines served here: a line raised again while its handlers ran
    // stays pending for the next delivery, as does any other line.
    irq_write(kIStat, ~(lines & ~irq_raised_since_mark()));
    g_delivery.in_irq = false;
    std::memcpy(ctx, &saved, sizeof saved);
    ram_follow_status(ctx->cop0[kCop0Sr]);  // a handler may have isolated the cache
}

}  // namespace

void rt_safe_point() {
    advance();
    deliver();
}

void rt_set_context(CPUContext* ctx) {
    g_delivery.ctx = ctx;
    if (ctx) ram_follow_status(ctx->cop0[kCop0Sr]);
}

void timing_reset() { g_delivery.in_irq = false; }
