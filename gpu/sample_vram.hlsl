// The sample copy as the draw pipeline's fragment programs read it: through a
// view of plain integers, its texels' bits as stored, A1R5G5B5 or, with
// kWideSample, A2B10G10R10 (red in the low bits); the mask bit is alpha's top
// bit. A storage image (declared r32ui, and r16ui in the programs built for
// 16-bit texels): a CPU driver reads one in fewer steps than a sampled
// image's texel.
[[vk::binding(0, 0)]] RWTexture2D<uint> sample_vram;
[[vk::constant_id(0)]] const uint kWideSample = 0;

bool masked(uint t) { return kWideSample == 0 ? (t & 0x8000) != 0 : (t & 0x80000000u) != 0; }

// The destination pixel, read where it is drawn (the drawn image is the pass's
// input attachment), by the kinds made to read it: its channels as stored,
// fractions of 31 or of 1023, and the mask bit as alpha above one half.
[[vk::input_attachment_index(0)]] [[vk::binding(2, 0)]] SubpassInput<float4> destination;
[[vk::constant_id(2)]] const uint kReadsDestination = 0;

bool destination_masked() { return destination.SubpassLoad().a > 0.5; }
