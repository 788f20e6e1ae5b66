// Geometry coprocessor register file and the COP2 glue of the plugin table. The
// commands themselves are in gte_ops.cpp.
#include "runtime/gte.h"

#include "runtime/gte_regs.h"

namespace {

uint32_t sign_extend16(uint32_t v) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v & 0xFFFF)));
}

// Each component is IR / 128 limited to 0-31, so an IR of 0x0800 gives 16 and a negative one gives
// 0.
uint32_t orgb(const GteState* s) {
    uint32_t out = 0;
    for (uint32_t i = 0; i < 3; i++) {
        int32_t c = static_cast<int16_t>(s->data[kGteIr1 + i] & 0xFFFF) >> 7;
        if (c < 0) c = 0;
        if (c > 0x1F) c = 0x1F;
        out |= static_cast<uint32_t>(c) << (5 * i);
    }
    return out;
}

// Negative values are inverted so that the run of sign bits becomes leading zeros: 0xFFF00000
// turns into 0x000FFFFF and gives 12. Zero and all ones are answered apart, since __builtin_clz is
// undefined for 0.
uint32_t leading_sign_bits(uint32_t v) {
    uint32_t x = v ^ (v & 0x80000000u ? 0xFFFFFFFFu : 0u);
    return x == 0 ? 32u : static_cast<uint32_t>(__builtin_clz(x));
}

}  // namespace

uint32_t gte_read_data(const GteState* s, uint32_t reg) {
    reg &= 31;
    switch (reg) {
    // The 16-bit registers are widened here, on the read; the stored word keeps whatever was
    // written.
    case kGteVz0:
    case kGteVz1:
    case kGteVz2:
    case kGteIr0:
    case kGteIr1:
    case kGteIr2:
    case kGteIr3: return sign_extend16(s->data[reg]);
    case kGteOtz:
    case kGteSz0:
    case kGteSz0 + 1:
    case kGteSz0 + 2:
    case kGteSz3: return s->data[reg] & 0xFFFF;
    case kGteSxyp: return s->data[kGteSxy2];
    case kGteIrgb:
    case kGteOrgb: return orgb(s);
    case kGteLzcr: return leading_sign_bits(s->data[kGteLzcs]);
    default: return s->data[reg];
    }
}

void gte_write_data(GteState* s, uint32_t reg, uint32_t value) {
    reg &= 31;
    switch (reg) {
    case kGteSxy0:
    case kGteSxy1:
    case kGteSxy2:
        s->data[reg] = value;
        // The precise position belonged to the old vertex, so it is dropped with it.
        s->precise_valid[reg - kGteSxy0] = 0;
        return;
    case kGteSxyp:
        s->data[kGteSxy0] = s->data[kGteSxy1];
        s->data[kGteSxy1] = s->data[kGteSxy2];
        s->data[kGteSxy2] = value;
        // The precise FIFO has to shift with SXY0-SXY2 to stay paired with it; the new vertex has
        // no sub-pixel position, so an invalid entry goes in.
        gte_precise_push(s, 0, 0, 0);
        return;
    case kGteIrgb:
        s->data[kGteIrgb] = value;
        // 0x80 undoes the division in orgb: 31 becomes 0xF80 and reads back as 31.
        s->data[kGteIr1] = (value & 0x1F) * 0x80;
        s->data[kGteIr2] = ((value >> 5) & 0x1F) * 0x80;
        s->data[kGteIr3] = ((value >> 10) & 0x1F) * 0x80;
        return;
    case kGteOrgb:
    case kGteLzcr: return;
    default: s->data[reg] = value; return;
    }
}

uint32_t gte_read_ctrl(const GteState* s, uint32_t reg) {
    reg &= 31;
    switch (reg) {
    case 4:   // RT33
    case 12:  // L33
    case 20:  // LB3
    case 26:  // H: the divide takes it unsigned, the read sign-extends anyway
    case 27:  // DQA
    case 29:  // ZSF3
    case 30:  // ZSF4
        return sign_extend16(s->ctrl[reg]);
    default: return s->ctrl[reg];
    }
}

void gte_write_ctrl(GteState* s, uint32_t reg, uint32_t value) {
    reg &= 31;
    if (reg == kGteFlag) {
        // The summary bit cannot be written directly in effect: it follows from the error bits
        // that survive the mask, as it does after a command.
        value &= kGteFlagWritable;
        if (value & kGteFlagErrorMask) value |= kGteFlagSummary;
    }
    s->ctrl[reg] = value;
}

int gte_precise_sxy(const GteState* s, int k, int32_t* x, int32_t* y) {
    // When the answer is 0, x and y are left untouched, so the caller must check it before using
    // them.
    if (k < 0 || k > 2 || !s->precise_valid[k]) return 0;
    *x = s->precise_x[k];
    *y = s->precise_y[k];
    return 1;
}

// Shifts only the precise entries; the caller shifts the SXY registers itself. Entry 2 is the
// newest, and x and y are in 1/16 pixel.
void gte_precise_push(GteState* s, int valid, int32_t x, int32_t y) {
    for (int k = 0; k < 2; k++) {
        s->precise_x[k] = s->precise_x[k + 1];
        s->precise_y[k] = s->precise_y[k + 1];
        s->precise_valid[k] = s->precise_valid[k + 1];
    }
    s->precise_x[2] = x;
    s->precise_y[2] = y;
    s->precise_valid[2] = valid ? 1 : 0;
}

uint32_t rt_mfc2(CPUContext* ctx, uint32_t reg) { return gte_read_data(&ctx->gte, reg); }

uint32_t rt_cfc2(CPUContext* ctx, uint32_t reg) { return gte_read_ctrl(&ctx->gte, reg); }

void rt_mtc2(CPUContext* ctx, uint32_t reg, uint32_t value) { gte_write_data(&ctx->gte, reg, value); }

void rt_ctc2(CPUContext* ctx, uint32_t reg, uint32_t value) { gte_write_ctrl(&ctx->gte, reg, value); }

void rt_gte_command(CPUContext* ctx, uint32_t word) { gte_command(&ctx->gte, word); }
