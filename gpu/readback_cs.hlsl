// The scaled picture read back on the device: the texels of a rectangle of the
// drawn image, copied out row after row, in 8-bit colour as the frame
// extraction shows it (15-bit colour widened the same way, or the true-colour
// values as drawn), packed as RGB24 or as RGBA8 (alpha: the mask bit). Each
// invocation takes four pixels, so that an RGB24 group is three whole words.
struct Push {
    uint pixels;
    uint stride;  // invocations a row of the dispatch
    uint mode;    // kRgba | kTenBit | kTrueColour
};
[[vk::push_constant]] ConstantBuffer<Push> push;
// The texels as stored: A1R5G5B5, or A2B10G10R10 with kTenBit.
[[vk::binding(0, 0)]] ByteAddressBuffer texels;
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

// A texel as R | G << 8 | B << 16 | A << 24.
uint from16(uint t) {
    return expand5((t >> 10) & 31) | (expand5((t >> 5) & 31) << 8) | (expand5(t & 31) << 16) |
           ((t & 0x8000) != 0 ? 0xFF000000u : 0u);
}
uint from32(uint t) {
    return ten(t & 1023) | (ten((t >> 10) & 1023) << 8) | (ten((t >> 20) & 1023) << 16) |
           ((t & 0x80000000u) != 0 ? 0xFF000000u : 0u);
}

[numthreads(64, 1, 1)]
void cs_main(uint3 id : SV_DispatchThreadID) {
    const uint q = id.y * push.stride + id.x;
    if (q * 4 >= push.pixels) return;
    uint4 p;
    if ((push.mode & kTenBit) != 0) {
        const uint4 t = texels.Load4(q * 16);
        p = uint4(from32(t.x), from32(t.y), from32(t.z), from32(t.w));
    } else {
        const uint2 t = texels.Load2(q * 8);
        p = uint4(from16(t.x & 0xFFFF), from16(t.x >> 16), from16(t.y & 0xFFFF), from16(t.y >> 16));
    }
    if ((push.mode & kRgba) != 0) {
        picture.Store4(q * 16, p);
        return;
    }
    picture.Store3(q * 12, uint3((p.x & 0xFFFFFF) | (p.y << 24), ((p.y >> 8) & 0xFFFF) | (p.z << 16),
                                 ((p.z >> 16) & 0xFF) | (p.w << 8)));
}
