// The Vulkan renderer as the game runner makes it: what the constructor refuses
// (and that it refuses a bad scale without touching Vulkan), the scaled
// read-back's colours against the frame extraction's, true colour, and the
// sub-texel rule of direct-colour textures at a higher scale.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/frame.h"
#include "gpu/gpu.h"
#include "gpu/vk_renderer.h"
#include "gpu/vk_vram.h"
#include "tests/gpu/vulkan/vk_fixture.h"

namespace {

uint32_t xy(int x, int y) { return (static_cast<uint32_t>(x) & 0xFFFF) | (static_cast<uint32_t>(y) << 16); }
void gp0(std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) gpu_gp0_write(w);
}

// volk's entry points are plain function pointers: a test puts its own in for a
// while and the real one back afterwards.
template <typename Fn>
struct Swap {
    Fn& slot;
    Fn saved;
    Swap(Fn& s, Fn with) : slot(s), saved(s) { slot = with; }
    ~Swap() { slot = saved; }
};

int s_instances = 0;
PFN_vkCreateInstance s_real_create = nullptr;
VKAPI_ATTR VkResult VKAPI_CALL counting_create(const VkInstanceCreateInfo* ci, const VkAllocationCallbacks* a,
                                               VkInstance* out) {
    ++s_instances;
    return s_real_create(ci, a, out);
}

using VkRenderer = vk_test::VkTest;

TEST_F(VkRenderer, BadArgumentsAreRefusedWithoutTouchingVulkan) {
    s_instances = 0;
    s_real_create = vkCreateInstance;
    {
        Swap<PFN_vkCreateInstance> swap(vkCreateInstance, counting_create);
        EXPECT_EQ(vk_renderer_create(g_vram, 0, 0), nullptr);
        EXPECT_EQ(vk_renderer_create(g_vram, 9, 0), nullptr);
        EXPECT_EQ(vk_renderer_create(g_vram, -1, 1), nullptr);
        EXPECT_EQ(vk_renderer_create(nullptr, 1, 0), nullptr);
    }
    EXPECT_EQ(s_instances, 0);
    vk_renderer_destroy(nullptr);  // nothing to do
}

// The constructor loads the instance's entry points itself, through
// vkGetInstanceProcAddr: a test that wants a device to answer otherwise puts
// its function in there.
PFN_vkGetInstanceProcAddr s_prev_gipa = nullptr;
const char* s_override_name = nullptr;
PFN_vkVoidFunction s_override = nullptr;
PFN_vkVoidFunction s_overridden = nullptr;  // the real one
VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL overriding_gipa(VkInstance instance, const char* name) {
    PFN_vkVoidFunction f = s_prev_gipa(instance, name);
    if (instance && std::strcmp(name, s_override_name) == 0) {
        s_overridden = f;
        return s_override;
    }
    return f;
}

// Creates the renderer with one instance entry point of the device answering
// through with.
template <typename Fn>
GpuRenderer* create_with(const char* name, Fn with, int scale, int true_colour) {
    s_prev_gipa = vkGetInstanceProcAddr;
    s_override_name = name;
    s_override = reinterpret_cast<PFN_vkVoidFunction>(with);
    Swap<PFN_vkGetInstanceProcAddr> swap(vkGetInstanceProcAddr, overriding_gipa);
    return vk_renderer_create(g_vram, scale, true_colour);
}

VKAPI_ATTR void VKAPI_CALL small_device(VkPhysicalDevice d, VkPhysicalDeviceProperties* p) {
    const auto s_real_props = reinterpret_cast<PFN_vkGetPhysicalDeviceProperties>(s_overridden);
    s_real_props(d, p);
    VkPhysicalDeviceLimits& l = p->limits;
    l.maxImageDimension2D = 4096;
    l.maxFramebufferWidth = l.maxFramebufferHeight = 4096;
    l.maxViewportDimensions[0] = l.maxViewportDimensions[1] = 4096;
}

