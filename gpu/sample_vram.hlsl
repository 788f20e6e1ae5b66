// The sample copy as the draw pipeline's fragment programs read it: through a
// view of plain integers, its texels' bits as stored, A1R5G5B5 or, with
// kWideSample, A2B10G10R10 (red in the low bits); the mask bit is alpha's top
// bit. A storage image, read without a format: a CPU driver reads one in
// fewer steps than a sampled image's texel.
[[vk::binding(0, 0)]] RWTexture2D<uint> sample_vram;
[[vk::constant_id(0)]] const uint kWideSample = 0;

bool masked(uint t) { return kWideSample == 0 ? (t & 0x8000) != 0 : (t & 0x80000000u) != 0; }

// The destination pixel, read where it is drawn (the drawn image is the pass's
// input attachment), by the kinds made to read it: its bits as the sample copy
// would hold them.
[[vk::input_attachment_index(0)]] [[vk::binding(2, 0)]] SubpassInput<float4> destination;
[[vk::constant_id(2)]] const uint kReadsDestination = 0;

uint destination_bits() {
    const float4 t = destination.SubpassLoad();
    if (kWideSample == 0) {
        const uint3 c = uint3(t.rgb * 31.0 + 0.5);
        return (c.r << 10) | (c.g << 5) | c.b | (t.a > 0.5 ? 0x8000u : 0u);
    }
    const uint3 c = uint3(t.rgb * 1023.0 + 0.5);
    return c.r | (c.g << 10) | (c.b << 20) | (uint(t.a * 3.0 + 0.5) << 30);
}
