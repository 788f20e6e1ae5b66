// The draw pipeline's vertices: VRAM pixels to the scaled framebuffer. A vertex
// at VRAM point (X, Y) lands half a framebuffer pixel right and down of X * s,
// so the pixel whose centre is sampled stands for the VRAM point at its top-left
// corner, the point the software rasteriser samples. Pixel-aligned quads
// (rectangles and line pixels) land a quarter pixel away instead: their edges
// then pass between sample points, and no tie rule decides them.
#include "gpu/draw_interface.hlsl"

struct VsIn {
    [[vk::location(0)]] float2 pos : POSITION0;
    [[vk::location(1)]] uint4 colour : COLOR0;
    [[vk::location(2)]] float2 uv : TEXCOORD0;
    [[vk::location(3)]] uint3 info : TEXCOORD1;
};

Varyings vs_main(VsIn i) {
    const float s = float(push.scale);
    const float2 fb = i.pos * s + ((i.info.z & kPixelAligned) != 0 ? 0.25 : 0.5);
    Varyings o;
    o.pos = float4(fb.x / (512.0 * s) - 1.0, fb.y / (256.0 * s) - 1.0, 0.0, 1.0);
    o.colour = float3(i.colour.rgb);
    o.uv = i.uv;
    o.info = i.info;
    return o;
}