// A device whose largest image side is 4096 holds scale 4 but not 8.
TEST_F(VkRenderer, AScaleTheDeviceCannotHoldIsRefused) {
    GpuRenderer* eight = create_with("vkGetPhysicalDeviceProperties", small_device, 8, 0);
    GpuRenderer* four = create_with("vkGetPhysicalDeviceProperties", small_device, 4, 0);
    if (!four) return no_context();
    EXPECT_EQ(eight, nullptr);
    vk_renderer_destroy(eight);
    vk_renderer_destroy(four);
}

TEST_F(VkRenderer, NamesItsDeviceAndFillsEveryOperation) {
    GpuRenderer* r = vk_renderer_create(g_vram, 1, 0);
    if (!r) return no_context();
    VulkanContext probe;
    ASSERT_EQ(vkctx_create(&probe), 0);
    EXPECT_STREQ(vk_renderer_device_name(r), probe.properties.deviceName);
    vkctx_destroy(&probe);
    EXPECT_GT(std::strlen(vk_renderer_device_name(r)), 0u);
    EXPECT_EQ(r->ctx, static_cast<void*>(r));
    EXPECT_TRUE(r->triangle && r->rect && r->line && r->fill && r->copy && r->write && r->sync_read);
    vk_renderer_destroy(r);
}

VKAPI_ATTR void VKAPI_CALL no_16bit_target(VkPhysicalDevice d, VkFormat f, VkFormatProperties* out) {
    reinterpret_cast<PFN_vkGetPhysicalDeviceFormatProperties>(s_overridden)(d, f, out);
    if (f == VK_FORMAT_A1R5G5B5_UNORM_PACK16) out->optimalTilingFeatures &= ~VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT;
}

// The scaled picture, read back, shows every 15-bit colour as the frame
// extraction does ((v << 3) | (v >> 2)), in both image formats: a 1x
// screenshot is the same whichever renderer drew it.
TEST_F(VkRenderer, ScaledReadBackShowsColoursAsTheFrameExtractionDoes) {
    struct Case {
        int scale;
        bool force_10bit;
    };
    for (const Case c : {Case{1, false}, Case{2, false}, Case{1, true}, Case{3, true}}) {
        SCOPED_TRACE("scale " + std::to_string(c.scale) + (c.force_10bit ? ", 10-bit" : ", 16-bit"));
        GpuRenderer* r = c.force_10bit ? create_with("vkGetPhysicalDeviceFormatProperties", no_16bit_target, c.scale, 0)
                                       : vk_renderer_create(g_vram, c.scale, 0);
        if (!r) return no_context();
        EXPECT_EQ(static_cast<VulkanRenderer*>(r->ctx)->bytes_per_pixel, c.force_10bit ? 4u : 2u);
        gpu_init(r);
        // 64 x 32 words: every value of every channel, with and without the
        // mask bit, uploaded and then shown as a 64 x 32 display... read at 1x
        // through the frame extraction and scaled through the read-back.
        std::vector<uint32_t> words;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 64; x += 2) {
                auto px = [&](int k) {
                    return static_cast<uint32_t>((k & 31) | ((y & 31) << 5) | (((k + y) & 31) << 10) |
                                                 ((k & 32) << 10));
                };
                words.push_back(px(x) | px(x + 1) << 16);
            }
        }
        gp0({0xA0000000, xy(0, 0), xy(64, 32)});
        for (uint32_t w : words) gpu_gp0_write(w);
        gp0({0x60FFFFFF, xy(0, 40), xy(8, 8)});  // drawn, not uploaded
        gpu_gp1_write(0x05000000);
        gpu_gp1_write(0x08000001);  // 320 x 240 from (0, 0)
        gpu_gp1_write(0x03000000);
        gpu_sync_vram(0, 0, 320, 240);
        std::vector<uint8_t> rgb(320 * 240 * 3);
        int w = 0, h = 0;
        gpu_frame_rgb(rgb.data(), &w, &h);
        const int s = c.scale;
        std::vector<uint8_t> rgba(static_cast<size_t>(64 * s) * 48 * s * 4);
        ASSERT_EQ(vk_renderer_read_scaled(r, 0, 0, 64 * s, 48 * s, rgba.data()), 0);
        int wrong = 0;
        for (int y = 0; y < 48 && wrong < 5; ++y) {
            for (int x = 0; x < 64 && wrong < 5; ++x) {
                const uint8_t* want = &rgb[(static_cast<size_t>(y) * 320 + x) * 3];
                const uint8_t* got = &rgba[(static_cast<size_t>(y * s) * 64 * s + x * s) * 4];
                if (std::memcmp(want, got, 3) != 0) {
                    ++wrong;
                    ADD_FAILURE() << "(" << x << ", " << y << "): " << int(got[0]) << "," << int(got[1]) << ","
                                  << int(got[2]) << " want " << int(want[0]) << "," << int(want[1]) << ","
                                  << int(want[2]);
                }
                const bool mask = (g_vram[y * 1024 + x] & 0x8000) != 0;
                EXPECT_EQ(got[3], mask ? 255 : 0);
            }
        }
        gpu_init(nullptr);
        vk_renderer_destroy(r);
    }
}

