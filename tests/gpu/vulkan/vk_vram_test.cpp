// Video memory on the real device: fills, copies, uploads and downloads through
// the GPU core, compared word for word with the same packets run on the CPU
// alone, at every scale and in both image formats; and the choices and faults
// of the VRAM layer's set-up and read-back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/vk_objects.h"
#include "gpu/vk_vram.h"
#include "tests/common/test_util.h"
#include "tests/common/vk_harness.h"
#include "tests/gpu/vulkan/vk_fixture.h"

namespace {

using vk_harness::Open;
using vk_harness::VramRenderer;

// Packs a GP0 coordinate or size word: x in the low half, y in the high half. The mask on x keeps
// a negative or oversized x from spilling into y.
uint32_t xy(int x, int y) { return (static_cast<uint32_t>(x) & 0xFFFF) | (static_cast<uint32_t>(y) << 16); }
void gp0(std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) gpu_gp0_write(w);
}

// A small linear congruential generator. The same seed gives the same sequence, which is what lets
// the CPU run and the device run send identical packets.
struct Rng {
    uint32_t s;
    uint32_t next() {
        // The product wraps modulo 2^32 by design. The low eight bits of such a state repeat with
        // short periods, so they are shifted out and 24 bits come back.
        s = s * 1103515245u + 12345u;
        return s >> 8;
    }
    uint16_t pixel() { return static_cast<uint16_t>(next() ^ (next() << 8)); }
};

// Sends an upload header and then exactly as many data words as the rectangle needs; a word too
// few or too many would put the packets that follow out of step.
void upload(Rng& rng, int x, int y, int w, int h) {
    gp0({0xA0000000, xy(x, y), xy(w, h)});
    // A zero width stands for 1024 and a zero height for 512, so upload(rng, 0, 0, 0, 0) sends all
    // 524288 pixels as 262144 words.
    const int pixels = (w == 0 ? 1024 : w) * (h == 0 ? 512 : h);
    // Two pixels go in a word. An odd count is rounded up: 3x3 is 9 pixels and takes 5 words, the
    // last one's high half being padding.
    for (int i = 0; i < pixels; i += 2) gpu_gp0_write(rng.pixel() | (uint32_t{rng.pixel()} << 16));
}

// Appends the rectangle to out, so that several downloads can be compared as one list. Unlike
// upload it gives a zero size no special meaning: it would read no words at all.
void download(std::vector<uint16_t>& out, int x, int y, int w, int h) {
    gp0({0xC0000000, xy(x, y), xy(w, h)});
    for (int i = 0; i < w * h; i += 2) {
        const uint32_t word = gpu_read();
        out.push_back(static_cast<uint16_t>(word));
        // With an odd pixel count the high half of the last word is padding and is left out of the
        // result.
        if (i + 1 < w * h) out.push_back(static_cast<uint16_t>(word >> 16));
    }
}

void copy(int sx, int sy, int dx, int dy, int w, int h) { gp0({0x80000000, xy(sx, sy), xy(dx, dy), xy(w, h)}); }

// The opcode takes the top byte of the first word and the colour the 24 bits below it, so rgb must
// not reach above bit 23.
void fill(uint32_t rgb, int x, int y, int w, int h) { gp0({0x02000000 | rgb, xy(x, y), xy(w, h)}); }

// The packets of the comparison. With stale set, g_vram is scribbled over at
// points where a device picture would differ from it (as after drawing), so
// that only what the device holds can give the right words.
std::vector<uint16_t> transfer_sequence(bool stale) {
    // Fixed seeds make every call build the same packets. The junk has a generator of its own, so
    // that scribbling does not shift the words the uploads draw from rng.
    Rng rng{12345};
    Rng junk{999};
    // On the CPU alone g_vram is the picture itself, so there the scribble must do nothing; with a
    // device it becomes a copy that may be out of date.
    auto scribble = [&] {
        if (!stale) return;
        for (uint16_t& p : g_vram) p = junk.pixel();
    };
    std::vector<uint16_t> downloads;
    // Overwriting the whole picture first makes the result independent of what an earlier test
    // left in g_vram or on the device.
    upload(rng, 0, 0, 0, 0);              // all of VRAM, random words and mask bits
    fill(0x00F8F8F8, 1008, 500, 32, 24);  // wraps both ways
    fill(0x0000F800, 100, 200, 0, 8);     // no width: nothing
    fill(0x00123456, 16, 300, 0x3FF, 5);  // 1024 wide from x 16
    scribble();
    copy(100, 100, 104, 102, 200, 150);  // overlapping, down and right
    copy(300, 300, 296, 298, 64, 64);    // overlapping, up and left
    copy(1000, 490, 10, 5, 48, 40);      // source wraps
    copy(20, 20, 1010, 505, 30, 20);     // destination wraps
    copy(1000, 500, 1010, 505, 40, 20);  // both wrap, overlapping
    copy(1, 1, 0, 0, 0, 0);              // all of VRAM, one pixel up and left
    upload(rng, 1000, 500, 48, 24);      // wraps both ways
    upload(rng, 5, 5, 3, 3);             // odd pixel count
    scribble();
    // The rectangle crosses both edges (1000 + 48 > 1024 and 500 + 24 > 512). The scribble just
    // before it means that the words have to be fetched from the device.
    download(downloads, 1000, 500, 48, 24);
    download(downloads, 1020, 2, 10, 3);
    scribble();
    // The mask setting stays in force until the next 0xE6 packet, so the copy and the upload below
    // both run under it.
    gp0({0xE6000001});  // set mask
    copy(0, 0, 512, 256, 32, 32);
    upload(rng, 600, 100, 4, 4);
    scribble();
    // With the mask check on, what a write does depends on the pixels already at its destination.
    // The scribble above puts wrong mask bits in g_vram, so a check made against it would change
    // the result.
    gp0({0xE6000002});  // check mask
    copy(40, 40, 44, 44, 32, 32);
    upload(rng, 1022, 510, 4, 4);
    scribble();
    gp0({0xE6000003});
    copy(1000, 500, 990, 495, 40, 20);
    upload(rng, 200, 7, 5, 1);
    // Both mask settings go back to off, so the sequence ends in the state it began in.
    gp0({0xE6000000});
    // Leaves g_vram as junk on return, so the caller has to sync the picture back before comparing
    // it.
    scribble();
    return downloads;
}

