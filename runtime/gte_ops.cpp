// The geometry coprocessor's commands: fixed-point arithmetic with the console's
// 44-bit accumulators, saturation and FLAG bits, plus the sub-pixel position kept
// beside every projected vertex.
//
// Shifts of values that may be negative are written as multiplications (left) or
// as arithmetic right shifts of 64-bit values, so nothing here is undefined.
// The IR saturations see the full result of their step; the MAC registers keep
// its low 32 bits, and later steps that read a MAC register see those.
#include <cmath>

#include "runtime/gte.h"
#include "runtime/gte_regs.h"

namespace {

int s_widescreen = 0;

// Filled on the first divide. The index runs from 0 to 256 inclusive, as a normalised divisor of
// 0xFFFF gives (0xFFFF - 0x7FC0) >> 7 = 256, hence 257 entries.
uint8_t s_unr_table[257];
bool s_unr_ready = false;

// FLAG bits; index 0-2 is component 1-3.
constexpr uint32_t kFlagMacPositive[3] = {1u << 30, 1u << 29, 1u << 28};
constexpr uint32_t kFlagMacNegative[3] = {1u << 27, 1u << 26, 1u << 25};
constexpr uint32_t kFlagIr[3] = {1u << 24, 1u << 23, 1u << 22};
constexpr uint32_t kFlagColour[3] = {1u << 21, 1u << 20, 1u << 19};
constexpr uint32_t kFlagSz3Otz = 1u << 18;
constexpr uint32_t kFlagDivide = 1u << 17;
constexpr uint32_t kFlagMac0Positive = 1u << 16;
constexpr uint32_t kFlagMac0Negative = 1u << 15;
constexpr uint32_t kFlagSx2 = 1u << 14;
constexpr uint32_t kFlagSy2 = 1u << 13;
constexpr uint32_t kFlagIr0 = 1u << 12;

constexpr int64_t kMacMax = (int64_t{1} << 43) - 1;
constexpr int64_t kMacMin = -(int64_t{1} << 43);
constexpr int64_t kS32Max = 0x7FFFFFFF;
constexpr int64_t kS32Min = -0x80000000ll;

// Command word fields.
constexpr uint32_t kSfBit = 1u << 19;
constexpr uint32_t kLmBit = 1u << 10;
uint32_t field_mx(uint32_t w) { return (w >> 17) & 3; }
uint32_t field_v(uint32_t w) { return (w >> 15) & 3; }
uint32_t field_cv(uint32_t w) { return (w >> 13) & 3; }

enum Command : uint32_t {
    kRtps = 0x01,
    kNclip = 0x06,
    kOp = 0x0C,
    kDpcs = 0x10,
    kIntpl = 0x11,
    kMvmva = 0x12,
    kNcds = 0x13,
    kCdp = 0x14,
    kNcdt = 0x16,
    kNccs = 0x1B,
    kCc = 0x1C,
    kNcs = 0x1E,
    kNct = 0x20,
    kSqr = 0x28,
    kDcpl = 0x29,
    kDpct = 0x2A,
    kAvsz3 = 0x2D,
    kAvsz4 = 0x2E,
    kRtpt = 0x30,
    kGpf = 0x3D,
    kGpl = 0x3E,
    kNcct = 0x3F,
};

struct Vec {
    int64_t v[3];
};
struct Mat {
    int64_t m[3][3];
};

// One command in flight: the state, its shift and IR lower limit, and the FLAG
// bits collected so far.
struct Op {
    GteState* s;
    int shift;
    // 0 when the command's lm bit is set, otherwise -0x8000.
    int32_t ir_low;
    // Kept here until finish writes it to the register, so a command that handles three vertices
    // reports the errors of all of them.
    uint32_t flag;
};

int64_t lo16(uint32_t w) { return static_cast<int16_t>(w & 0xFFFF); }
int64_t hi16(uint32_t w) { return static_cast<int16_t>(w >> 16); }
int64_t s32(uint32_t w) { return static_cast<int32_t>(w); }

int64_t clamp64(int64_t x, int64_t low, int64_t high) { return x < low ? low : (x > high ? high : x); }

// Sign extension from bit 43: the accumulators are 44 bits wide.
int64_t trunc44(int64_t x) { return static_cast<int64_t>(static_cast<uint64_t>(x) << 20) >> 20; }

// The range is tested before the value wraps: 2^43 sets the positive flag and comes back as -2^43.
// Callers check after each addition, so an overflow part-way is flagged even when a later term
// would bring the sum back into range.
int64_t mac_check(Op& op, int i, int64_t x) {
    if (x > kMacMax)
        op.flag |= kFlagMacPositive[i];
    else if (x < kMacMin)
        op.flag |= kFlagMacNegative[i];
    return trunc44(x);
}

void set_mac(Op& op, int i, int64_t value) { op.s->data[kGteMac1 + i] = static_cast<uint32_t>(value); }
int64_t mac(const Op& op, int i) { return s32(op.s->data[kGteMac1 + i]); }

int64_t ir(const Op& op, int i) { return lo16(op.s->data[kGteIr1 + i]); }
int64_t ir0(const Op& op) { return lo16(op.s->data[kGteIr0]); }

// The limit comes from the command: with lm set, -5 is stored as 0 and raises the component's
// flag; without it, -5 is kept as it is.
void set_ir(Op& op, int i, int64_t value) {
    int64_t c = clamp64(value, op.ir_low, 0x7FFF);
    if (c != value) op.flag |= kFlagIr[i];
    op.s->data[kGteIr1 + i] = static_cast<uint32_t>(c);
}

void set_ir_all(Op& op, const Vec& m) {
    for (int i = 0; i < 3; i++) set_ir(op, i, m.v[i]);
}

// Nine s16 elements, two to a word, row by row.
Mat matrix_at(const GteState* s, int base) {
    const uint32_t* w = s->ctrl + base;
    return Mat{{{lo16(w[0]), hi16(w[0]), lo16(w[1])},
                {hi16(w[1]), lo16(w[2]), hi16(w[2])},
                {lo16(w[3]), hi16(w[3]), lo16(w[4])}}};
}

Vec vector_at(const GteState* s, int base) {
    return Vec{{s32(s->ctrl[base]), s32(s->ctrl[base + 1]), s32(s->ctrl[base + 2])}};
}

// Each vertex takes two data registers: x and y packed in the first, z in the low half of the
// second.
Vec vertex(const GteState* s, int n) {
    uint32_t xy = s->data[kGteVxy0 + 2 * n];
    return Vec{{lo16(xy), hi16(xy), lo16(s->data[kGteVxy0 + 2 * n + 1])}};
}

Vec ir_vector(const Op& op) { return Vec{{ir(op, 0), ir(op, 1), ir(op, 2)}}; }

int64_t rgbc_byte(const GteState* s, int i) { return (s->data[kGteRgbc] >> (8 * i)) & 0xFF; }

// Matrix times vector with translation. Sets MAC1-3 and answers the shifted
// results; unshifted receives the 44-bit sums when asked for.
Vec mat_vec(Op& op, const Mat& m, const Vec& t, const Vec& v, Vec* unshifted = nullptr) {
    Vec out;
    for (int i = 0; i < 3; i++) {
        // Matrix elements have 12 fraction bits, so the translation is scaled by 4096 to match.
        // With an element of 0x1000 (1.0), a translation of 5 and a coordinate of 10, the sum is
        // 61440, and a shift of 12 gives 15.
        int64_t a = mac_check(op, i, t.v[i] * 4096);
        a = mac_check(op, i, a + m.m[i][0] * v.v[0]);
        a = mac_check(op, i, a + m.m[i][1] * v.v[1]);
        a = mac_check(op, i, a + m.m[i][2] * v.v[2]);
        if (unshifted) unshifted->v[i] = a;
        out.v[i] = a >> op.shift;
        set_mac(op, i, out.v[i]);
    }
    return out;
}

// Takes the colour from MAC1-3, so those must be set before the call. A MAC of 0x800 gives 0x800
// >> 4 = 128; values outside 0-255 are limited and flagged. The top byte of RGBC is carried along
// unchanged, and the oldest of the three colours drops out.
void push_colour(Op& op) {
    GteState* s = op.s;
    uint32_t rgb = s->data[kGteRgbc] & 0xFF000000u;
    for (int i = 0; i < 3; i++) {
        int64_t c = mac(op, i) >> 4;
        int64_t k = clamp64(c, 0, 255);
        if (k != c) op.flag |= kFlagColour[i];
        rgb |= static_cast<uint32_t>(k) << (8 * i);
    }
    s->data[kGteRgb0] = s->data[kGteRgb1];
    s->data[kGteRgb1] = s->data[kGteRgb2];
    s->data[kGteRgb2] = rgb;
}

// Interpolation towards the far colour by IR0; p is on the MAC scale before the
// shift.
void depth_cue(Op& op, const Vec& p) {
    Vec fc = vector_at(op.s, kGteFarColour);
    int64_t f = ir0(op);
    Vec out;
    for (int i = 0; i < 3; i++) {
        // With a shift of 12, an IR0 of 0 leaves p as it was and 0x1000 goes all the way to the
        // far colour, as long as the difference is not limited. That limit is the full signed
        // 16-bit range, whatever the lm bit says, because the difference may be negative.
        int64_t d = mac_check(op, i, fc.v[i] * 4096 - p.v[i]) >> op.shift;
        int64_t t = clamp64(d, -0x8000, 0x7FFF);
        if (t != d) op.flag |= kFlagIr[i];
        out.v[i] = mac_check(op, i, p.v[i] + f * t) >> op.shift;
        set_mac(op, i, out.v[i]);
    }
    set_ir_all(op, out);
    push_colour(op);
}

// Colour times IR, x16: the input of the colour and depth-cue steps.
Vec colour_times_ir(const Op& op) {
    Vec p;
    // The factor 16 cancels the >> 4 in push_colour: byte 0x80 with an IR of 0x1000 gives
    // 0x800000, 0x800 after a shift of 12, and 0x80 again in the colour FIFO.
    for (int i = 0; i < 3; i++) p.v[i] = rgbc_byte(op.s, i) * ir(op, i) * 16;
    return p;
}

void shifted_to_mac(Op& op, const Vec& p, Vec* out) {
    for (int i = 0; i < 3; i++) {
        out->v[i] = p.v[i] >> op.shift;
        set_mac(op, i, out->v[i]);
    }
}

// Reads its input vector from IR1-3 and overwrites them with the result, so whatever fills IR must
// run first, and anything needing the old IR must take it before this call.
void light_colour_step(Op& op) {
    Vec m = mat_vec(op, matrix_at(op.s, kGteLightColour), vector_at(op.s, kGteBackground), ir_vector(op));
    set_ir_all(op, m);
}

enum ColourMode { kPlain, kWithColour, kWithDepthCue };

// Three stages hand their results on through IR1-3: the normal times the light matrix, that times
// the light colours plus background, then optionally the vertex colour. Swapping stages, or
// leaving out a set_ir_all between them, would feed a stage the wrong vector.
void normal_colour(Op& op, int n, ColourMode mode) {
    const Vec zero{{0, 0, 0}};
    Vec m = mat_vec(op, matrix_at(op.s, kGteLight), zero, vertex(op.s, n));
    set_ir_all(op, m);
    light_colour_step(op);
    if (mode == kPlain) {
        push_colour(op);
        return;
    }
    Vec p = colour_times_ir(op);
    if (mode == kWithDepthCue) {
        depth_cue(op, p);
        return;
    }
    // Replaces MAC1-3 from the lighting step, which push_colour would otherwise turn into a colour
    // without the RGBC factor.
    shifted_to_mac(op, p, &m);
    set_ir_all(op, m);
    push_colour(op);
}

void build_unr_table() {
    for (int i = 0; i < 257; i++) {
        // Entry 0 is (1025 >> 1) - 257 = 255. Entry 256 comes out as -1 and is raised to 0 so that
        // it fits the byte.
        int v = ((0x40000 / (i + 0x100) + 1) >> 1) - 0x101;
        s_unr_table[i] = static_cast<uint8_t>(v < 0 ? 0 : v);
    }
    s_unr_ready = true;
}

// The console's reciprocal: a seed from the table refined by one Newton step.
// Only called with 1 <= sz3 and h < 2 * sz3, so the quotient stays below 2.
uint32_t divide(uint32_t h, uint32_t sz3) {
    if (!s_unr_ready) build_unr_table();
    // Shifts the divisor up until bit 15 is set, which puts d in 0x8000-0xFFFF, the range the
    // table covers. __builtin_clz is undefined for 0, hence the lower bound on sz3.
    int l = __builtin_clz(sz3) - 16;
    uint32_t d = sz3 << l;
    uint32_t u = s_unr_table[(d - 0x7FC0) >> 7] + 0x101u;
    d = (0x2000080u - d * u) >> 8;
    d = (0x80u + d * u) >> 8;
    // h is scaled by the same shift as the divisor, so the quotient is unaffected; the result has
    // 16 fraction bits. For h = sz3 = 0x100: l is 7, d ends as 0x20000, and n is 0x10000, which is
    // 1.0.
    uint64_t n = ((static_cast<uint64_t>(h) << l) * d + 0x8000) >> 16;
    return n > 0x1FFFF ? 0x1FFFFu : static_cast<uint32_t>(n);
}

// Only raises the MAC0 flags; the caller goes on with the full 64-bit value.
void screen_check(Op& op, int64_t x) {
    if (x > kS32Max)
        op.flag |= kFlagMac0Positive;
    else if (x < kS32Min)
        op.flag |= kFlagMac0Negative;
}

int64_t screen_clamp(Op& op, int64_t v, uint32_t bit) {
    int64_t c = clamp64(v, -0x400, 0x3FF);
    if (c != v) op.flag |= bit;
    return c;
}

void rtp(Op& op, int n) {
    GteState* s = op.s;
    Vec u;
    Vec m = mat_vec(op, matrix_at(s, kGteRotation), vector_at(s, kGteTranslation), vertex(s, n), &u);
    // IR1 and IR2 must be set before the screen position is worked out, since x and y below are
    // projected from the saturated registers and not from m.
    set_ir(op, 0, m.v[0]);
    set_ir(op, 1, m.v[1]);
    // IR3 saturates from MAC3 but flags from the depth, whatever sf says.
    int64_t z = u.v[2] >> 12;
    s->data[kGteIr1 + 2] = static_cast<uint32_t>(clamp64(m.v[2], op.ir_low, 0x7FFF));
    if (z < -0x8000 || z > 0x7FFF) op.flag |= kFlagIr[2];

    int64_t sz3 = clamp64(z, 0, 0xFFFF);
    if (sz3 != z) op.flag |= kFlagSz3Otz;
    // The depth FIFO holds four entries, one more than the screen FIFO; the oldest falls out.
    s->data[kGteSz0] = s->data[kGteSz1];
    s->data[kGteSz1] = s->data[kGteSz2];
    s->data[kGteSz2] = s->data[kGteSz3];
    s->data[kGteSz3] = static_cast<uint32_t>(sz3);

    uint32_t h = s->ctrl[kGteH] & 0xFFFF;
    int64_t q;
    // Also false when sz3 is 0, so divide is never asked to divide by zero. The other branch uses
    // the largest quotient divide can return.
    if (h < 2 * sz3) {
        q = divide(h, static_cast<uint32_t>(sz3));
    } else {
        q = 0x1FFFF;
        op.flag |= kFlagDivide;
    }

    int64_t ofx = s32(s->ctrl[kGteOfx]);
    int64_t ofy = s32(s->ctrl[kGteOfy]);
    // The quotient has 16 fraction bits, like OFX and OFY. With q = 0x10000, IR1 = 100 and an
    // offset of 160 pixels, sx is 260.
    int64_t x = q * ir(op, 0);
    // Done before the offset is added, so the picture narrows around the screen offset and not
    // around x = 0: the 100 above becomes 75, and sx is 235.
    if (s_widescreen) x = x * 3 / 4;
    x += ofx;
    int64_t y = q * ir(op, 1) + ofy;
    screen_check(op, x);
    screen_check(op, y);
    uint32_t before_clamp = op.flag;
    int64_t sx = screen_clamp(op, x >> 16, kFlagSx2);
    int64_t sy = screen_clamp(op, y >> 16, kFlagSy2);
    s->data[kGteSxy0] = s->data[kGteSxy1];
    s->data[kGteSxy1] = s->data[kGteSxy2];
    // The mask on sx matters for negative values, whose sign bits would otherwise spill into the y
    // half.
    s->data[kGteSxy2] = (static_cast<uint32_t>(sx) & 0xFFFF) | (static_cast<uint32_t>(sy) << 16);

    // The sub-pixel position: the same projection in floating point, trusted only
    // where the integer one neither overflowed nor clamped and the two agree to
    // within a pixel and a half.
    int valid = 0;
    int32_t x16 = 0, y16 = 0;
    if (u.v[2] > 0 && !(op.flag & kFlagDivide) && op.flag == before_clamp) {
        // The unshifted sums are used because they keep the fraction bits that MAC and IR lose;
        // their common factor of 4096 cancels in the ratio. The test for a positive depth above
        // also rules out a division by zero.
        double xf = static_cast<double>(u.v[0]) * static_cast<double>(h) / static_cast<double>(u.v[2]);
        if (s_widescreen) xf *= 0.75;
        xf += static_cast<double>(ofx) / 65536.0;
        double yf = static_cast<double>(u.v[1]) * static_cast<double>(h) / static_cast<double>(u.v[2]) +
                    static_cast<double>(ofy) / 65536.0;
        double fsx = static_cast<double>(sx), fsy = static_cast<double>(sy);
        if (fsx - 1.5 < xf && xf < fsx + 1.5 && fsy - 1.5 < yf && yf < fsy + 1.5) {
            // Only a position inside the window is converted: anything else may lie
            // far outside the int32 range.
            valid = 1;
            // Rounds to the nearest 1/16 pixel: 10.3 becomes 165. floor rounds negative positions
            // the same way as positive ones, where a plain cast would go towards zero.
            x16 = static_cast<int32_t>(std::floor(xf * 16 + 0.5));
            y16 = static_cast<int32_t>(std::floor(yf * 16 + 0.5));
        }
    }
    // Pushed for an invalid vertex too, because the SXY registers have already shifted and the two
    // FIFOs must stay in step.
    gte_precise_push(s, valid, x16, y16);

    int64_t dqa = lo16(s->ctrl[kGteDqa]);
    int64_t dqb = s32(s->ctrl[kGteDqb]);
    // IR0, the factor depth_cue uses, is this sum >> 12 limited to 0-0x1000. A DQB of 0x800000
    // with DQA 0 gives 0x800, halfway to the far colour.
    int64_t depth = q * dqa + dqb;
    s->data[kGteMac0] = static_cast<uint32_t>(depth);
    if (depth > kS32Max) {
        op.flag |= kFlagMac0Positive | kFlagIr0;
        s->data[kGteIr0] = 0x1000;
    } else if (depth < kS32Min) {
        op.flag |= kFlagMac0Negative | kFlagIr0;
        s->data[kGteIr0] = 0;
    } else {
        int64_t v = depth >> 12;
        int64_t c = clamp64(v, 0, 0x1000);
        if (c != v) op.flag |= kFlagIr0;
        s->data[kGteIr0] = static_cast<uint32_t>(c);
    }
}

void mvmva(Op& op, uint32_t word) {
    GteState* s = op.s;
    Mat m;
    switch (field_mx(word)) {
    case 0: m = matrix_at(s, kGteRotation); break;
    case 1: m = matrix_at(s, kGteLight); break;
    case 2: m = matrix_at(s, kGteLightColour); break;
    default: {
        // Not a real matrix: what the console's matrix multiplexer yields for the
        // unused selector.
        int64_t r = rgbc_byte(s, 0) * 16;
        int64_t rt13 = lo16(s->ctrl[kGteRotation + 1]);
        int64_t rt22 = lo16(s->ctrl[kGteRotation + 2]);
        m = Mat{{{-r, r, ir0(op)}, {rt13, rt13, rt13}, {rt22, rt22, rt22}}};
        break;
    }
    }
    uint32_t vsel = field_v(word);
    // Selector 3 takes the vector from IR1-3. It is copied here, before set_ir_all replaces those
    // registers with the result.
    Vec v = vsel == 3 ? ir_vector(op) : vertex(s, static_cast<int>(vsel));
    Vec out;
    switch (field_cv(word)) {
    case 0: out = mat_vec(op, m, vector_at(s, kGteTranslation), v); break;
    case 1: out = mat_vec(op, m, vector_at(s, kGteBackground), v); break;
    case 2: {
        // The far-colour translation is broken in the console: the first column's
        // sum only raises flags and the result keeps the other two columns.
        Vec fc = vector_at(s, kGteFarColour);
        for (int i = 0; i < 3; i++) {
            int64_t a = mac_check(op, i, fc.v[i] * 4096);
            a = mac_check(op, i, a + m.m[i][0] * v.v[0]);
            int64_t t = a >> op.shift;
            if (t < -0x8000 || t > 0x7FFF) op.flag |= kFlagIr[i];
            // Needs no mac_check: two products of 16-bit values stay far inside 44 bits.
            out.v[i] = (m.m[i][1] * v.v[1] + m.m[i][2] * v.v[2]) >> op.shift;
            set_mac(op, i, out.v[i]);
        }
        break;
    }
    default: out = mat_vec(op, m, Vec{{0, 0, 0}}, v); break;
    }
    set_ir_all(op, out);
}

// Replaces the whole FLAG register, so nothing is left of the previous command's bits, and adds
// the summary bit when an error bit is among the new ones.
void finish(Op& op) {
    uint32_t f = op.flag;
    if (f & kGteFlagErrorMask) f |= kGteFlagSummary;
    op.s->ctrl[kGteFlag] = f;
}

void nclip(GteState* s) {
    int64_t x0 = lo16(s->data[kGteSxy0]), y0 = hi16(s->data[kGteSxy0]);
    int64_t x1 = lo16(s->data[kGteSxy1]), y1 = hi16(s->data[kGteSxy1]);
    int64_t x2 = lo16(s->data[kGteSxy2]), y2 = hi16(s->data[kGteSxy2]);
    // Twice the signed area of the screen triangle; the sign tells its winding. (0,0), (10,0),
    // (0,10) gives 100, and swapping two of the vertices gives -100.
    int64_t v = x0 * y1 + x1 * y2 + x2 * y0 - x0 * y2 - x1 * y0 - x2 * y1;
    s->data[kGteMac0] = static_cast<uint32_t>(v);
    if (v > kS32Max)
        s->ctrl[kGteFlag] = kGteFlagSummary | kFlagMac0Positive;
    else if (v < kS32Min)
        s->ctrl[kGteFlag] = kGteFlagSummary | kFlagMac0Negative;
    else
        s->ctrl[kGteFlag] = 0;
}

// Scales a sum of depths and stores it >> 12 as OTZ. With a factor of 0x555 and three depths of
// 1000, 1365 * 3000 = 4095000 gives 999. Anything above 0xFFFFFFF would exceed 0xFFFF after the
// shift, so it is limited and flagged, and a negative product becomes 0.
void average_z(GteState* s, int64_t factor, int64_t sum) {
    int64_t v = factor * sum;
    s->data[kGteMac0] = static_cast<uint32_t>(v);
    uint32_t otz;
    uint32_t flag;
    if (v > kS32Max) {
        otz = 0xFFFF;
        flag = kGteFlagSummary | kFlagSz3Otz | kFlagMac0Positive;
    } else if (v < kS32Min) {
        otz = 0;
        flag = kGteFlagSummary | kFlagSz3Otz | kFlagMac0Negative;
    } else if (v < 0) {
        otz = 0;
        flag = kGteFlagSummary | kFlagSz3Otz;
    } else if (v > 0xFFFFFFF) {
        otz = 0xFFFF;
        flag = kGteFlagSummary | kFlagSz3Otz;
    } else {
        otz = static_cast<uint32_t>(v >> 12);
        flag = 0;
    }
    s->data[kGteOtz] = otz;
    s->ctrl[kGteFlag] = flag;
}

int64_t sz(const GteState* s, int k) { return s->data[kGteSz0 + k] & 0xFFFF; }

}  // namespace