// In true colour a modulated texel with colour 128 keeps its 8-bit expansion,
// a colour keeps all 8 bits, and nothing is dithered, dither flag or not.
TEST_F(VkRenderer, TrueColourKeepsEightBitsAndDoesNotDither) {
    GpuRenderer* r = vk_renderer_create(g_vram, 1, 1);
    if (!r) return no_context();
    gpu_init(r);
    const uint16_t texel = 3 | (17 << 5) | (30 << 10);
    gp0({0xA0000000, xy(640, 0), xy(2, 1), static_cast<uint32_t>(texel) | static_cast<uint32_t>(texel) << 16});
    gp0({0xE3000000, 0xE4000000 | (511u << 10) | 1023u, 0xE5000000});
    gp0({0xE100060A});  // dither on, 15-bit page at x 640
    // Shaded with every vertex at (0x57, 0x9A, 0xC3).
    gp0({0x30C39A57, xy(0, 0), 0x00C39A57, xy(40, 0), 0x00C39A57, xy(0, 40)});
    // Textured, modulated by 128, dithered, all texels from (0, 0) and (1, 0).
    gp0({0x34808080, xy(100, 0), 0x00000000, 0x00808080, xy(140, 0), (0x010Au << 16) | 0x0001, 0x00808080, xy(100, 40),
         0x0000});
    std::vector<uint8_t> rgba(200 * 20 * 4);
    ASSERT_EQ(vk_renderer_read_scaled(r, 0, 0, 200, 20, rgba.data()), 0);
    auto px = [&](int x, int y) { return &rgba[(static_cast<size_t>(y) * 200 + x) * 4]; };
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const uint8_t* p = px(5 + x, 5 + y);
            EXPECT_EQ(p[0], 0x57);
            EXPECT_EQ(p[1], 0x9A);
            EXPECT_EQ(p[2], 0xC3);
            const uint8_t* t = px(102 + x, 2 + y);
            EXPECT_EQ(t[0], (3 << 3) | (3 >> 2));
            EXPECT_EQ(t[1], (17 << 3) | (17 >> 2));
            EXPECT_EQ(t[2], (30 << 3) | (30 >> 2));
        }
    }
    gpu_init(nullptr);
    vk_renderer_destroy(r);
}