// Counts all differing words but prints the first eight, so a wholly wrong picture still gives a
// short message. An index becomes a position by the 1024-word row: 1034 is shown as (10, 1).
std::string first_differences(const uint16_t* got, const std::vector<uint16_t>& want, size_t n) {
    std::string s;
    int shown = 0;
    size_t count = 0;
    for (size_t i = 0; i < n; ++i) {
        if (got[i] == want[i]) continue;
        ++count;
        if (shown++ < 8) {
            char line[96];
            std::snprintf(line, sizeof line, "  at (%zu, %zu): 0x%04X, want 0x%04X\n", i % 1024, i / 1024, got[i],
                          want[i]);
            s += line;
        }
    }
    return std::to_string(count) + " words differ\n" + s;
}

// One run of the comparison: the factor by which the device picture is enlarged, and whether it
// uses the 10-bit images (1) or the 16-bit ones (0).
struct Params {
    int scale;
    int true_colour;
};

class VkTransfers : public vk_test::VkTest, public ::testing::WithParamInterface<Params> {};

TEST_P(VkTransfers, MatchTheCpuWordForWord) {
    const Params p = GetParam();
    // Without a renderer the core works on g_vram alone; this run gives the reference. It comes
    // first, and its picture is copied, because the device run below reuses the same array.
    gpu_init(nullptr);
    const std::vector<uint16_t> want_downloads = transfer_sequence(false);
    const std::vector<uint16_t> want(g_vram, g_vram + kVramPixels);

    VramRenderer vr;
    const Open o = vr.open(p.scale, p.true_colour);
    if (o == Open::no_device) return no_context();
    ASSERT_EQ(o, Open::ok);
    // A 16-bit image takes 2 bytes a pixel and a 10-bit one 4. This catches a quiet fallback to
    // the wide format, which would leave the 16-bit path untested under its name.
    EXPECT_EQ(vr.r->bytes_per_pixel, p.true_colour ? 4u : 2u);
    // Attaches the renderer and starts the core again, so that the second run begins from the same
    // state as the first.
    gpu_init(vr.header());
    const std::vector<uint16_t> downloads = transfer_sequence(true);
    // The sequence ended by scribbling over g_vram, so the whole picture has to come back from the
    // device before it is compared.
    gpu_sync_vram(0, 0, 1024, 512);
    const std::vector<uint16_t> got(g_vram, g_vram + kVramPixels);
    // Detaches the renderer while vr is still alive; the core outlives this test and must not keep
    // its header.
    gpu_init(nullptr);
    EXPECT_EQ(downloads, want_downloads);
    // The comparison is made by hand so that a failure prints coordinates and a short list instead
    // of raw elements.
    EXPECT_TRUE(got == want) << first_differences(got.data(), want, kVramPixels);
}

// Runs every scale of 1, 2, 4 and 8 in both formats.
INSTANTIATE_TEST_SUITE_P(Scales, VkTransfers,
                         ::testing::Values(Params{1, 0}, Params{2, 0}, Params{4, 0}, Params{8, 0}, Params{1, 1},
                                           Params{2, 1}, Params{4, 1}, Params{8, 1}),
                         [](const ::testing::TestParamInfo<Params>& i) {
                             // Gives names such as x4_10bit. The test library accepts only
                             // letters, digits and underscores here, and the names must differ
                             // from one another.
                             return "x" + std::to_string(i.param.scale) + (i.param.true_colour ? "_10bit" : "_16bit");
                         });