void gte_set_widescreen(int on) { s_widescreen = on != 0; }

void gte_command(GteState* s, uint32_t word) {
    // The sf bit selects a shift of 12, which removes the fraction bits of the matrix elements, or
    // none at all.
    Op op{s, (word & kSfBit) ? 12 : 0, (word & kLmBit) ? 0 : -0x8000, 0};
    Vec m;
    switch (word & 0x3F) {
    case kRtps: rtp(op, 0); break;
    case kRtpt:
        // All three vertices share one Op, so their flags add up. Vertex 0 ends in SXY0 and vertex
        // 2 in SXY2.
        for (int n = 0; n < 3; n++) rtp(op, n);
        break;
    // Returns instead of breaking: nclip and average_z write FLAG themselves, and finish would
    // overwrite it with the empty op.flag.
    case kNclip: nclip(s); return;
    case kAvsz3: average_z(s, lo16(s->ctrl[kGteZsf3]), sz(s, 1) + sz(s, 2) + sz(s, 3)); return;
    case kAvsz4: average_z(s, lo16(s->ctrl[kGteZsf4]), sz(s, 0) + sz(s, 1) + sz(s, 2) + sz(s, 3)); return;
    case kOp: {
        // Words 0, 2 and 4 hold the rotation matrix's diagonal in their low halves; the command is
        // the cross product of that diagonal with IR1-3.
        int64_t d1 = lo16(s->ctrl[kGteRotation]);
        int64_t d2 = lo16(s->ctrl[kGteRotation + 2]);
        int64_t d3 = lo16(s->ctrl[kGteRotation + 4]);
        Vec p{{d2 * ir(op, 2) - d3 * ir(op, 1), d3 * ir(op, 0) - d1 * ir(op, 2), d1 * ir(op, 1) - d2 * ir(op, 0)}};
        shifted_to_mac(op, p, &m);
        set_ir_all(op, m);
        break;
    }
    // 65536 is 16 * 4096, which puts a colour byte on the scale depth_cue expects: with IR0 at 0
    // and a shift of 12, 0x80 comes back out as 0x80.
    case kDpcs: depth_cue(op, Vec{{rgbc_byte(s, 0) * 65536, rgbc_byte(s, 1) * 65536, rgbc_byte(s, 2) * 65536}}); break;
    case kDpct:
        for (int n = 0; n < 3; n++) {
            // Reads RGB0 on each pass: depth_cue pushes its result, which moves the next
            // unprocessed colour down into RGB0. After three passes the whole FIFO has been
            // replaced.
            uint32_t c = s->data[kGteRgb0];
            depth_cue(op, Vec{{int64_t(c & 0xFF) * 65536, int64_t((c >> 8) & 0xFF) * 65536,
                               int64_t((c >> 16) & 0xFF) * 65536}});
        }
        break;
    case kIntpl: depth_cue(op, Vec{{ir(op, 0) * 4096, ir(op, 1) * 4096, ir(op, 2) * 4096}}); break;
    case kDcpl: depth_cue(op, colour_times_ir(op)); break;
    case kMvmva: mvmva(op, word); break;
    case kNcds: normal_colour(op, 0, kWithDepthCue); break;
    case kNcdt:
        for (int n = 0; n < 3; n++) normal_colour(op, n, kWithDepthCue);
        break;
    case kNccs: normal_colour(op, 0, kWithColour); break;
    case kNcct:
        for (int n = 0; n < 3; n++) normal_colour(op, n, kWithColour);
        break;
    case kNcs: normal_colour(op, 0, kPlain); break;
    case kNct:
        for (int n = 0; n < 3; n++) normal_colour(op, n, kPlain);
        break;
    case kCdp:
    case kCc: {
        light_colour_step(op);
        // Has to follow light_colour_step, whose result in IR1-3 is the factor for the vertex
        // colour.
        Vec p = colour_times_ir(op);
        shifted_to_mac(op, p, &m);
        if ((word & 0x3F) == kCdp) {
            depth_cue(op, p);
        } else {
            set_ir_all(op, m);
            push_colour(op);
        }
        break;
    }
    case kSqr:
        shifted_to_mac(op, Vec{{ir(op, 0) * ir(op, 0), ir(op, 1) * ir(op, 1), ir(op, 2) * ir(op, 2)}}, &m);
        set_ir_all(op, m);
        break;
    case kGpf:
        shifted_to_mac(op, Vec{{ir0(op) * ir(op, 0), ir0(op) * ir(op, 1), ir0(op) * ir(op, 2)}}, &m);
        set_ir_all(op, m);
        push_colour(op);
        break;
    case kGpl:
        // Adds IR0 times IR to what earlier commands left in MAC1-3; the register is scaled back
        // up by the shift first so that both terms have the same fraction bits.
        for (int i = 0; i < 3; i++) {
            // MAC << sf, written as a product: the register may be negative.
            int64_t a = mac_check(op, i, mac(op, i) * (int64_t{1} << op.shift) + ir0(op) * ir(op, i));
            m.v[i] = a >> op.shift;
            set_mac(op, i, m.v[i]);
        }
        set_ir_all(op, m);
        push_colour(op);
        break;
    // An unknown command number changes no data register, but finish still clears FLAG.
    default: break;
    }
    finish(op);
}
