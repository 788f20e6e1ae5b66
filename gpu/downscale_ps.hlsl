// The downscale pass: for each native pixel, the top-left sample of its s x s
// block of the scaled image, unchanged, so that sync_read reads whole pixels.
struct Push { uint scale; };
[[vk::push_constant]] ConstantBuffer<Push> push;
[[vk::binding(0, 0)]] Texture2D<float4> scaled_vram;
float4 ps_main(float4 pos : SV_Position) : SV_Target0 {
    uint2 p = uint2(pos.xy) * push.scale;
    return scaled_vram.Load(int3(p, 0));
}