TEST(VkScale, FitsTheImageFramebufferAndViewportLimits) {
    VkPhysicalDeviceLimits minimum{};  // the guaranteed minimum of each is 4096
    minimum.maxImageDimension2D = 4096;
    minimum.maxFramebufferWidth = 4096;
    minimum.maxFramebufferHeight = 4096;
    minimum.maxViewportDimensions[0] = 4096;
    minimum.maxViewportDimensions[1] = 4096;
    // The picture at scale n is 1024n by 512n. At 4 that is 4096x2048, which just fits the
    // minimum; at 5 the width of 5120 does not.
    EXPECT_TRUE(vkr_scale_fits(minimum, 4));
    EXPECT_FALSE(vkr_scale_fits(minimum, 5));
    // Zero is refused although no limit is exceeded.
    EXPECT_FALSE(vkr_scale_fits(minimum, 0));
    EXPECT_FALSE(vkr_scale_fits(minimum, 9));
    VkPhysicalDeviceLimits big = minimum;
    // Scale 8 needs 8192x4096. These are the smallest limits that allow it, so taking one away
    // from any of them below must turn the answer round.
    big.maxImageDimension2D = big.maxFramebufferWidth = big.maxViewportDimensions[0] = 8192;
    big.maxFramebufferHeight = big.maxViewportDimensions[1] = 4096;
    EXPECT_TRUE(vkr_scale_fits(big, 8));
    // A pointer to member lets one loop body lower a different limit in each round.
    struct Case {
        const char* what;
        uint32_t VkPhysicalDeviceLimits::*field;
    };
    for (const Case c : {Case{"image", &VkPhysicalDeviceLimits::maxImageDimension2D},
                         Case{"framebuffer width", &VkPhysicalDeviceLimits::maxFramebufferWidth}}) {
        VkPhysicalDeviceLimits l = big;
        // One short of the 8192 the width needs. Starting from a fresh copy of big keeps the other
        // limits sufficient, so a refusal can only come from this field.
        l.*c.field = 8191;
        EXPECT_FALSE(vkr_scale_fits(l, 8)) << c.what;
    }
    VkPhysicalDeviceLimits l = big;
    // The height needs 4096 at scale 8, half the width, so the shortfall here is tested at 4095.
    l.maxFramebufferHeight = 4095;
    EXPECT_FALSE(vkr_scale_fits(l, 8)) << "framebuffer height";
    l = big;
    l.maxViewportDimensions[0] = 8191;
    EXPECT_FALSE(vkr_scale_fits(l, 8)) << "viewport width";
    l = big;
    l.maxViewportDimensions[1] = 4095;
    EXPECT_FALSE(vkr_scale_fits(l, 8)) << "viewport height";
}

TEST(VkFormat, AsksForWhatTheImagesUse) {
    constexpr VkFormatFeatureFlags sampled = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
    constexpr VkFormatFeatureFlags attach = VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT;
    constexpr VkFormatFeatureFlags blend = VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT;
    constexpr VkFormatFeatureFlags src = VK_FORMAT_FEATURE_TRANSFER_SRC_BIT;
    constexpr VkFormatFeatureFlags dst = VK_FORMAT_FEATURE_TRANSFER_DST_BIT;
    // features is what the device offers for the 16-bit colour format; bytes is the expected pixel
    // size, 2 when that format is taken and 4 for the 10-bit one.
    struct Case {
        const char* what;
        VkFormatFeatureFlags features;
        int true_colour;
        uint32_t bytes;
    };
    const Case cases[] = {
        {"all used features", sampled | attach | src | dst, 0, 2},
        {"blending is never used", sampled | attach | src | dst, 0, 2},
        {"blending alone is no attachment", sampled | blend | src | dst, 0, 4},
        {"no sampling", attach | blend | src | dst, 0, 4},
        {"no transfer source", sampled | attach | blend | dst, 0, 4},
        {"no transfer destination", sampled | attach | blend | src, 0, 4},
        {"true colour", sampled | attach | blend | src | dst, 1, 4},
    };
    for (const Case& c : cases) {
        uint32_t bytes = 0;
        // The second argument holds the features of the 16-bit integer format used for the view.
        // It offers storage images throughout this loop, so the outcome rests on the row's own
        // features.
        const VkFormat f = vkr_choose_format(c.features, VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT, c.true_colour, &bytes);
        EXPECT_EQ(bytes, c.bytes) << c.what;
        EXPECT_EQ(f, c.bytes == 2 ? VK_FORMAT_A1R5G5B5_UNORM_PACK16 : VK_FORMAT_A2B10G10R10_UNORM_PACK32) << c.what;
    }
    // 16-bit texels are read through a view of 16-bit integers as a storage
    // image: without one, the 32-bit images (whose view is always one).
    uint32_t bytes = 0;
    // The colour format has all it needs here, but the integer format offers sampling and no
    // storage image, and that alone is enough to force the wide format.
    EXPECT_EQ(vkr_choose_format(sampled | attach | src | dst, sampled, 0, &bytes), VK_FORMAT_A2B10G10R10_UNORM_PACK32);
    EXPECT_EQ(bytes, 4u);
}

