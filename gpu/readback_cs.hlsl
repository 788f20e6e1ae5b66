// The scaled picture read back on the device: the texels of a rectangle of the
// drawn image, row after row, in 8-bit colour as the frame extraction shows it
// (15-bit colour widened the same way, or the true-colour values as drawn),
// packed as RGB24 or as RGBA8 (alpha: the mask bit). Each invocation takes
// four pixels, so that an RGB24 group is three whole words.
struct Push {
    uint pixels;
    uint stride;  // invocations a row of the dispatch
    uint mode;    // kRgba | kTenBit | kTrueColour
    int x, y;     // the rectangle's corner
    uint width;
};
[[vk::push_constant]] ConstantBuffer<Push> push;
// The drawn image through a view of plain integers, its texels' bits as
// stored: A1R5G5B5, or A2B10G10R10 with kTenBit (red in the low bits).
[[vk::binding(0, 0)]] RWTexture2D<uint> target;
[[vk::binding(1, 0)]] RWByteAddressBuffer picture;

static const uint kRgba = 1;
static const uint kTenBit = 2;
static const uint kTrueColour = 4;

uint expand5(uint c) { return (c << 3) | (c >> 2); }

// A 10-bit channel to 8 bits, rounded; without true colour the 15-bit colour
// it stands for, widened.
uint ten(uint c) {
    const uint eight = (c * 255 + 511) / 1023;
    return (push.mode & kTrueColour) != 0 ? eight : expand5(eight >> 3);
}

// A texel as R | G << 8 | B << 16 | A << 24, the mask bit from alpha's top bit.
uint from_texel(uint t) {
    if ((push.mode & kTenBit) != 0) {
        const uint3 c = uint3(t, t >> 10, t >> 20) & 1023;
        return ten(c.r) | (ten(c.g) << 8) | (ten(c.b) << 16) | ((t & 0x80000000u) != 0 ? 0xFF000000u : 0u);
    }
    const uint3 c = uint3(t >> 10, t >> 5, t) & 31;
    return expand5(c.r) | (expand5(c.g) << 8) | (expand5(c.b) << 16) | ((t & 0x8000) != 0 ? 0xFF000000u : 0u);
}

[numthreads(64, 1, 1)]
void cs_main(uint3 id : SV_DispatchThreadID) {
    const uint q = id.y * push.stride + id.x;
    if (q * 4 >= push.pixels) return;
    // The first pixel's place in the rectangle, then three more in turn; past
    // the last pixel the first is read again (the words beyond are not used).
    uint row = (q * 4) / push.width;
    uint column = q * 4 - row * push.width;
    uint texels[4];
    for (uint k = 0; k < 4; ++k) {
        const bool inside = q * 4 + k < push.pixels;
        const int2 at = inside ? int2(push.x + int(column), push.y + int(row)) : int2(push.x, push.y);
        texels[k] = from_texel(target[at]);
        if (++column == push.width) {
            column = 0;
            ++row;
        }
    }
    const uint4 p = uint4(texels[0], texels[1], texels[2], texels[3]);
    if ((push.mode & kRgba) != 0) {
        picture.Store4(q * 16, p);
        return;
    }
    picture.Store3(q * 12, uint3((p.x & 0xFFFFFF) | (p.y << 24), ((p.y >> 8) & 0xFFFF) | (p.z << 16),
                                 ((p.z >> 16) & 0xFF) | (p.w << 8)));
}
