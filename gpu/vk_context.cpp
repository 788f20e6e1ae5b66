// Vulkan context: loader, instance, device choice, queue, command buffer, fence.
#include "gpu/vk_context.h"

#include <algorithm>
#include <cstdio>

namespace {

// -1: the loader not tried yet; then 1 (usable) or 0 (missing), for the process.
int s_volk_ready = -1;

}  // namespace

// The outcome stays in s_volk_ready, so volkInitialize runs once per process and a missing loader
// is not searched for again. The first call writes the static without a lock.
int vkctx_load() {
    if (s_volk_ready < 0) s_volk_ready = volkInitialize() == VK_SUCCESS ? 1 : 0;
    return s_volk_ready == 1 ? 0 : -1;
}

// Only the order of the numbers matters, because vkctx_pick_device compares them and nothing else.
// Types outside the four cases score 0, which still beats the starting -1 there, so such a device
// is chosen when it is the only one that qualifies.
int vkctx_device_score(VkPhysicalDeviceType type) {
    switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return 4;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return 3;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return 1;
    default: return 0;
    }
}

int vkctx_pick_device(const VulkanDeviceCandidate* c, uint32_t n, uint32_t* family) {
    if (n > kVkctxMaxDevices) n = kVkctxMaxDevices;
    int best = -1, best_score = -1;
    for (uint32_t i = 0; i < n; ++i) {
        // Packed versions compare as plain integers because the major number sits above the minor
        // and the patch: 1.0 with any patch is below 4198400 (1.1.0), while 1.3.0 is 4206592 and
        // passes.
        if (c[i].api_version < kVkctxApiVersion) continue;
        const uint32_t nfam = std::min(c[i].family_count, kVkctxMaxQueueFamilies);
        int graphics = -1;
        for (uint32_t f = 0; f < nfam; ++f) {
            // The first graphics family is enough. Its index is kept with the device, because the
            // queue and the command pool are both created from it.
            if (c[i].family_flags[f] & VK_QUEUE_GRAPHICS_BIT) {
                graphics = static_cast<int>(f);
                break;
            }
        }
        if (graphics < 0) continue;
        // Strictly greater: the first device enumerated wins a tie.
        const int score = vkctx_device_score(c[i].type);
        // *family is written together with best, so the two always describe the same device. When
        // nothing qualifies it is left untouched. With types integrated, discrete, discrete the
        // scores are 3, 4, 4 and the result is index 1.
        if (score > best_score) {
            best_score = score;
            best = static_cast<int>(i);
            *family = static_cast<uint32_t>(graphics);
        }
    }
    return best;
}