// Checks the choice on made-up memory tables, without a device: only the context's memory
// properties are filled in.
TEST(VkReadbackMemory, PrefersHostCached) {
    constexpr VkMemoryPropertyFlags local = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    constexpr VkMemoryPropertyFlags visible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    constexpr VkMemoryPropertyFlags coherent = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    constexpr VkMemoryPropertyFlags cached = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
    // Bit i of bits says whether the buffer may use type i; want is the index of the type to
    // choose, or -1 for none. In the fifth case bits is 1, so type 0 is right although type 1 is
    // cached.
    struct Case {
        const char* what;
        std::vector<VkMemoryPropertyFlags> types;
        uint32_t bits;
        int want;
    };
    const Case cases[] = {
        {"cached coherent over plain coherent", {local, visible | coherent, visible | coherent | cached}, 7, 2},
        {"cached without coherence over uncached", {visible | coherent, visible | cached}, 3, 1},
        {"cached coherent over cached alone", {visible | cached, visible | cached | coherent}, 3, 1},
        {"uncached when that is all", {local, visible | coherent}, 3, 1},
        {"a cached type the buffer may not use", {visible | coherent, visible | coherent | cached}, 1, 0},
        {"nothing visible", {local, local | cached}, 3, -1},
    };
    for (const Case& c : cases) {
        VulkanContext ctx{};
        ctx.memory_properties.memoryTypeCount = static_cast<uint32_t>(c.types.size());
        for (size_t i = 0; i < c.types.size(); ++i) ctx.memory_properties.memoryTypes[i].propertyFlags = c.types[i];
        EXPECT_EQ(vkobj_readback_memory_type(&ctx, c.bits), c.want) << c.what;
    }
}

using VkVram = vk_test::VkTest;

// volk's entry points are plain function pointers: a test puts its own in for a
// while and the real one back afterwards.
template <typename Fn>
struct Swap {
    Fn& slot;
    Fn saved;
    Swap(Fn& s, Fn with) : slot(s), saved(s) { slot = with; }
    ~Swap() { slot = saved; }
};

// The hook is a plain function and can capture nothing, so the real entry point and what to strip
// are passed to it through these statics.
PFN_vkGetPhysicalDeviceFormatProperties s_real_format = nullptr;
VkFormat s_strip_format = VK_FORMAT_UNDEFINED;
VkFormatFeatureFlags s_strip = 0;
// Asks the real driver and then removes the chosen feature bits from one format. Other formats,
// and the linear and buffer features, pass through unchanged.
VKAPI_ATTR void VKAPI_CALL stripped_format(VkPhysicalDevice d, VkFormat f, VkFormatProperties* out) {
    s_real_format(d, f, out);
    if (f == s_strip_format) out->optimalTilingFeatures &= ~s_strip;
}

// A device lacking the colour attachment for A1R5G5B5 gets 10-bit images;
// lacking only blending, which is never used, it keeps the 16-bit ones; lacking
// storage images of R16_UINT (the 16-bit images' view), it gets 10-bit ones.
// Either way a fill with the mask bit reads back as written.
TEST_F(VkVram, FormatFollowsTheColourAttachmentFeature) {
    struct Case {
        VkFormat format;
        VkFormatFeatureFlags strip;
        VkFormat want;
    };
    constexpr VkFormat a1r5g5b5 = VK_FORMAT_A1R5G5B5_UNORM_PACK16;
    for (const Case c :
         {Case{a1r5g5b5, VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT, VK_FORMAT_A2B10G10R10_UNORM_PACK32},
          Case{a1r5g5b5, VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT, a1r5g5b5},
          Case{VK_FORMAT_R16_UINT, VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT, VK_FORMAT_A2B10G10R10_UNORM_PACK32}}) {
        VramRenderer vr;
        s_strip_format = c.format;
        s_strip = c.strip;
        // The hook is installed from the callback that runs inside open, late enough for the entry
        // point to be loaded and early enough to affect the choice of format.
        const Open o = vr.open(1, 0, 64, [] {
            s_real_format = vkGetPhysicalDeviceFormatProperties;
            vkGetPhysicalDeviceFormatProperties = stripped_format;
        });
        // The saved pointer is still null if open gave up before running the callback, and then
        // there is nothing to put back. This stands before the returns so that no exit leaves the
        // hook in place.
        if (s_real_format) vkGetPhysicalDeviceFormatProperties = s_real_format;
        // Cleared so that the next case's check does not act on a pointer saved by this one.
        s_real_format = nullptr;
        if (o == Open::no_device) return no_context();
        ASSERT_EQ(o, Open::ok);
        EXPECT_EQ(vr.r->format, c.want);
        // Clears the word on the CPU side, so that the 0x801F expected below can only have come
        // from the device.
        g_vram[0] = 0;
        // 0x801F is the mask bit (bit 15) with red at 31. It shows that the chosen format carries
        // the mask bit as well as the colour.
        vkr_fill(vr.r, 0, 0, 16, 1, 0x801F);
        vkr_sync_read(vr.r, 0, 0, 1, 1);
        EXPECT_EQ(g_vram[0], 0x801F);
    }
}

