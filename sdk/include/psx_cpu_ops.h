/* Kelvarin plugin SDK: the CPU state and the CPU operations the recompiled code
   does in C. Included first by every generated file. */
#ifndef KELVARIN_PSX_CPU_OPS_H
#define KELVARIN_PSX_CPU_OPS_H

#include <stddef.h>
#include <stdint.h>

#if defined(KELVARIN_PLUGIN) && KELVARIN_PLUGIN
/* Nothing of the plugin is visible from outside but kelvarin_plugin_init, which
   the stub marks itself: the plugin's recomp_lookup and the player's can never
   bind to each other. Deliberately not popped: it covers the generated code. */
#pragma GCC visibility push(hidden)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The one declaration of the CPU state: the runtime includes this header too. */
typedef struct GteState {
    uint32_t data[32];
    uint32_t ctrl[32];
    int32_t precise_x[3];
    int32_t precise_y[3];
    uint8_t precise_valid[3];
} GteState;

typedef struct CPUContext {
    uint32_t r[32];
    uint32_t hi;
    uint32_t lo;
    uint32_t pc;
    uint32_t cop0[32];
    GteState gte;
} CPUContext;

typedef void (*RecompFunc)(CPUContext* ctx);

/* Multiply and divide as the R3000A does them; a division never traps. */
static inline void rt_mult(CPUContext* ctx, uint32_t a, uint32_t b) {
    uint64_t p = (uint64_t)((int64_t)(int32_t)a * (int64_t)(int32_t)b);
    ctx->lo = (uint32_t)p;
    ctx->hi = (uint32_t)(p >> 32);
}

static inline void rt_multu(CPUContext* ctx, uint32_t a, uint32_t b) {
    uint64_t p = (uint64_t)a * (uint64_t)b;
    ctx->lo = (uint32_t)p;
    ctx->hi = (uint32_t)(p >> 32);
}

static inline void rt_div(CPUContext* ctx, uint32_t a, uint32_t b) {
    int32_t n = (int32_t)a;
    int32_t d = (int32_t)b;
    if (d == 0) {
        /* The hardware's answer: quotient -1 (or 1 for a negative dividend). */
        ctx->lo = n >= 0 ? 0xFFFFFFFFu : 1u;
        ctx->hi = a;
    } else if (a == 0x80000000u && d == -1) {
        ctx->lo = 0x80000000u;
        ctx->hi = 0;
    } else {
        ctx->lo = (uint32_t)(n / d);
        ctx->hi = (uint32_t)(n % d);
    }
}

static inline void rt_divu(CPUContext* ctx, uint32_t a, uint32_t b) {
    if (b == 0) {
        ctx->lo = 0xFFFFFFFFu;
        ctx->hi = a;
    } else {
        ctx->lo = a / b;
        ctx->hi = a % b;
    }
}

#ifdef __cplusplus
}
#endif

#endif
