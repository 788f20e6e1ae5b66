struct Push { uint scale; };
[[vk::push_constant]] ConstantBuffer<Push> push;
[[vk::binding(0, 0)]] Texture2D<uint> native_vram;
float4 ps_main(float4 pos : SV_Position) : SV_Target0 {
    uint2 p = uint2(pos.xy) / push.scale;
    uint w = native_vram.Load(int3(p, 0));
    return float4(w & 31, (w >> 5) & 31, (w >> 10) & 31, (w >> 15) * 31) / 31.0;
}