int s_pipelines = 0;
// Fails as a driver would, with a null handle and an error code. The code is -2, the number the
// test looks for in the message.
VKAPI_ATTR VkResult VKAPI_CALL no_shader(VkDevice, const VkShaderModuleCreateInfo*, const VkAllocationCallbacks*,
                                         VkShaderModule* m) {
    *m = VK_NULL_HANDLE;
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
}
// Counts the call and fails it, so a set-up that went on after the bad shader module would be
// noticed without giving the driver a null module.
VKAPI_ATTR VkResult VKAPI_CALL count_pipelines(VkDevice, VkPipelineCache, uint32_t, const VkGraphicsPipelineCreateInfo*,
                                               const VkAllocationCallbacks*, VkPipeline*) {
    ++s_pipelines;
    return VK_ERROR_INITIALIZATION_FAILED;
}

TEST_F(VkVram, FailedShaderModuleStopsTheSetUp) {
    VulkanContext probe;
    // Finds out whether there is a usable device before anything is swapped, so that a machine
    // without one is skipped and not mistaken for the expected failure.
    if (vkctx_create(&probe) != 0) return no_context();
    vkctx_destroy(&probe);
    s_pipelines = 0;
    VramRenderer vr;
    testing::internal::CaptureStderr();
    std::function<void()> undo;
    PFN_vkCreateShaderModule real_shader = nullptr;
    PFN_vkCreateGraphicsPipelines real_pipelines = nullptr;
    const Open o = vr.open(1, 0, 64, [&] {
        real_shader = vkCreateShaderModule;
        real_pipelines = vkCreateGraphicsPipelines;
        vkCreateShaderModule = no_shader;
        vkCreateGraphicsPipelines = count_pipelines;
    });
    // The real functions return before the checks and before vr is destroyed, so later tests do
    // not see the failing ones.
    vkCreateShaderModule = real_shader;
    vkCreateGraphicsPipelines = real_pipelines;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(o, Open::failed);
    EXPECT_EQ(s_pipelines, 0);
    // Exactly one message is wanted: the set-up must stop at the first module that fails and not
    // report the others too.
    EXPECT_EQ(test_common::count_of(err, "[kelvarin] Vulkan shader module could not be created (-2)\n"), 1) << err;
}

// The calls of interest in the order they were made; the test searches them for their relative
// order.
struct Recorded {
    std::vector<std::string> steps;
};
Recorded s_rec;
PFN_vkCmdPipelineBarrier s_real_barrier = nullptr;
PFN_vkCmdCopyImageToBuffer s_real_to_buffer = nullptr;
PFN_vkCmdDispatch s_real_dispatch = nullptr;
PFN_vkQueueSubmit s_real_submit = nullptr;
// Logs "host barrier" when the barrier runs from the copy or compute work to the host stage and
// also grants host reads; either half alone does not make the data visible. Image barriers are not
// searched, as the host reads a buffer.
VKAPI_ATTR void VKAPI_CALL log_barrier(VkCommandBuffer cb, VkPipelineStageFlags src, VkPipelineStageFlags dst,
                                       VkDependencyFlags f, uint32_t nm, const VkMemoryBarrier* m, uint32_t nb,
                                       const VkBufferMemoryBarrier* b, uint32_t ni, const VkImageMemoryBarrier* i) {
    bool host = (dst & VK_PIPELINE_STAGE_HOST_BIT) &&
                (src & (VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT |
                        VK_PIPELINE_STAGE_ALL_COMMANDS_BIT));
    bool read = false;
    for (uint32_t k = 0; k < nm; ++k) read |= (m[k].dstAccessMask & VK_ACCESS_HOST_READ_BIT) != 0;
    for (uint32_t k = 0; k < nb; ++k) read |= (b[k].dstAccessMask & VK_ACCESS_HOST_READ_BIT) != 0;
    s_rec.steps.push_back(host && read ? "host barrier" : "barrier");
    s_real_barrier(cb, src, dst, f, nm, m, nb, b, ni, i);
}
VKAPI_ATTR void VKAPI_CALL log_to_buffer(VkCommandBuffer cb, VkImage img, VkImageLayout l, VkBuffer buf, uint32_t n,
                                         const VkBufferImageCopy* r) {
    s_rec.steps.push_back("to buffer");
    s_real_to_buffer(cb, img, l, buf, n, r);
}
// Logged under the same name as a copy, because the scaled read-back fills its buffer from a
// compute shader. The test can then look for one word in both passes.
VKAPI_ATTR void VKAPI_CALL log_dispatch(VkCommandBuffer cb, uint32_t x, uint32_t y, uint32_t z) {
    s_rec.steps.push_back("to buffer");
    s_real_dispatch(cb, x, y, z);
}
VKAPI_ATTR VkResult VKAPI_CALL log_submit(VkQueue q, uint32_t n, const VkSubmitInfo* s, VkFence f) {
    s_rec.steps.push_back("submit");
    return s_real_submit(q, n, s, f);
}

