// The Vulkan device layer: the loader through volk, one instance, one physical
// device, a logical device with one graphics queue, and the one command buffer
// and fence that all of the renderer's work goes through. Offscreen: no
// surface, no layers, no extensions, no device features. Every submit waits for
// the device before it returns. Operations answer 0 or -1, as everywhere in the
// Vulkan backend; the two choices (a memory type, a device) answer an index,
// -1 for none.
#pragma once

#include <volk.h>

#include <cstdint>

struct VulkanContext {
    VkInstance instance;
    VkPhysicalDevice physical_device;
    VkPhysicalDeviceProperties properties;
    VkPhysicalDeviceMemoryProperties memory_properties;
    VkDevice device;
    uint32_t queue_family;
    VkQueue queue;
    VkCommandPool command_pool;
    VkCommandBuffer command_buffer;
    VkFence fence;
    int recording;  // 1 between vkctx_begin and vkctx_submit
    // Set by the first failed wait: a lost device stays lost, so later submits
    // fail at once and quietly instead of repeating the message every frame.
    int lost;
    uint64_t submits;  // command buffers submitted, for benchmarks
};

// Vulkan 1.1, the version asked of the instance and required of the device.
constexpr uint32_t kVkctxApiVersion = VK_API_VERSION_1_1;

// Loads the Vulkan loader the first time it is called in the process and
// remembers the outcome: 0 when it is usable, -1 when not (then for good).
int vkctx_load();

// 0 when the whole context stands; -1 otherwise, with the record cleared.
// Prints nothing.
int vkctx_create(VulkanContext* ctx);
// Tears down what exists and clears the record; safe on a cleared record.
void vkctx_destroy(VulkanContext* ctx);
// Starts recording unless already recording.
void vkctx_begin(VulkanContext* ctx);
// Ends recording, submits and waits; 0 on success (and when nothing was being
// recorded), -1 on failure.
int vkctx_submit(VulkanContext* ctx);
// The lowest memory type allowed by type_bits that has all wanted_flags; -1
// when none.
int vkctx_memory_type(const VulkanContext* ctx, uint32_t type_bits, VkMemoryPropertyFlags wanted_flags);

// Enumeration is capped: more devices or queue families than these are not
// looked at.
constexpr uint32_t kVkctxMaxDevices = 16;
constexpr uint32_t kVkctxMaxQueueFamilies = 16;

// What the choice of device looks at, one record per enumerated device.
struct VulkanDeviceCandidate {
    uint32_t api_version;
    VkPhysicalDeviceType type;
    uint32_t family_count;  // as reported; only the first kVkctxMaxQueueFamilies count
    VkQueueFlags family_flags[kVkctxMaxQueueFamilies];
};
// Among the first kVkctxMaxDevices candidates, the index of the one with
// Vulkan 1.1, a graphics queue family and the best score (the first on a tie),
// with that family's index in *family; -1 when none qualifies.
int vkctx_pick_device(const VulkanDeviceCandidate* c, uint32_t n, uint32_t* family);

// Device-type score for the choice of device: the higher, the better.
int vkctx_device_score(VkPhysicalDeviceType type);
