// Every Vulkan test runs under the Khronos validation layer with synchronisation
// validation on. The program creates its instance with no layers, so the
// fixture steps into volk's loader entry points: instance creation gains the
// layer, the validation-features and debug-utils extensions and a messenger;
// every error or warning it reports is counted and fails the test.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "gpu/vk_context.h"

namespace vk_test {

constexpr const char* kLayer = "VK_LAYER_KHRONOS_validation";

struct Validation {
    PFN_vkGetInstanceProcAddr real_gipa = nullptr;
    PFN_vkCreateInstance real_create = nullptr;
    std::vector<std::pair<VkInstance, VkDebugUtilsMessengerEXT>> messengers;
    std::vector<std::string> messages;  // errors and warnings, all tests of the process
    bool installed = false;
    bool layer_missing = false;
};

inline Validation& validation() {
    static Validation v;
    return v;
}

inline VKAPI_ATTR VkBool32 VKAPI_CALL on_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                 VkDebugUtilsMessageTypeFlagsEXT,
                                                 const VkDebugUtilsMessengerCallbackDataEXT* data, void*) {
    if (severity & (VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT)) {
        validation().messages.emplace_back(data && data->pMessage ? data->pMessage : "(no text)");
        std::fprintf(stderr, "[validation] %s\n", validation().messages.back().c_str());
    }
    return VK_FALSE;
}

inline VkDebugUtilsMessengerCreateInfoEXT messenger_info() {
    VkDebugUtilsMessengerCreateInfoEXT mi{};
    mi.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
    mi.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    // Performance advice (images kept in the GENERAL layout, by design) is not
    // a fault.
    mi.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT;
    mi.pfnUserCallback = on_message;
    return mi;
}

inline bool layer_present() {
    uint32_t n = 0;
    if (vkEnumerateInstanceLayerProperties(&n, nullptr) != VK_SUCCESS) return false;
    std::vector<VkLayerProperties> layers(n);
    vkEnumerateInstanceLayerProperties(&n, layers.data());
    for (const auto& l : layers) {
        if (std::strcmp(l.layerName, kLayer) == 0) return true;
    }
    return false;
}

inline VKAPI_ATTR void VKAPI_CALL destroy_instance(VkInstance instance, const VkAllocationCallbacks* alloc) {
    Validation& v = validation();
    for (auto it = v.messengers.begin(); it != v.messengers.end(); ++it) {
        if (it->first != instance) continue;
        auto destroy_messenger = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
            v.real_gipa(instance, "vkDestroyDebugUtilsMessengerEXT"));
        destroy_messenger(instance, it->second, nullptr);
        v.messengers.erase(it);
        break;
    }
    auto real = reinterpret_cast<PFN_vkDestroyInstance>(v.real_gipa(instance, "vkDestroyInstance"));
    real(instance, alloc);
}

inline VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL get_instance_proc(VkInstance instance, const char* name) {
    // volk loads vkDestroyInstance through this after every instance creation.
    if (std::strcmp(name, "vkDestroyInstance") == 0) return reinterpret_cast<PFN_vkVoidFunction>(destroy_instance);
    return validation().real_gipa(instance, name);
}

inline VKAPI_ATTR VkResult VKAPI_CALL create_instance(const VkInstanceCreateInfo* ci,
                                                      const VkAllocationCallbacks* alloc, VkInstance* out) {
    Validation& v = validation();
    if (!layer_present()) {
        v.layer_missing = true;
        return VK_ERROR_LAYER_NOT_PRESENT;
    }
    std::vector<const char*> layers(ci->ppEnabledLayerNames, ci->ppEnabledLayerNames + ci->enabledLayerCount);
    layers.push_back(kLayer);
    std::vector<const char*> exts(ci->ppEnabledExtensionNames, ci->ppEnabledExtensionNames + ci->enabledExtensionCount);
    exts.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    exts.push_back(VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME);
    VkDebugUtilsMessengerCreateInfoEXT mi = messenger_info();
    mi.pNext = ci->pNext;
    const VkValidationFeatureEnableEXT enables[] = {VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT};
    VkValidationFeaturesEXT vf{};
    vf.sType = VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT;
    vf.pNext = &mi;
    vf.enabledValidationFeatureCount = 1;
    vf.pEnabledValidationFeatures = enables;
    VkInstanceCreateInfo c = *ci;
    c.pNext = &vf;
    c.enabledLayerCount = static_cast<uint32_t>(layers.size());
    c.ppEnabledLayerNames = layers.data();
    c.enabledExtensionCount = static_cast<uint32_t>(exts.size());
    c.ppEnabledExtensionNames = exts.data();
    const VkResult res = v.real_create(&c, alloc, out);
    if (res != VK_SUCCESS) return res;
    auto create_messenger =
        reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(v.real_gipa(*out, "vkCreateDebugUtilsMessengerEXT"));
    VkDebugUtilsMessengerCreateInfoEXT persistent = messenger_info();
    VkDebugUtilsMessengerEXT m = VK_NULL_HANDLE;
    if (create_messenger && create_messenger(*out, &persistent, nullptr, &m) == VK_SUCCESS) {
        v.messengers.emplace_back(*out, m);
    } else {
        v.messages.emplace_back("the debug messenger could not be created");
    }
    return VK_SUCCESS;
}

