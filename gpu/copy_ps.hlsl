// A VRAM-to-VRAM copy under a mask rule, drawn by the draw pipeline at the
// render scale, so that the picture keeps its detail: each pixel of the
// destination takes the sample copy's texel at the same place in the source
// (uv runs over the source in VRAM pixels), bits as stored, with the mask bit
// set when the set-mask rule is on; under the check-mask rule a destination
// pixel whose mask bit is set keeps its value. The sample copy holds the source
// as it was before the copy, so overlapping rectangles behave as if the whole
// source were read first.
#include "gpu/draw_interface.hlsl"
#include "gpu/sample_vram.hlsl"

float4 ps_main(Varyings i) : SV_Target0 {
    const uint flags = i.info.z;
    const int s = int(push.scale);
    if (kReadsDestination != 0 && (flags & kCheckMask) != 0 && destination_masked()) discard;
    const int2 at = int2(floor(i.uv * float(s) + 0.0001)) & int2(1024 * s - 1, 512 * s - 1);
    const uint t = sample_vram[at];
    const float mask = ((flags & kSetMask) != 0 || masked(t)) ? 1.0 : 0.0;
    if (kWideSample == 0) return float4(float3((t >> 10) & 31, (t >> 5) & 31, t & 31) / 31.0, mask);
    return float4(float3(t & 1023, (t >> 10) & 1023, (t >> 20) & 1023) / 1023.0, mask);
}
