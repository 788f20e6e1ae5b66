#include "runtime/bios.h"

#include <cstdio>

#include "runtime/log.h"
#include "runtime/timing.h"

namespace {

void bios_a0(CPUContext* ctx, uint32_t fn) {
    switch (fn) {
    case 0x3C:  // putchar
        std::putchar(static_cast<int>(ctx->r[4] & 0xFF));
        ctx->r[2] = ctx->r[4];
        return;
    default:
        rt_log_once("BIOS function A0:%02X not implemented", fn);
        ctx->r[2] = 0;
    }
}

void bios_b0(CPUContext* ctx, uint32_t fn) {
    switch (fn) {
    case 0x3D:  // putchar
        std::putchar(static_cast<int>(ctx->r[4] & 0xFF));
        ctx->r[2] = ctx->r[4];
        return;
    default:
        rt_log_once("BIOS function B0:%02X not implemented", fn);
        ctx->r[2] = 0;
    }
}

}  // namespace

void rt_bios_call(CPUContext* ctx, uint32_t vector) {
    const uint32_t fn = ctx->r[9] & 0xFF;
    rt_safe_point();
    if (vector == 0xA0) {
        bios_a0(ctx, fn);
    } else if (vector == 0xB0) {
        bios_b0(ctx, fn);
    } else {
        rt_log_once("BIOS function C0:%02X not implemented", fn);
        ctx->r[2] = 0;
    }
}
