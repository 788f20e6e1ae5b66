// The sample copy as the draw pipeline's fragment programs read it: through a
// view of plain integers, its texels' bits as stored, A1R5G5B5 or, with
// kWideSample, A2B10G10R10 (red in the low bits); the mask bit is alpha's top
// bit. A storage image, read without a format: a CPU driver reads one in
// fewer steps than a sampled image's texel.
[[vk::binding(0, 0)]] RWTexture2D<uint> sample_vram;
[[vk::constant_id(0)]] const uint kWideSample = 0;

bool masked(uint t) { return kWideSample == 0 ? (t & 0x8000) != 0 : (t & 0x80000000u) != 0; }
