// What the draw pipeline's programs share: its push constants, what draw_vs
// hands the fragment programs (draw_ps, words_ps, copy_ps), and the bits of a
// vertex's info.z they test (GpuDrawState::flags, then the batch's bits).
struct Push {
    uint scale;
    uint true_colour;
};
[[vk::push_constant]] ConstantBuffer<Push> push;

struct Varyings {
    float4 pos : SV_Position;
    [[vk::location(0)]] noperspective float3 colour : COLOR0;
    [[vk::location(1)]] noperspective float2 uv : TEXCOORD0;
    [[vk::location(2)]] nointerpolation uint3 info : TEXCOORD1;
};

static const uint kTextured = 0x01;
static const uint kRaw = 0x02;
static const uint kSemiTransparent = 0x08;
static const uint kDitherFlag = 0x10;
static const uint kSetMask = 0x20;
static const uint kCheckMask = 0x40;
static const uint kPixelAligned = 0x1000;  // kHwPixelAligned
static const uint kConstant = 0x2000;      // kHwWordsConstant
