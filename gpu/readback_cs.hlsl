// The scaled picture read back on the device: a rectangle of the drawn image in
// 8-bit colour as the frame extraction shows it (15-bit colour widened the same
// way, or the true-colour values as drawn), packed row after row into the
// read-back buffer as RGB24 or as RGBA8 (alpha: the mask bit). Each invocation
// takes four pixels, so that an RGB24 group is three whole words.
struct Push {
    int x;
    int y;
    uint w;
    uint h;
    uint stride;  // invocations a row of the dispatch; 0: one row of the dispatch per row of pixels
    uint mode;    // kRgba | kTenBit | kTrueColour
};
[[vk::push_constant]] ConstantBuffer<Push> push;
// The drawn image's texels as stored: A1R5G5B5, or A2B10G10R10 with kTenBit.
[[vk::binding(0, 0)]] Texture2D<uint> drawn;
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

uint texel(int2 p) {
    const uint t = drawn.Load(int3(push.x + p.x, push.y + p.y, 0));
    if ((push.mode & kTenBit) == 0) {
        return expand5((t >> 10) & 31) | (expand5((t >> 5) & 31) << 8) | (expand5(t & 31) << 16) |
               ((t & 0x8000) != 0 ? 0xFF000000u : 0u);
    }
    return ten(t & 1023) | (ten((t >> 10) & 1023) << 8) | (ten((t >> 20) & 1023) << 16) |
           ((t & 0x80000000u) != 0 ? 0xFF000000u : 0u);
}

// Pixel i of the rectangle as R | G << 8 | B << 16 | A << 24; 0 past its end.
uint pixel(uint i) {
    if (i >= push.w * push.h) return 0;
    return texel(int2(int(i % push.w), int(i / push.w)));
}

[numthreads(64, 1, 1)]
void cs_main(uint3 id : SV_DispatchThreadID) {
    uint q, a, b, c, d;
    if (push.stride == 0) {
        // Rows of a width divisible by four: no division per pixel.
        if (id.x * 4 >= push.w) return;
        q = (id.y * push.w) / 4 + id.x;
        const int2 p = int2(int(id.x * 4), int(id.y));
        a = texel(p);
        b = texel(p + int2(1, 0));
        c = texel(p + int2(2, 0));
        d = texel(p + int2(3, 0));
    } else {
        q = id.y * push.stride + id.x;
        if (q * 4 >= push.w * push.h) return;
        a = pixel(q * 4);
        b = pixel(q * 4 + 1);
        c = pixel(q * 4 + 2);
        d = pixel(q * 4 + 3);
    }
    if ((push.mode & kRgba) != 0) {
        picture.Store4(q * 16, uint4(a, b, c, d));
        return;
    }
    picture.Store3(q * 12, uint3((a & 0xFFFFFF) | (b << 24), ((b >> 8) & 0xFFFF) | (c << 16), ((c >> 16) & 0xFF) | (d << 8)));
}