int vkctx_create(VulkanContext* ctx) {
    *ctx = VulkanContext{};
    if (vkctx_load() != 0) return -1;
    // Checked before the instance is made, since a 1.0 loader may refuse an application that asks
    // for a higher version.
    if (volkGetInstanceVersion() < kVkctxApiVersion) return -1;

    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "Kelvarin";
    app.apiVersion = kVkctxApiVersion;
    VkInstanceCreateInfo ici{};
    ici.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    ici.pApplicationInfo = &app;
    if (vkCreateInstance(&ici, nullptr, &ctx->instance) != VK_SUCCESS) {
        *ctx = VulkanContext{};
        return -1;
    }
    // Loads only the functions that work on the instance. Those that take a device stay unloaded
    // until volkLoadDevice below, so nothing before that point may call them.
    volkLoadInstanceOnly(ctx->instance);

    // These are declared ahead of the first goto because C++ forbids jumping forward past an
    // initialised variable in the same scope. The braced blocks further down exist for the same
    // reason: their locals are out of scope at the fail label.
    uint32_t count = 0;
    VkPhysicalDevice devices[kVkctxMaxDevices];
    float priority = 1.0f;
    int best = -1;
    if (vkEnumeratePhysicalDevices(ctx->instance, &count, nullptr) != VK_SUCCESS || count == 0) goto fail;
    if (count > kVkctxMaxDevices) count = kVkctxMaxDevices;
    // VK_INCOMPLETE is expected when more devices exist than were asked for.
    vkEnumeratePhysicalDevices(ctx->instance, &count, devices);

    {
        VulkanDeviceCandidate candidates[kVkctxMaxDevices];
        for (uint32_t i = 0; i < count; ++i) {
            VulkanDeviceCandidate& c = candidates[i];
            c = VulkanDeviceCandidate{};
            VkPhysicalDeviceProperties props;
            vkGetPhysicalDeviceProperties(devices[i], &props);
            c.api_version = props.apiVersion;
            c.type = props.deviceType;
            vkGetPhysicalDeviceQueueFamilyProperties(devices[i], &c.family_count, nullptr);
            uint32_t nfam = std::min(c.family_count, kVkctxMaxQueueFamilies);
            VkQueueFamilyProperties fams[kVkctxMaxQueueFamilies];
            vkGetPhysicalDeviceQueueFamilyProperties(devices[i], &nfam, fams);
            for (uint32_t f = 0; f < nfam; ++f) c.family_flags[f] = fams[f].queueFlags;
            // The count must not exceed the flags actually copied. With 20 families reported, nfam
            // is 16 and the count drops to 16.
            if (nfam < c.family_count) c.family_count = nfam;
        }
        best = vkctx_pick_device(candidates, count, &ctx->queue_family);
        if (best >= 0) ctx->physical_device = devices[best];
    }
    if (best < 0) goto fail;
    // Kept in the context so that vkctx_memory_type and the buffer helpers can look at memory
    // types without asking the driver again.
    vkGetPhysicalDeviceProperties(ctx->physical_device, &ctx->properties);
    vkGetPhysicalDeviceMemoryProperties(ctx->physical_device, &ctx->memory_properties);

    {
        VkDeviceQueueCreateInfo qci{};
        qci.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
        qci.queueFamilyIndex = ctx->queue_family;
        qci.queueCount = 1;
        qci.pQueuePriorities = &priority;
        VkDeviceCreateInfo dci{};
        dci.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
        dci.queueCreateInfoCount = 1;
        dci.pQueueCreateInfos = &qci;
        if (vkCreateDevice(ctx->physical_device, &dci, nullptr, &ctx->device) != VK_SUCCESS) {
            // The handle has to be null here: vkctx_destroy takes a non-null device as leave to
            // call device functions, and those are not loaded yet.
            ctx->device = VK_NULL_HANDLE;
            goto fail;
        }
    }
    // From here volk's global device functions go straight to this device's driver, so they serve
    // this one device and no other.
    volkLoadDevice(ctx->device);
    vkGetDeviceQueue(ctx->device, ctx->queue_family, 0, &ctx->queue);

    {
        VkCommandPoolCreateInfo pci{};
        pci.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
        // Lets the single command buffer be reset on its own and recorded again after each submit.
        // Without this flag vkResetCommandBuffer would not be allowed.
        pci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
        pci.queueFamilyIndex = ctx->queue_family;
        if (vkCreateCommandPool(ctx->device, &pci, nullptr, &ctx->command_pool) != VK_SUCCESS) {
            ctx->command_pool = VK_NULL_HANDLE;
            goto fail;
        }
        VkCommandBufferAllocateInfo ai{};
        ai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        ai.commandPool = ctx->command_pool;
        ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        ai.commandBufferCount = 1;
        if (vkAllocateCommandBuffers(ctx->device, &ai, &ctx->command_buffer) != VK_SUCCESS) {
            ctx->command_buffer = VK_NULL_HANDLE;
            goto fail;
        }
        // Created unsignalled, as vkQueueSubmit requires; vkctx_submit resets it after each wait
        // to keep it so.
        VkFenceCreateInfo fci{};
        fci.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
        if (vkCreateFence(ctx->device, &fci, nullptr, &ctx->fence) != VK_SUCCESS) {
            ctx->fence = VK_NULL_HANDLE;
            goto fail;
        }
    }
    return 0;

// Each step nulls its handle on failure, so vkctx_destroy can tell what was built and frees
// exactly that.
fail:
    vkctx_destroy(ctx);
    return -1;
}

