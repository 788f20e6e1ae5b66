#include "runtime/bios.h"

#include <cstdio>
#include <cstdlib>

#include "common/mips_regs.h"
#include "gpu/gpu.h"
#include "runtime/events.h"
#include "runtime/log.h"
#include "runtime/sio.h"

namespace {

void put_byte(uint32_t c) { std::putchar(static_cast<int>(c & 0xFF)); }

// A0:13: the register save a game's hook later continues from.
void save_registers(const CPUContext* ctx) {
    const uint32_t b = ctx->r[kRegA0];
    using L = HookBufferLayout;
    mem_write32(b + L::kRa, ctx->r[kRegRa]);
    mem_write32(b + L::kSp, ctx->r[kRegSp]);
    mem_write32(b + L::kFp, ctx->r[kRegFp]);
    for (uint32_t i = 0; i < 8; ++i) mem_write32(b + L::kS0 + 4 * i, ctx->r[kRegS0 + i]);
    mem_write32(b + L::kGp, ctx->r[kRegGp]);
}

// Compares as unsigned bytes: "a" against "ab" gives 0 - 98 = -98.
int string_compare(uint32_t a, uint32_t b) {
    for (;; ++a, ++b) {
        const uint8_t x = mem_read8(a);
        const uint8_t y = mem_read8(b);
        if (x != y || x == 0) return int(x) - int(y);
    }
}

constexpr uint32_t kStdout = 1;
constexpr uint32_t kFailed = 0xFFFFFFFF;

int bios_b0_own(CPUContext* ctx, uint32_t fn) {
    uint32_t* r = ctx->r;
    switch (fn) {
    case 0x32:  // open
        // There are no BIOS files: a descriptor would let the game write a save
        // that reaches nowhere and hear that every byte was written.
        rt_log_once("BIOS function B0:%02X (open) has no files to open; answered -1", fn);
        r[kRegV0] = kFailed;
        return 1;
    case 0x35:  // write
        // Only standard output takes bytes; any other descriptor is no file.
        if (r[kRegA0] != kStdout) {
            r[kRegV0] = kFailed;
            return 1;
        }
        for (uint32_t i = 0; i < r[kRegA2]; ++i) put_byte(mem_read8(r[kRegA1] + i));
        r[kRegV0] = r[kRegA2];
        return 1;
    case 0x3D:  // putchar
        put_byte(r[kRegA0]);
        r[kRegV0] = r[kRegA0];
        return 1;
    case 0x3F:  // puts
        for (uint32_t a = r[kRegA0];; ++a) {
            const uint8_t c = mem_read8(a);
            if (!c) break;
            put_byte(c);
        }
        put_byte('\n');
        r[kRegV0] = 0;
        return 1;
    case 0x56: r[kRegV0] = 0x674; return 1;
    case 0x57: r[kRegV0] = 0x874; return 1;
    default: return 0;
    }
}

// The B0 and C0 services by number: each range belongs to one group.
using BiosGroup = int (*)(CPUContext* ctx, uint32_t fn);

struct BiosServices {
    uint32_t vector;  // 0xB0 or 0xC0
    uint32_t first, last;
    BiosGroup group;
};

constexpr BiosServices kServices[] = {
    {0xB0, 0x07, 0x0D, events_bios_b0},  // events
    {0xB0, 0x12, 0x16, sio_bios_b0},     // pads
    {0xB0, 0x17, 0x19, events_bios_b0},  // exception return and hook
    {0xB0, 0x32, 0x32, bios_b0_own},     // open
    {0xB0, 0x35, 0x35, bios_b0_own},     // write
    {0xB0, 0x3D, 0x3D, bios_b0_own},     // putchar
    {0xB0, 0x3F, 0x3F, bios_b0_own},     // puts
    {0xB0, 0x56, 0x57, bios_b0_own},     // the exception vectors' tables
    {0xB0, 0x5B, 0x5B, sio_bios_b0},     // ChangeClearPad
    {0xC0, 0x02, 0x03, events_bios_c0},  // interrupt chains
    {0xC0, 0x0A, 0x0A, events_bios_c0},  // ChangeClearRCnt
};

// One entry per function number of B0 (0) and C0 (1), made from the ranges.
struct ServiceIndex {
    BiosGroup group[2][256];
};

constexpr ServiceIndex make_index() {
    ServiceIndex x{};
    for (const BiosServices& s : kServices)
        for (uint32_t fn = s.first; fn <= s.last; ++fn) x.group[s.vector == 0xB0 ? 0 : 1][fn] = s.group;
    return x;
}

constexpr ServiceIndex kIndex = make_index();

}  // namespace

