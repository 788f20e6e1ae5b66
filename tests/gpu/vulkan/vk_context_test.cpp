// The Vulkan context: the choice of device, memory types, the record's life,
// the begin and submit discipline, a lost device, and a machine without Vulkan.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "gpu/vk_context.h"
#include "tests/common/test_util.h"
#include "tests/common/vk_harness.h"
#include "tests/gpu/vulkan/vk_fixture.h"

namespace {

VulkanDeviceCandidate candidate(VkPhysicalDeviceType type, uint32_t api = VK_API_VERSION_1_1,
                                std::initializer_list<VkQueueFlags> families = {VK_QUEUE_GRAPHICS_BIT}) {
    VulkanDeviceCandidate c{};
    c.api_version = api;
    c.type = type;
    c.family_count = static_cast<uint32_t>(families.size());
    uint32_t i = 0;
    for (VkQueueFlags f : families) {
        if (i < kVkctxMaxQueueFamilies) c.family_flags[i] = f;
        ++i;
    }
    return c;
}

TEST(VkDeviceChoice, BestTypeFirstOnATie) {
    constexpr auto discrete = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
    constexpr auto integrated = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
    constexpr auto cpu = VK_PHYSICAL_DEVICE_TYPE_CPU;
    constexpr auto other = VK_PHYSICAL_DEVICE_TYPE_OTHER;
    struct Case {
        const char* what;
        std::vector<VulkanDeviceCandidate> devices;
        int want;
        uint32_t family;
    };
    const Case cases[] = {
        {"two discrete: the first", {candidate(discrete), candidate(discrete)}, 0, 0},
        {"integrated then discrete", {candidate(integrated), candidate(discrete)}, 1, 0},
        {"CPU only when nothing else", {candidate(cpu), candidate(integrated)}, 1, 0},
        {"CPU alone", {candidate(cpu)}, 0, 0},
        {"other still beats none", {candidate(other)}, 0, 0},
        {"Vulkan 1.0 is skipped", {candidate(discrete, VK_API_VERSION_1_0), candidate(cpu)}, 1, 0},
        {"no graphics family", {candidate(discrete, VK_API_VERSION_1_1, {VK_QUEUE_COMPUTE_BIT})}, -1, 0},
        {"first graphics family",
         {candidate(cpu, VK_API_VERSION_1_1, {VK_QUEUE_TRANSFER_BIT, VK_QUEUE_GRAPHICS_BIT, VK_QUEUE_GRAPHICS_BIT})},
         0,
         1},
        {"none", {}, -1, 0},
    };
    for (const Case& c : cases) {
        uint32_t family = 99;
        EXPECT_EQ(vkctx_pick_device(c.devices.data(), static_cast<uint32_t>(c.devices.size()), &family), c.want)
            << c.what;
        if (c.want >= 0) {
            EXPECT_EQ(family, c.family) << c.what;
        }
    }
}

TEST(VkDeviceChoice, OnlySixteenFamiliesAndDevicesAreLookedAt) {
    // Graphics only in the seventeenth family: skipped.
    VulkanDeviceCandidate late = candidate(VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, VK_API_VERSION_1_1, {});
    late.family_count = 17;
    for (uint32_t f = 0; f < kVkctxMaxQueueFamilies; ++f) late.family_flags[f] = VK_QUEUE_COMPUTE_BIT;
    uint32_t family = 0;
    EXPECT_EQ(vkctx_pick_device(&late, 1, &family), -1);

    // A discrete device as the seventeenth of seventeen is never seen.
    std::vector<VulkanDeviceCandidate> many(16, candidate(VK_PHYSICAL_DEVICE_TYPE_CPU));
    many.push_back(candidate(VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU));
    EXPECT_EQ(vkctx_pick_device(many.data(), static_cast<uint32_t>(many.size()), &family), 0);
}

TEST(VkMemoryType, LowestAllowedTypeWithAllFlags) {
    VulkanContext ctx{};
    ctx.memory_properties.memoryTypeCount = 4;
    ctx.memory_properties.memoryTypes[0].propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    ctx.memory_properties.memoryTypes[1].propertyFlags =
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    ctx.memory_properties.memoryTypes[2].propertyFlags =
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
    ctx.memory_properties.memoryTypes[3].propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    EXPECT_EQ(vkctx_memory_type(&ctx, 0, 0), -1);
    EXPECT_EQ(vkctx_memory_type(&ctx, 0b1100, 0), 2);
    EXPECT_EQ(vkctx_memory_type(&ctx, 0b1111, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT), 1);
    EXPECT_EQ(vkctx_memory_type(&ctx, 0b1101, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT), 2);
    EXPECT_EQ(vkctx_memory_type(&ctx, 0b0110, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT), -1);
    // Bits past the type count are not types.
    EXPECT_EQ(vkctx_memory_type(&ctx, 0b110000, 0), -1);
}

using VkContextTest = vk_test::VkTest;

TEST_F(VkContextTest, CreatesBeginsSubmitsAndDestroys) {
    VulkanContext ctx;
    if (vkctx_create(&ctx) != 0) return no_context();
    EXPECT_NE(ctx.instance, nullptr);
    EXPECT_NE(ctx.device, nullptr);
    EXPECT_NE(ctx.queue, nullptr);
    EXPECT_NE(ctx.command_buffer, nullptr);
    EXPECT_NE(ctx.fence, nullptr);
    EXPECT_GE(ctx.properties.apiVersion, kVkctxApiVersion);
    EXPECT_GT(ctx.memory_properties.memoryTypeCount, 0u);
    EXPECT_EQ(ctx.recording, 0);
    std::printf("device: %s\n", ctx.properties.deviceName);

    // Nothing recorded: no Vulkan call (the command buffer was never begun, so
    // ending it would be reported by validation).
    EXPECT_EQ(vkctx_submit(&ctx), 0);
    EXPECT_EQ(ctx.submits, 0u);

    // A second begin in a cycle does not begin again (validation would report it).
    for (int cycle = 0; cycle < 3; ++cycle) {
        vkctx_begin(&ctx);
        vkctx_begin(&ctx);
        EXPECT_EQ(ctx.recording, 1);
        EXPECT_EQ(vkctx_submit(&ctx), 0);
        EXPECT_EQ(ctx.recording, 0);
    }
    EXPECT_EQ(ctx.submits, 3u);

    vkctx_destroy(&ctx);
    const VulkanContext zero{};
    EXPECT_EQ(std::memcmp(&ctx, &zero, sizeof ctx), 0);
    vkctx_destroy(&ctx);  // twice: harmless
}

PFN_vkWaitForFences s_real_wait = nullptr;
VKAPI_ATTR VkResult VKAPI_CALL wait_then_lose(VkDevice d, uint32_t n, const VkFence* f, VkBool32 all, uint64_t t) {
    s_real_wait(d, n, f, all, t);
    return VK_ERROR_DEVICE_LOST;
}

// A lost device stays lost: the message comes once, later submits fail quietly
// and submit nothing more.
TEST_F(VkContextTest, LostDeviceIsReportedOnce) {
    VulkanContext ctx;
    if (vkctx_create(&ctx) != 0) return no_context();
    s_real_wait = vkWaitForFences;
    vkWaitForFences = wait_then_lose;
    testing::internal::CaptureStderr();
    int results = 0;
    for (int i = 0; i < 5; ++i) {
        vkctx_begin(&ctx);
        results += vkctx_submit(&ctx);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    vkWaitForFences = s_real_wait;
    EXPECT_EQ(results, -5);
    EXPECT_EQ(test_common::count_of(err, "[kelvarin] Vulkan device lost (-4)\n"), 1) << err;
    EXPECT_EQ(ctx.submits, 1u);
    EXPECT_EQ(ctx.recording, 0);
    vkctx_destroy(&ctx);
}

// No driver at all: the loader finds no device, creation fails cleanly with the
// record clear, and nothing above it crashes. Run in a child so the missing
// driver file is the only one the loader is told of.
TEST(VkNoVulkan, CreationFailsCleanly) {
    const auto res = test_common::run_in_child([] {
        setenv("VK_ICD_FILENAMES", "/nonexistent/kelvarin_icd.json", 1);
        setenv("VK_DRIVER_FILES", "/nonexistent/kelvarin_icd.json", 1);
        vk_test::install_validation();
        VulkanContext ctx;
        std::memset(&ctx, 0x5A, sizeof ctx);
        const VulkanContext zero{};
        if (vkctx_create(&ctx) != -1) std::exit(10);
        if (std::memcmp(&ctx, &zero, sizeof ctx) != 0) std::exit(11);
        vkctx_destroy(&ctx);
        vkctx_destroy(&ctx);
        if (vkctx_create(&ctx) != -1) std::exit(12);
        vk_harness::VramRenderer vr;
        if (vr.open(1, 0) != vk_harness::Open::no_device) std::exit(13);
        if (vk_test::device_exists()) std::exit(14);
        std::printf("no Vulkan device: creation failed cleanly\n");
    });
    EXPECT_TRUE(res.exited) << "signal " << res.status << "\n" << res.err;
    EXPECT_EQ(res.status, 0) << res.out << res.err;
    EXPECT_NE(res.out.find("no Vulkan device: creation failed cleanly"), std::string::npos) << res.out;
    EXPECT_EQ(res.err.find("[kelvarin]"), std::string::npos) << res.err;
}

}  // namespace
