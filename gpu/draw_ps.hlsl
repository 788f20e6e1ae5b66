// The draw pipeline's pixels: the software rasteriser's per-pixel rules on the
// device. Textures and CLUTs are read from the sample copy (sample_vram),
// which the batch keeps up to date for what each primitive reads, and the
// destination where it is drawn (destination); all blending is done here.
//
// Each pipeline is made for one draw kind of the batch (kTexture,
// kReadsDestination): a CPU driver runs every branch of a program for every
// pixel, so the work a kind does not need is left out when the pipeline is
// made.
#include "gpu/draw_interface.hlsl"
#include "gpu/sample_vram.hlsl"

// 0 none, 1 4-bit, 2 8-bit, 3 direct colour, 4 any (as the texture page says);
// untextured primitives are drawn by every one of them.
[[vk::constant_id(1)]] const uint kTexture = 0;

static const int kDither[16] = {
#include "gpu/dither_table.inc"
};
// The table packed four bits an entry (offset + 4), rows 0-1 and rows 2-3:
// indexing an array per pixel is slow on a CPU driver, a shift is not.
#define DITHER_NIBBLE(i) (uint(kDither[i] + 4) << (((i) & 7) * 4))
static const uint kDitherRows01 = DITHER_NIBBLE(0) | DITHER_NIBBLE(1) | DITHER_NIBBLE(2) | DITHER_NIBBLE(3) |
                                  DITHER_NIBBLE(4) | DITHER_NIBBLE(5) | DITHER_NIBBLE(6) | DITHER_NIBBLE(7);
static const uint kDitherRows23 = DITHER_NIBBLE(8) | DITHER_NIBBLE(9) | DITHER_NIBBLE(10) | DITHER_NIBBLE(11) |
                                  DITHER_NIBBLE(12) | DITHER_NIBBLE(13) | DITHER_NIBBLE(14) | DITHER_NIBBLE(15);

int dither_at(int2 n) {
    const uint rows = (n.y & 2) != 0 ? kDitherRows23 : kDitherRows01;
    return int((rows >> ((((n.y & 1) << 2) | (n.x & 3)) << 2)) & 15) - 4;
}

// Each 10-bit channel c of t as c / 1023 * top to the nearest integer (for top
// 31 or 255 never half way).
uint3 from_ten(uint t, uint top) {
    return ((uint3(t, t >> 10, t >> 20) & 1023) * (2 * top) + 1023) / 2046;
}

// A texel of the sample copy as a VRAM word: each channel value * 31 to the
// nearest integer, the mask bit from alpha's top bit.
uint word_of(uint t) {
    if (kWideSample == 0) return (t & 0x83E0) | ((t >> 10) & 0x1F) | ((t & 0x1F) << 10);
    const uint3 c = from_ten(t, 31);
    return c.r | (c.g << 5) | (c.b << 10) | ((t >> 16) & 0x8000);
}

// A VRAM word from the s x s block of native pixel p, at sub-position sub.
uint load16(int2 p, int2 sub) {
    p &= int2(1023, 511);
    return word_of(sample_vram[p * int(push.scale) + sub]);
}