// At scale 2 a picture drawn with sub-pixel detail into a 15-bit texture page
// keeps that detail when textured 1:1 onto a rectangle; a 4-bit texture reads
// only the top-left sample of each stored word's block, so each of its texels
// comes out as whole blocks.
TEST_F(VkRenderer, DirectColourTexturesKeepTheirDetailAtScale2) {
    GpuRenderer* r = vk_renderer_create(g_vram, 2, 0);
    if (!r) return no_context();
    auto* vr = static_cast<VulkanRenderer*>(r->ctx);
    gpu_init(r);
    gp0({0xE3000000, 0xE4000000 | (511u << 10) | 1023u, 0xE5000000});
    // Page (768, 256): red, with a blue triangle whose edges run through the
    // middle of pixels.
    gp0({0x020000FF, xy(768, 256), xy(64, 64)});
    GpuDrawState s{};
    s.clip_x2 = 1023;
    s.clip_y2 = 511;
    GpuVertex v[3]{};
    v[0] = {768 * 16 + 8, 256 * 16 + 8, 0, 0, 255, 0, 0};
    v[1] = {800 * 16 + 8, 258 * 16, 0, 0, 255, 0, 0};
    v[2] = {770 * 16, 300 * 16 + 8, 0, 0, 255, 0, 0};
    r->triangle(r->ctx, &s, v);
    // The same triangle into the 4-bit page at (512, 256), whose CLUT on line
    // 500 maps each index to its own grey.
    for (int i = 0; i < 16; ++i) g_vram[500 * 1024 + i] = static_cast<uint16_t>(0x421 * (i + 1) | 0x8000);
    r->write(r->ctx, 0, 500, 16, 1);
    gp0({0x02000000, xy(512, 256), xy(16, 64)});
    for (GpuVertex& p : v) p.x -= 256 * 16;
    r->triangle(r->ctx, &s, v);
    gp0({0xE1000000 | 12 | 16 | (2 << 7), 0x65000000, xy(0, 0), 0x0000, xy(64, 64)});       // 15-bit, raw
    gp0({0xE1000000 | 8 | 16, 0x65000000, xy(100, 0), (500u << 22) | 0x0000, xy(64, 64)});  // 4-bit
    const int w = 128, h = 128;
    std::vector<uint8_t> page(w * h * 4), drawn(w * h * 4), paletted(w * h * 4);
    ASSERT_EQ(vk_renderer_read_scaled(r, 768 * 2, 256 * 2, w, h, page.data()), 0);
    ASSERT_EQ(vk_renderer_read_scaled(r, 0, 0, w, h, drawn.data()), 0);
    ASSERT_EQ(vk_renderer_read_scaled(r, 200, 0, w, h, paletted.data()), 0);
    EXPECT_EQ(page, drawn) << "the rectangle lost the texture's sub-texel detail";
    // The page itself has blocks that are not one colour; the 4-bit picture has none.
    auto uniform_blocks = [&](const std::vector<uint8_t>& p) {
        for (int y = 0; y < h; y += 2) {
            for (int x = 0; x < w; x += 2) {
                const uint8_t* a = &p[(static_cast<size_t>(y) * w + x) * 4];
                for (const int d : {4, w * 4, w * 4 + 4})
                    if (std::memcmp(a, a + d, 4) != 0) return false;
            }
        }
        return true;
    };
    EXPECT_FALSE(uniform_blocks(page));
    EXPECT_TRUE(uniform_blocks(paletted));
    EXPECT_EQ(vr->scale, 2);
    gpu_init(nullptr);
    vk_renderer_destroy(r);
}

}  // namespace

namespace {

// The scaled picture of a rectangle in VRAM pixels, RGBA.
std::vector<uint8_t> scaled(GpuRenderer* r, int s, int x, int y, int w, int h) {
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * s * h * s * 4);
    EXPECT_EQ(vk_renderer_read_scaled(r, x * s, y * s, w * s, h * s, rgba.data()), 0);
    return rgba;
}

// Scaled pixels whose colour differs, or whose alpha is not `alpha` (-1: any).
size_t differ(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int alpha) {
    size_t n = 0;
    for (size_t i = 0; i < a.size(); i += 4) {
        if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2] || (alpha >= 0 && b[i + 3] != alpha)) ++n;
    }
    return n;
}

// Detail finer than a VRAM pixel: a Gouraud triangle with sub-pixel corners.
void draw_detail(GpuRenderer* r, int x, int y, bool set_mask) {
    GpuDrawState st{};
    st.clip_x2 = 1023;
    st.clip_y2 = 511;
    st.flags = static_cast<uint8_t>(kDrawShaded | (set_mask ? kDrawSetMask : 0));
    GpuVertex v[3]{};
    v[0] = {x * 16 + 5, y * 16 + 11, 255, 0, 0, 0, 0};
    v[1] = {(x + 60) * 16 + 9, y * 16 + 3, 0, 255, 0, 0, 0};
    v[2] = {x * 16 + 13, (y + 50) * 16 + 7, 0, 0, 255, 0, 0};
    r->triangle(r->ctx, &st, v);
}

class VkMasked : public vk_test::VkTest, public ::testing::WithParamInterface<int> {};

