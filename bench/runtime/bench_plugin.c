/* Loops of guest loads and stores in the shape the recompiler emits them, each
   access a call through the plugin record. */
#include "psx_cpu_ops.h"
#include "psx_runtime.h"

const uint32_t recomp_entry_pc = 0x80010000u;

/* a0 base, a1 count: word loads over 16 KiB of RAM. */
void f_80010000(CPUContext* ctx) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < ctx->r[5]; ++i) sum += mem_read32(ctx->r[4] + ((i & 0xFFFu) << 2));
    ctx->r[2] = sum;
}

/* a0 base, a1 count: word stores. */
void f_80010100(CPUContext* ctx) {
    for (uint32_t i = 0; i < ctx->r[5]; ++i) mem_write32(ctx->r[4] + ((i & 0xFFFu) << 2), i);
}

/* a0 base, a1 count: a byte copy loop, one load and one store per byte, charged
   to the console clock as a recompiled loop is. */
void f_80010200(CPUContext* ctx) {
    for (uint32_t i = 0; i < ctx->r[5]; ++i) {
        uint32_t off = i & 0x3FFFu;
        mem_write8(ctx->r[4] + 0x10000u + off, mem_read8(ctx->r[4] + off));
        rt_loop_tick(4u);
    }
}

static const struct {
    uint32_t addr;
    RecompFunc fn;
} recomp_table[] = {
    {0x80010000u, f_80010000},
    {0x80010100u, f_80010100},
    {0x80010200u, f_80010200},
};

RecompFunc recomp_lookup(uint32_t addr) {
    for (size_t i = 0; i < sizeof(recomp_table) / sizeof(recomp_table[0]); ++i)
        if (recomp_table[i].addr == addr) return recomp_table[i].fn;
    return 0;
}