uint fetch_texel(float2 uv, uint page, uint clut, uint window) {
    const float2 uvf = uv + 0.0001;
    int u = int(floor(uvf.x)) & 255;
    int v = int(floor(uvf.y)) & 255;
    const int mask_x = int(window & 31), mask_y = int((window >> 5) & 31);
    const int off_x = int((window >> 10) & 31), off_y = int((window >> 15) & 31);
    u = (u & ~(mask_x * 8)) | ((off_x & mask_x) * 8);
    v = (v & ~(mask_y * 8)) | ((off_y & mask_y) * 8);
    const int2 origin = int2(int(page & 15) * 64, int((page >> 4) & 1) * 256);
    const int2 clut_origin = int2(int(clut & 63) * 16, int((clut >> 6) & 511));
    const uint depth = kTexture == 4 ? min((page >> 7) & 3, 2) + 1 : kTexture;
    if (depth == 1) {
        const uint word = load16(origin + int2(u >> 2, v), int2(0, 0));
        return load16(clut_origin + int2(int((word >> ((u & 3) * 4)) & 15), 0), int2(0, 0));
    }
    if (depth == 2) {
        const uint word = load16(origin + int2(u >> 1, v), int2(0, 0));
        return load16(clut_origin + int2(int((word >> ((u & 1) * 8)) & 255), 0), int2(0, 0));
    }
    // Direct colour keeps the detail of pictures drawn at the higher resolution.
    const int s = int(push.scale);
    const int2 sub = clamp(int2(floor(frac(uvf) * float(s))), 0, s - 1);
    return load16(origin + int2(u, v), sub);
}

float4 ps_main(Varyings i) : SV_Target0 {
    const int2 f = int2(i.pos.xy);
    const uint flags = i.info.z;
    float4 dest = 0;
    // Only a primitive that reads its destination comes after the barrier that
    // shows it: the others drawn by this kind may lie over pixels drawn since.
    if (kReadsDestination != 0 && (flags & (kCheckMask | kSemiTransparent)) != 0) {
        dest = destination.SubpassLoad();
        if ((flags & kCheckMask) != 0 && dest.a > 0.5) discard;
    }
    const int3 c = int3(floor(i.colour + 0.001));
    float mask = (flags & kSetMask) != 0 ? 1.0 : 0.0;
    int d = 0;
    if ((flags & kDitherFlag) != 0 && push.true_colour == 0) {
        // The native pixel, f / s: well clear of a whole number, so the float
        // quotient floors right.
        const int2 n = int2((float2(f) + 0.5) / float(push.scale));
        d = dither_at(n);
    }
    bool blended = kReadsDestination != 0 && (flags & kSemiTransparent) != 0;
    int3 q;
    int top;
    if (kTexture != 0 && (flags & kTextured) != 0) {
        const uint t = fetch_texel(i.uv, i.info.x & 0xFFFF, i.info.x >> 16, i.info.y);
        if (t == 0) discard;
        // Only texels with bit 15 set are semi-transparent; the others are drawn
        // opaque, with their own mask bit.
        if ((t & 0x8000) != 0) {
            mask = 1.0;
        } else {
            blended = false;
        }
        const int3 t5 = int3(t & 31, (t >> 5) & 31, (t >> 10) & 31);
        if (push.true_colour != 0) {
            const int3 t8 = (t5 << 3) | (t5 >> 2);
            q = clamp((flags & kRaw) != 0 ? t8 : (t8 * c) >> 7, 0, 255);
            top = 255;
        } else {
            q = (flags & kRaw) != 0 ? t5 : clamp(((t5 * c) >> 4) + d, 0, 255) >> 3;
            top = 31;
        }
    } else if (push.true_colour != 0) {
        q = clamp(c, 0, 255);
        top = 255;
    } else {
        q = clamp(c + d, 0, 255) >> 3;
        top = 31;
    }
    if (kReadsDestination != 0 && blended) {
        // The destination on the scale the pixel is finished on: 0-31, or 0-255
        // in true colour (which always has 10-bit channels): a fraction of 31
        // or 1023 times top, to the nearest integer (never half way).
        const int3 b = int3(dest.rgb * float(top) + 0.5);
        const uint mode = (flags >> 8) & 3;
        if (mode == 0) {
            q = (b + q) >> 1;
        } else if (mode == 1) {
            q = b + q;
        } else if (mode == 2) {
            q = b - q;
        } else {
            q = b + (q >> 2);
        }
        q = clamp(q, 0, top);
    }
    // q * (1 / top) lies within a float's error of q / top, far inside the
    // half step the store rounds by.
    return float4(float3(q) * (top == 255 ? 1.0 / 255.0 : 1.0 / 31.0), mask);
}
