// The full-screen triangle of the downscale pass: vertices (-1, -1), (3, -1)
// and (-1, 3) cover the whole framebuffer; the scissor chooses the area drawn.
float4 vs_main(uint i : SV_VertexID) : SV_Position {
    float2 p = float2(float((i << 1) & 2), float(i & 2));
    return float4(p * 2.0 - 1.0, 0.0, 1.0);
}