// Between the copy (or the scaled read-back's conversion) into a read-back
// buffer and the submit whose wait the host relies on, the device's writes are
// made visible to host reads.
TEST_F(VkVram, ReadBackIsMadeVisibleToTheHost) {
    VramRenderer vr;
    const Open o = vr.open(2, 0);
    if (o == Open::no_device) return no_context();
    ASSERT_EQ(o, Open::ok);
    std::vector<uint8_t> rgba(16 * 16 * 4);
    // Pass 0 takes the plain VRAM read-back, with a rectangle that wraps both ways, and pass 1 the
    // scaled one.
    for (int pass = 0; pass < 2; ++pass) {
        s_rec.steps.clear();
        // Saved after open, when the device's entry points are loaded, and again in each pass from
        // the restored values.
        s_real_barrier = vkCmdPipelineBarrier;
        s_real_to_buffer = vkCmdCopyImageToBuffer;
        s_real_submit = vkQueueSubmit;
        s_real_dispatch = vkCmdDispatch;
        vkCmdPipelineBarrier = log_barrier;
        vkCmdCopyImageToBuffer = log_to_buffer;
        vkCmdDispatch = log_dispatch;
        vkQueueSubmit = log_submit;
        if (pass == 0)
            vkr_sync_read(vr.r, 1000, 500, 48, 24);
        else
            EXPECT_EQ(vk_renderer_read_scaled(vr.header(), 0, 0, 16, 16, rgba.data()), 0);
        // Restored before the first assertion, since a failing ASSERT leaves the test at once.
        vkCmdPipelineBarrier = s_real_barrier;
        vkCmdCopyImageToBuffer = s_real_to_buffer;
        vkCmdDispatch = s_real_dispatch;
        vkQueueSubmit = s_real_submit;
        // The steps become one string such as "barrier; to buffer; host barrier; submit; ". The
        // searches for the barrier and the submit both start from the copy, so barriers recorded
        // earlier do not count.
        std::string trace;
        for (const auto& s : s_rec.steps) trace += s + "; ";
        const size_t copy_at = trace.find("to buffer");
        const size_t host_at = trace.find("host barrier", copy_at);
        const size_t submit_at = trace.find("submit", copy_at);
        ASSERT_NE(copy_at, std::string::npos) << trace;
        EXPECT_NE(host_at, std::string::npos) << trace;
        EXPECT_LT(host_at, submit_at) << trace;
    }
    // The buffer the host reads lives in host-cached memory where the device has it.
    const VkPhysicalDeviceMemoryProperties& mp = vr.r->context.memory_properties;
    bool device_has_cached = false;
    for (uint32_t i = 0; i < mp.memoryTypeCount; ++i) {
        device_has_cached |= (mp.memoryTypes[i].propertyFlags & VK_MEMORY_PROPERTY_HOST_CACHED_BIT) != 0;
    }
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(vr.r->context.device, vr.r->readback_staging.buffer, &req);
    // Repeats the choice with the real buffer's own type bits, which limit the types it may use.
    const int type = vkobj_readback_memory_type(&vr.r->context, req.memoryTypeBits);
    ASSERT_GE(type, 0);
    if (device_has_cached) {
        EXPECT_TRUE(mp.memoryTypes[type].propertyFlags & VK_MEMORY_PROPERTY_HOST_CACHED_BIT);
    }
}

