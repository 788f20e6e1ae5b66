// The embedded programs that read the scaled images as storage images declare
// them read-only, in the format of the views they are given: r32ui for 32-bit
// texels, r16ui (with the capability it needs) for 16-bit ones, and otherwise
// the same words. A CPU driver reads whatever the view holds and a validation
// layer misses both, so only the words show a program that declares either
// wrong. The SPIR-V is read here on its own terms.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "gpu/vk_shaders.h"

namespace {

constexpr uint32_t kOpCapability = 17;
constexpr uint32_t kOpTypeImage = 25;
constexpr uint32_t kExtendedFormats = 49;
constexpr uint32_t kR32ui = 33;
constexpr uint32_t kR16ui = 39;
constexpr uint32_t kDimSubpassData = 6;

struct Module {
    std::set<uint32_t> capabilities;
    std::vector<uint32_t> storage_formats;  // of every storage image type (input attachments aside)
    std::vector<uint32_t> rest;             // every other instruction's words
};

Module read(const VulkanShaderCode& code) {
    Module m;
    const uint32_t* w = code.code;
    const size_t n = code.size / 4;
    EXPECT_GE(n, 5u);
    EXPECT_EQ(w[0], 0x07230203u);
    for (size_t at = 5; at < n;) {
        const uint32_t count = w[at] >> 16, op = w[at] & 0xFFFF;
        if (count == 0 || at + count > n) {
            ADD_FAILURE() << "cut instruction at word " << at;
            break;
        }
        if (op == kOpCapability) {
            m.capabilities.insert(w[at + 1]);
        } else if (op == kOpTypeImage && w[at + 7] == 2 && w[at + 3] != kDimSubpassData) {
            m.storage_formats.push_back(w[at + 8]);
            m.rest.insert(m.rest.end(), w + at, w + at + 8);
        } else {
            m.rest.insert(m.rest.end(), w + at, w + at + count);
        }
        at += count;
    }
    return m;
}

TEST(VkShaders, StorageImagesDeclareTheFormatOfTheirViews) {
    const struct {
        const char* name;
        const VulkanShaderCode& wide;
        const VulkanShaderCode& narrow;
    } programs[] = {
        {"words", kShaderWordsPs, kShaderWordsPs16},
        {"draw", kShaderDrawPs, kShaderDrawPs16},
        {"copy", kShaderCopyPs, kShaderCopyPs16},
        {"read-back", kShaderReadbackCs, kShaderReadbackCs16},
    };
    for (const auto& p : programs) {
        SCOPED_TRACE(p.name);
        const Module wide = read(p.wide), narrow = read(p.narrow);
        for (uint32_t f : wide.storage_formats) EXPECT_EQ(f, kR32ui);
        for (uint32_t f : narrow.storage_formats) EXPECT_EQ(f, kR16ui);
        EXPECT_EQ(narrow.storage_formats.size(), wide.storage_formats.size());
        // The words program reads no scaled image: its two are the same.
        EXPECT_EQ(narrow.capabilities.count(kExtendedFormats) == 1, !wide.storage_formats.empty());
        std::set<uint32_t> added = narrow.capabilities;
        added.erase(kExtendedFormats);
        std::set<uint32_t> before = wide.capabilities;
        before.erase(kExtendedFormats);
        EXPECT_EQ(added, before);
        EXPECT_EQ(narrow.rest, wide.rest);  // nothing else changed
    }
}

// The programs only read their storage images, and say so: a fragment program
// may declare a storage image without NonWritable only on a device with
// fragment stores enabled, which the renderer does not ask for.
TEST(VkShaders, StorageImagesAreDeclaredReadOnly) {
    constexpr uint32_t kOpDecorate = 71, kOpTypePointer = 32, kOpVariable = 59, kNonWritable = 24;
    const struct {
        const char* name;
        const VulkanShaderCode& code;
    } programs[] = {
        {"words", kShaderWordsPs},        {"words16", kShaderWordsPs16},
        {"draw", kShaderDrawPs},          {"draw16", kShaderDrawPs16},
        {"copy", kShaderCopyPs},          {"copy16", kShaderCopyPs16},
        {"read-back", kShaderReadbackCs}, {"read-back16", kShaderReadbackCs16},
    };
    int storage_images = 0;
    for (const auto& p : programs) {
        SCOPED_TRACE(p.name);
        const uint32_t* w = p.code.code;
        const size_t n = p.code.size / 4;
        std::set<uint32_t> images, pointers, read_only;
        std::vector<uint32_t> variables;
        for (size_t at = 5; at < n && (w[at] >> 16) != 0;) {
            const uint32_t count = w[at] >> 16, op = w[at] & 0xFFFF;
            if (at + count > n) break;
            if (op == kOpDecorate && count >= 3 && w[at + 2] == kNonWritable) read_only.insert(w[at + 1]);
            if (op == kOpTypeImage && w[at + 7] == 2 && w[at + 3] != kDimSubpassData) images.insert(w[at + 1]);
            if (op == kOpTypePointer && images.count(w[at + 3])) pointers.insert(w[at + 1]);
            if (op == kOpVariable && pointers.count(w[at + 1])) variables.push_back(w[at + 2]);
            at += count;
        }
        for (uint32_t v : variables) EXPECT_EQ(read_only.count(v), 1u) << "variable %" << v;
        storage_images += static_cast<int>(variables.size());
    }
    EXPECT_GT(storage_images, 0);
}

}  // namespace