// A copy or an upload under a mask rule keeps the picture at the render scale:
// a copied picture shows the source's detail, and the pixels the check rule
// keeps keep theirs.
TEST_P(VkMasked, MaskedCopiesAndUploadsKeepTheScaledDetail) {
    const int s = GetParam();
    GpuRenderer* r = vk_renderer_create(g_vram, s, 1);
    if (!r) return no_context();
    gpu_init(r);
    gp0({0xE3000000, 0xE4000000 | (511u << 10) | 1023u, 0xE5000000, 0xE6000000});
    gp0({0x02000000, xy(0, 0), xy(1024, 512)});
    draw_detail(r, 0, 0, false);
    const std::vector<uint8_t> source = scaled(r, s, 0, 0, 64, 64);

    // Set-mask copy, overlapping its own source too.
    gp0({0xE6000001, 0x80000000, xy(0, 0), xy(200, 0), xy(64, 64)});
    EXPECT_EQ(differ(source, scaled(r, s, 200, 0, 64, 64), 255), 0u);
    gp0({0xE6000000, 0x80000000, xy(0, 0), xy(300, 0), xy(64, 64)});
    gp0({0xE6000001, 0x80000000, xy(300, 0), xy(310, 4), xy(64, 64)});
    std::vector<uint8_t> moved = scaled(r, s, 310, 4, 64, 64);
    EXPECT_EQ(differ(source, moved, 255), 0u) << "an overlapping copy reads its whole source first";

    // Check-mask copy over masked detail: the pixels whose mask bit is set at
    // the render scale keep theirs, the others take the source's.
    gp0({0xE6000000, 0x0200FF00, xy(400, 0), xy(64, 64)});
    draw_detail(r, 404, 6, true);
    const std::vector<uint8_t> before = scaled(r, s, 400, 0, 64, 64);
    gp0({0xE6000002, 0x80000000, xy(0, 0), xy(400, 0), xy(64, 64)});
    const std::vector<uint8_t> after = scaled(r, s, 400, 0, 64, 64);
    size_t protected_kept = 0, copied = 0, wrong = 0;
    for (size_t i = 0; i < after.size(); i += 4) {
        const std::vector<uint8_t>& want = before[i + 3] == 255 ? before : source;
        const bool same = after[i] == want[i] && after[i + 1] == want[i + 1] && after[i + 2] == want[i + 2];
        wrong += !same;
        (before[i + 3] == 255 ? protected_kept : copied) += same;
    }
    EXPECT_GT(protected_kept, 0u);
    EXPECT_GT(copied, 0u);
    EXPECT_EQ(wrong, 0u);

    // A check-mask upload over masked detail keeps it; the rest is the upload.
    draw_detail(r, 600, 0, true);
    const std::vector<uint8_t> masked_before = scaled(r, s, 600, 0, 64, 64);
    gp0({0xE6000002, 0xA0000000, xy(600, 0), xy(64, 64)});
    for (int i = 0; i < 64 * 64 / 2; ++i) gpu_gp0_write(0x03E003E0);  // green
    const std::vector<uint8_t> uploaded = scaled(r, s, 600, 0, 64, 64);
    size_t kept = 0, green = 0, other = 0;
    for (size_t i = 0; i < uploaded.size(); i += 4) {
        if (masked_before[i + 3] == 255) {
            kept += std::memcmp(&uploaded[i], &masked_before[i], 4) == 0;
            other += std::memcmp(&uploaded[i], &masked_before[i], 4) != 0;
        } else {
            const bool g = uploaded[i] == 0 && uploaded[i + 1] == 255 && uploaded[i + 2] == 0;
            green += g;
            other += !g;
        }
    }
    EXPECT_GT(kept, 0u);
    EXPECT_GT(green, 0u);
    EXPECT_EQ(other, 0u);
    gp0({0xE6000000});
    gpu_init(nullptr);
    vk_renderer_destroy(r);
}

INSTANTIATE_TEST_SUITE_P(Scales, VkMasked, ::testing::Values(2, 4),
                         [](const ::testing::TestParamInfo<int>& i) { return "x" + std::to_string(i.param); });

}  // namespace