void bios_a0(CPUContext* ctx, uint32_t fn) {
    uint32_t* r = ctx->r;
    switch (fn) {
    case 0x00:  // open, as B0:32
        rt_log_once("BIOS function A0:%02X (open) has no files to open; answered -1", fn);
        r[kRegV0] = kFailed;
        return;
    case 0x13:  // setjmp
        save_registers(ctx);
        r[kRegV0] = 0;
        return;
    case 0x14:  // longjmp
        std::fflush(stdout);
        std::fprintf(stderr, "[kelvarin] longjmp to %08X is not supported\n", mem_read32(r[kRegA0]));
        std::abort();
    case 0x17:  // strcmp
        r[kRegV0] = static_cast<uint32_t>(string_compare(r[kRegA0], r[kRegA1]));
        return;
    case 0x19: {  // strcpy
        uint32_t d = r[kRegA0], s = r[kRegA1];
        for (;; ++d, ++s) {
            const uint8_t c = mem_read8(s);
            mem_write8(d, c);
            if (!c) break;
        }
        r[kRegV0] = r[kRegA0];
        return;
    }
    case 0x1B: {  // strlen
        uint32_t n = 0;
        while (mem_read8(r[kRegA0] + n)) ++n;
        r[kRegV0] = n;
        return;
    }
    case 0x28:  // bzero
        for (uint32_t i = 0; i < r[kRegA1]; ++i) mem_write8(r[kRegA0] + i, 0);
        r[kRegV0] = r[kRegA0];
        return;
    case 0x2A:  // memcpy, upward
        for (uint32_t i = 0; i < r[kRegA2]; ++i) mem_write8(r[kRegA0] + i, mem_read8(r[kRegA1] + i));
        r[kRegV0] = r[kRegA0];
        return;
    case 0x2B:  // memset
        for (uint32_t i = 0; i < r[kRegA2]; ++i) mem_write8(r[kRegA0] + i, static_cast<uint8_t>(r[kRegA1]));
        r[kRegV0] = r[kRegA0];
        return;
    case 0x3C:  // putchar
        put_byte(r[kRegA0]);
        r[kRegV0] = r[kRegA0];
        return;
    case 0x3F: {  // printf
        char out[kBiosPrintBuffer];
        const size_t n = rt_bios_format(ctx, out, sizeof out);
        std::fwrite(out, 1, n < sizeof out ? n : sizeof out - 1, stdout);
        r[kRegV0] = static_cast<uint32_t>(n);
        return;
    }
    case 0x48: gpu_gp1_write(r[kRegA0]); return;
    case 0x49: gpu_gp0_write(r[kRegA0]); return;
    case 0x72: r[kRegV0] = 0; return;
    default:
        if (!bios_libc_a0(ctx, fn)) {
            rt_log_once("BIOS function A0:%02X not implemented", fn);
            r[kRegV0] = 0;
        }
    }
}

void rt_bios_call(CPUContext* ctx, uint32_t vector) {
    const uint32_t fn = ctx->r[kRegT1] & 0xFF;
    rt_safe_point();
    if (vector == 0xA0) {
        bios_a0(ctx, fn);
        return;
    }
    const BiosGroup group = kIndex.group[vector == 0xB0 ? 0 : 1][fn];
    if (group && group(ctx, fn)) return;
    rt_log_once(vector == 0xB0 ? "BIOS function B0:%02X not implemented" : "BIOS function C0:%02X not implemented", fn);
    ctx->r[kRegV0] = 0;
}