// Steps in once per process; false when there is no Vulkan loader at all.
inline bool install_validation() {
    Validation& v = validation();
    if (v.installed) return true;
#if defined(__SANITIZE_ADDRESS__)
    // The loader unloads the layer and the driver with each instance, and the
    // leak checker then cannot name the code that allocated what they keep
    // until exit. Kept loaded, their leaks can be told apart from ours (see
    // tests/sanitize/lsan.supp).
    dlopen("libVkLayer_khronos_validation.so", RTLD_NOW | RTLD_NODELETE);
    dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
#endif
    if (vkctx_load() != 0) return false;
    v.real_gipa = vkGetInstanceProcAddr;
    v.real_create = vkCreateInstance;
    vkGetInstanceProcAddr = get_instance_proc;
    vkCreateInstance = create_instance;
    v.installed = true;
    return true;
}

// Whether the machine has a device the context could use, asked without it, so
// that a fault in the context's own creation fails the tests instead of
// skipping them.
inline bool device_exists() {
    if (vkctx_load() != 0) return false;
    PFN_vkCreateInstance create = validation().installed ? validation().real_create : vkCreateInstance;
    PFN_vkGetInstanceProcAddr gipa = validation().installed ? validation().real_gipa : vkGetInstanceProcAddr;
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.apiVersion = kVkctxApiVersion;
    VkInstanceCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    ci.pApplicationInfo = &app;
    VkInstance inst = VK_NULL_HANDLE;
    if (create(&ci, nullptr, &inst) != VK_SUCCESS) return false;
    auto enumerate = reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(gipa(inst, "vkEnumeratePhysicalDevices"));
    auto props = reinterpret_cast<PFN_vkGetPhysicalDeviceProperties>(gipa(inst, "vkGetPhysicalDeviceProperties"));
    auto destroy = reinterpret_cast<PFN_vkDestroyInstance>(gipa(inst, "vkDestroyInstance"));
    uint32_t n = 0;
    bool found = false;
    if (enumerate(inst, &n, nullptr) == VK_SUCCESS && n > 0) {
        std::vector<VkPhysicalDevice> devs(n);
        enumerate(inst, &n, devs.data());
        for (VkPhysicalDevice d : devs) {
            VkPhysicalDeviceProperties p;
            props(d, &p);
            if (p.apiVersion >= kVkctxApiVersion) found = true;
        }
    }
    destroy(inst, nullptr);
    return found;
}

// The base of every test that needs the device: validation on, and the
// messages of the test counted at its end.
class VkTest : public ::testing::Test {
protected:
    size_t first_message_ = 0;

    void SetUp() override {
        install_validation();
        first_message_ = validation().messages.size();
    }
    void TearDown() override {
        const size_t n = validation().messages.size() - first_message_;
        std::printf("[validation] %zu errors or hazards reported\n", n);
        EXPECT_EQ(n, 0u) << "validation reported errors or hazards (see [validation] lines above)";
        EXPECT_FALSE(validation().layer_missing) << "the Khronos validation layer is missing (vulkan-validationlayers)";
    }

    // Called when a context could not be made: skips only on a machine without a
    // usable device, fails otherwise.
    void no_context() {
        if (validation().layer_missing) FAIL() << "the Khronos validation layer is missing (vulkan-validationlayers)";
        if (device_exists()) FAIL() << "a Vulkan device exists but the context could not be created";
        GTEST_SKIP() << "no Vulkan device";
    }
};

}  // namespace vk_test
