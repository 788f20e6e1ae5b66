// The compiled shader words, included from the build's shader folder.
#include "gpu/vk_shaders.h"

namespace {

// The .inc text stands where the initialiser goes and nothing here adds braces, so each generated
// file has to supply the whole braced list itself.
constexpr uint32_t kFullscreenVs[] =
#include "fullscreen_vs.inc"
    ;
constexpr uint32_t kWordsPs[] =
#include "words_ps.inc"
    ;
constexpr uint32_t kWordsPs16[] =
#include "words_ps16.inc"
    ;
constexpr uint32_t kDownscalePs[] =
#include "downscale_ps.inc"
    ;
constexpr uint32_t kDrawVs[] =
#include "draw_vs.inc"
    ;
constexpr uint32_t kDrawPs[] =
#include "draw_ps.inc"
    ;
constexpr uint32_t kDrawPs16[] =
#include "draw_ps16.inc"
    ;
constexpr uint32_t kCopyPs[] =
#include "copy_ps.inc"
    ;
constexpr uint32_t kCopyPs16[] =
#include "copy_ps16.inc"
    ;
constexpr uint32_t kReadbackCs[] =
#include "readback_cs.inc"
    ;
constexpr uint32_t kReadbackCs16[] =
#include "readback_cs16.inc"
    ;

}  // namespace

// The header's extern declarations give these constants external linkage. Without that include, a
// const at namespace scope would be local to this file and the other users would fail to link.
// sizeof has to see the array itself, not a pointer to it, to give the length in bytes, four for
// each SPIR-V word.
const VulkanShaderCode kShaderFullscreenVs{kFullscreenVs, sizeof kFullscreenVs};
const VulkanShaderCode kShaderWordsPs{kWordsPs, sizeof kWordsPs};
const VulkanShaderCode kShaderWordsPs16{kWordsPs16, sizeof kWordsPs16};
const VulkanShaderCode kShaderDownscalePs{kDownscalePs, sizeof kDownscalePs};
const VulkanShaderCode kShaderDrawVs{kDrawVs, sizeof kDrawVs};
const VulkanShaderCode kShaderDrawPs{kDrawPs, sizeof kDrawPs};
const VulkanShaderCode kShaderDrawPs16{kDrawPs16, sizeof kDrawPs16};
const VulkanShaderCode kShaderCopyPs{kCopyPs, sizeof kCopyPs};
const VulkanShaderCode kShaderCopyPs16{kCopyPs16, sizeof kCopyPs16};
const VulkanShaderCode kShaderReadbackCs{kReadbackCs, sizeof kReadbackCs};
const VulkanShaderCode kShaderReadbackCs16{kReadbackCs16, sizeof kReadbackCs16};
