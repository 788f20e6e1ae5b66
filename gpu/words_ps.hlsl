// VRAM words written as they are, by the draw pipeline inside its pass: an
// upload reads them from the staging buffer (the core has already stored them
// in g_vram, with the set-mask rule), a fill has one in the vertex. Each
// channel becomes value/31 and the mask bit alpha, as the upload always did; no
// clip applies. An upload under the check-mask rule keeps the destination
// pixels whose mask bit is set, as drawn at the render scale.
#include "gpu/draw_interface.hlsl"
#include "gpu/sample_vram.hlsl"
[[vk::binding(1, 0)]] ByteAddressBuffer staging;

// The batch's draw kind: 7 (kHwKindFill) for fills without the check rule,
// which read neither the staging buffer nor the destination (a CPU driver
// would do both for every pixel, whatever the branches say).
[[vk::constant_id(1)]] const uint kKind = 5;

float4 ps_main(Varyings i) : SV_Target0 {
    uint w;
    if (kKind == 7) {
        w = i.info.x & 0xFFFF;
        return float4(w & 31, (w >> 5) & 31, (w >> 10) & 31, (w >> 15) * 31) / 31.0;
    }
    if (kReadsDestination != 0 && (i.info.z & kCheckMask) != 0 && destination_masked()) discard;
    if ((i.info.z & kConstant) != 0) {
        w = i.info.x & 0xFFFF;
    } else {
        // The quad's uv runs over the rectangle's pixels: (column, row).
        const uint2 p = uint2(floor(i.uv + 0.0001));
        const uint index = i.info.x + p.y * i.info.y + p.x;
        const uint pair = staging.Load((index >> 1) * 4);
        w = (index & 1) != 0 ? pair >> 16 : pair & 0xFFFF;
    }
    return float4(w & 31, (w >> 5) & 31, (w >> 10) & 31, (w >> 15) * 31) / 31.0;
}
