// The CPU state every recompiled function works on. The SDK header declares the
// same layout independently for the plugin: keep the two in step.
#pragma once

#include <cstddef>
#include <cstdint>

struct GteState {
    uint32_t data[32];
    uint32_t ctrl[32];
    int32_t precise_x[3];  // 1/16 pixel, screen offset included
    int32_t precise_y[3];
    uint8_t precise_valid[3];
};

struct CPUContext {
    uint32_t r[32];
    uint32_t hi;
    uint32_t lo;
    uint32_t pc;
    uint32_t cop0[32];
    GteState gte;
};

static_assert(sizeof(CPUContext) == 552, "CPUContext layout is shared with the plugin SDK");
static_assert(offsetof(CPUContext, gte) == 268);

typedef void (*RecompFunc)(CPUContext*);