TEST_F(VkVram, ReadScaledChecksTheRectangleAndConverts) {
    for (int true_colour : {0, 1}) {
        SCOPED_TRACE(true_colour ? "10-bit" : "16-bit");
        VramRenderer vr;
        const Open o = vr.open(2, true_colour);
        if (o == Open::no_device) return no_context();
        ASSERT_EQ(o, Open::ok);
        // Room for the whole picture at scale 2, 2048x1024 with four bytes a pixel. The filler
        // 0xEE shows whether a refused read wrote to the start of the buffer.
        std::vector<uint8_t> rgba(2048u * 1024 * 4, 0xEE);
        // An empty width, a negative x, then a rectangle one past each far edge: 2045 + 4 is 2049
        // and 1021 + 4 is 1025. Scaled reads refuse such rectangles and do not wrap.
        EXPECT_EQ(vk_renderer_read_scaled(vr.header(), 0, 0, 0, 4, rgba.data()), -1);
        EXPECT_EQ(vk_renderer_read_scaled(vr.header(), -1, 0, 4, 4, rgba.data()), -1);
        EXPECT_EQ(vk_renderer_read_scaled(vr.header(), 2045, 0, 4, 4, rgba.data()), -1);
        EXPECT_EQ(vk_renderer_read_scaled(vr.header(), 0, 1021, 4, 4, rgba.data()), -1);
        EXPECT_EQ(rgba[0], 0xEE);
        // Red 31 and blue 16 with the mask bit at (16, 0), 16x1: scaled pixels 32-63 of rows 0-1.
        vkr_fill(vr.r, 16, 0, 16, 1, 0x801F | (16 << 10));
        ASSERT_EQ(vk_renderer_read_scaled(vr.header(), 0, 0, 640, 480, rgba.data()), 0);
        // Pixel (40, 1) of a picture 640 wide: inside the filled columns 32-63 and on the second
        // of the two rows that one VRAM row becomes.
        const uint8_t* fill_px = &rgba[(1 * 640 + 40) * 4];
        EXPECT_EQ(fill_px[0], 255);
        EXPECT_EQ(fill_px[1], 0);
        // Blue 16 of 31 widens to 528 of 1023 in the 10-bit image. Rounded to eight bits both
        // routes give 132: 135151 / 1023 and 4095 / 31.
        EXPECT_EQ(fill_px[2], true_colour ? (528 * 255 + 511) / 1023 : (16 * 255 + 15) / 31);
        EXPECT_EQ(fill_px[3], 255);
        // The pixel just left of the fill. Its alpha is 0 too, since alpha follows the mask bit.
        const uint8_t* black = &rgba[(1 * 640 + 31) * 4];
        EXPECT_EQ(black[0] | black[1] | black[2] | black[3], 0);
        // The whole scaled picture at once, whatever its size; and as RGB24,
        // the same colours without alpha, in three bytes a pixel (an odd width).
        ASSERT_EQ(vk_renderer_read_scaled(vr.header(), 0, 0, 2048, 1024, rgba.data()), 0);
        EXPECT_EQ(rgba[(1 * 2048 + 40) * 4 + 3], 255);
        std::vector<uint8_t> rgb(2048u * 1024 * 3 + 1, 0xEE);
        ASSERT_EQ(vk_renderer_read_scaled_rgb(vr.header(), 0, 0, 2047, 1023, rgb.data()), 0);
        bool same = true;
        for (int y = 0; y < 1023 && same; ++y) {
            for (int x = 0; x < 2047; ++x) {
                // The two buffers have different row lengths, 2048 and 2047 pixels, so each needs
                // its own index. RGB rows are packed without padding even at 6141 bytes.
                const uint8_t* a = &rgba[(static_cast<size_t>(y) * 2048 + x) * 4];
                const uint8_t* b = &rgb[(static_cast<size_t>(y) * 2047 + x) * 3];
                if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) same = false;
            }
        }
        EXPECT_TRUE(same);
        EXPECT_EQ(rgb[2047u * 1023 * 3], 0xEE);  // nothing past the picture
        // Read where the device left it: the same bytes, and nothing for a
        // rectangle out of range.
        const uint8_t* picture = vk_renderer_picture_rgb(vr.header(), 0, 0, 2047, 1023);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(std::memcmp(picture, rgb.data(), 2047u * 1023 * 3), 0);
        EXPECT_EQ(vk_renderer_picture_rgb(vr.header(), 2045, 0, 4, 4), nullptr);
        EXPECT_EQ(vk_renderer_picture_rgb(vr.header(), 0, 0, 0, 4), nullptr);
    }
}

// A fill is queued with the primitives, one quad per piece of its rectangle
// cut at the VRAM edges, and ends no pass: nothing is recorded until the
// picture is needed. An empty fill queues nothing.
TEST_F(VkVram, FillsAreQueuedAsPiecesAndNothingForAnEmptyFill) {
    VramRenderer vr;
    const Open o = vr.open(4, 0);
    if (o == Open::no_device) return no_context();
    ASSERT_EQ(o, Open::ok);
    vkr_fill(vr.r, 100, 100, 0, 8, 0x7FFF);
    EXPECT_EQ(vr.r->batch.count, 0u);
    // 1008 + 32 passes 1024, so the fill splits into x 1008-1023 and x 0-15. Two quads of two
    // triangles make 12 vertices.
    vkr_fill(vr.r, 1008, 30, 32, 2, 0x7FFF);
    EXPECT_EQ(vr.r->batch.count, 12u);
    EXPECT_EQ(vr.r->batch.prim_count, 2);
    EXPECT_EQ(vr.r->open_framebuffer, VkFramebuffer{VK_NULL_HANDLE});
    EXPECT_EQ(vr.r->context.recording, 0);
    // Zeroes the CPU copy, so the colours below must come from the device; the sync is also what
    // makes the queued fill get drawn.
    std::memset(g_vram, 0, sizeof g_vram);
    vkr_sync_read(vr.r, 0, 0, 1024, 512);
    EXPECT_EQ(g_vram[30 * 1024 + 1008], 0x7FFF);
    // The last pixel of the wrapped piece; the next check, at x 16, shows that it stops there.
    EXPECT_EQ(g_vram[31 * 1024 + 15], 0x7FFF);
    EXPECT_EQ(g_vram[31 * 1024 + 16], 0);
    EXPECT_EQ(g_vram[100 * 1024 + 100], 0);
}