void vkctx_destroy(VulkanContext* ctx) {
    if (ctx->device) {
        // Nothing may be destroyed while the device still uses it. The command buffer goes with
        // its pool, children go before the device, and the device goes before the instance.
        vkDeviceWaitIdle(ctx->device);
        if (ctx->fence) vkDestroyFence(ctx->device, ctx->fence, nullptr);
        if (ctx->command_pool) vkDestroyCommandPool(ctx->device, ctx->command_pool, nullptr);
        vkDestroyDevice(ctx->device, nullptr);
    }
    if (ctx->instance) vkDestroyInstance(ctx->instance, nullptr);
    *ctx = VulkanContext{};
}

void vkctx_begin(VulkanContext* ctx) {
    // Makes the call repeatable, so code about to record a command can call it without knowing
    // whether a recording is already open.
    if (ctx->recording) return;
    VkCommandBufferBeginInfo bi{};
    bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(ctx->command_buffer, &bi);
    ctx->recording = 1;
}

int vkctx_submit(VulkanContext* ctx) {
    if (!ctx->recording) return 0;
    // Cleared before anything can fail, so that after an error the next vkctx_begin opens a new
    // recording instead of adding to a dead one.
    ctx->recording = 0;
    if (vkEndCommandBuffer(ctx->command_buffer) != VK_SUCCESS) return -1;
    if (ctx->lost) {
        vkResetCommandBuffer(ctx->command_buffer, 0);
        return -1;
    }
    VkSubmitInfo si{};
    si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    si.commandBufferCount = 1;
    si.pCommandBuffers = &ctx->command_buffer;
    const VkResult submitted = vkQueueSubmit(ctx->queue, 1, &si, ctx->fence);
    if (submitted != VK_SUCCESS) {
        if (submitted == VK_ERROR_DEVICE_LOST) {
            ctx->lost = 1;
            std::fprintf(stderr, "[kelvarin] Vulkan device lost (%d)\n", static_cast<int>(submitted));
        }
        return -1;
    }
    ctx->submits++;
    // Waits without a time limit. Once it succeeds the device is done with the command buffer and
    // with the memory it read, so both may be reused, and the fence and buffer are reset for the
    // next round.
    const VkResult waited = vkWaitForFences(ctx->device, 1, &ctx->fence, VK_TRUE, UINT64_MAX);
    vkResetFences(ctx->device, 1, &ctx->fence);
    vkResetCommandBuffer(ctx->command_buffer, 0);
    if (waited != VK_SUCCESS) {
        ctx->lost = 1;
        std::fprintf(stderr, "[kelvarin] Vulkan device lost (%d)\n", static_cast<int>(waited));
        return -1;
    }
    return 0;
}

int vkctx_memory_type(const VulkanContext* ctx, uint32_t type_bits, VkMemoryPropertyFlags wanted_flags) {
    const VkPhysicalDeviceMemoryProperties& mp = ctx->memory_properties;
    // Bit i of type_bits stands for memory type i; the bound of 32 keeps the shift defined. With
    // type_bits 6, types 1 and 2 are tried, in that order. A wanted_flags of 0 accepts the first
    // allowed type, which device_local_type uses as its fallback.
    for (uint32_t i = 0; i < mp.memoryTypeCount && i < 32; ++i) {
        if ((type_bits & (1u << i)) && (mp.memoryTypes[i].propertyFlags & wanted_flags) == wanted_flags) {
            return static_cast<int>(i);
        }
    }
    return -1;
}
