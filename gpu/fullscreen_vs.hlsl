float4 vs_main(uint i : SV_VertexID) : SV_Position {
    float2 p = float2(float((i << 1) & 2), float(i & 2));
    return float4(p * 2.0 - 1.0, 0.0, 1.0);
}