// Four whole-VRAM writes fit the 4 MiB staging buffer between flushes; the
// fifth flushes first.
TEST_F(VkVram, WritesShareTheStagingBufferUntilItIsFull) {
    VramRenderer vr;
    const Open o = vr.open(1, 0);
    if (o == Open::no_device) return no_context();
    ASSERT_EQ(o, Open::ok);
    // Taken after open, which may have submitted work of its own.
    const uint64_t before = vr.r->context.submits;
    for (int i = 0; i < 4; ++i) {
        // Each write gets different words, and g_vram is changed again while the earlier ones are
        // still waiting, so they must have been copied at the call.
        for (int k = 0; k < kVramPixels; ++k) g_vram[k] = static_cast<uint16_t>(k * 7 + i);
        vkr_write(vr.r, 0, 0, 1024, 512);
    }
    EXPECT_EQ(vr.r->context.submits, before);
    // One write is 1024 * 512 * 2 bytes, or 1 MiB, so four fill the buffer to the last byte and
    // still cause no submit.
    EXPECT_EQ(vr.r->upload_used, 4u << 20);
    for (int k = 0; k < kVramPixels; ++k) g_vram[k] = static_cast<uint16_t>(k * 3);
    vkr_write(vr.r, 0, 0, 1024, 512);
    EXPECT_EQ(vr.r->context.submits, before + 1);
    // After the flush the buffer is used from its start again and holds just the fifth write.
    EXPECT_EQ(vr.r->upload_used, 1u << 20);
    const std::vector<uint16_t> want(g_vram, g_vram + kVramPixels);
    std::memset(g_vram, 0, sizeof g_vram);
    // All five writes cover the same pixels, so the last must win: the order has to hold across
    // the flush.
    vkr_sync_read(vr.r, 0, 0, 1024, 512);
    EXPECT_EQ(std::memcmp(g_vram, want.data(), sizeof g_vram), 0);
}

// Queued primitives that read the sample copy: feedback copies and tile
// refreshes recorded between passes, transfers and submits, all clean under
// synchronisation validation.
TEST_F(VkVram, BatchCopiesToTheSampleRecordCleanly) {
    VramRenderer vr;
    const Open o = vr.open(2, 0, 64);
    if (o == Open::no_device) return no_context();
    ASSERT_EQ(o, Open::ok);
    gpu_init(vr.header());
    // Opens the drawing area to all of VRAM, (0, 0) to (1023, 511); otherwise the triangles could
    // be clipped away and no copies would be needed.
    gp0({0xE3000000, 0xE4000000 | (511u << 10) | 1023u});
    for (int i = 0; i < 40; ++i) {
        const uint32_t pos = xy(i * 20, 256 + i * 5);
        // Adding to the packed word moves x, and adding shifted by 16 moves y. With x at most 800
        // here there is no carry from one into the other.
        gp0({0x22404040, pos, pos + 10, pos + (10u << 16)});  // semi-transparent
        // Page 0x0A starts at x 640, y 0, and the palette is at (0, 500). The second vertex's
        // 0x000A0000 names the same page again.
        gp0({0xE100000A, 0x24808080, pos, (500u << 22) | 0x0000, pos + 20, 0x000A0000 | 20, pos + (20u << 16),
             20u << 8});                                   // 4-bit textured
        if (i % 8 == 0) fill(0x00FF00FF, 640, 0, 64, 64);  // dirties the page
        // Reads the area of the first triangles, so drawing still in the queue has to reach the
        // picture before the copy.
        if (i % 16 == 0) copy(0, 256, 700, 300, 32, 32);
    }
    gpu_sync_vram(0, 0, 1024, 512);
    gpu_init(nullptr);
    // Asks for at least one of each, so that the test cannot pass with these paths unused; the
    // exact numbers are left free.
    EXPECT_GT(vr.r->batch.stats.feedback, 0u);
    EXPECT_GT(vr.r->batch.stats.copies, 0u);  // a level's copies are one call
    EXPECT_GT(vr.r->batch.stats.flushes, 0u);
}

}  // namespace
