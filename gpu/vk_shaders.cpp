// The compiled shader words, included from the build's shader folder.
#include "gpu/vk_shaders.h"

namespace {

constexpr uint32_t kFullscreenVs[] =
#include "fullscreen_vs.inc"
    ;
constexpr uint32_t kWordsPs[] =
#include "words_ps.inc"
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
constexpr uint32_t kCopyPs[] =
#include "copy_ps.inc"
    ;
constexpr uint32_t kReadbackCs[] =
#include "readback_cs.inc"
    ;

}  // namespace

const VulkanShaderCode kShaderFullscreenVs{kFullscreenVs, sizeof kFullscreenVs};
const VulkanShaderCode kShaderWordsPs{kWordsPs, sizeof kWordsPs};
const VulkanShaderCode kShaderDownscalePs{kDownscalePs, sizeof kDownscalePs};
const VulkanShaderCode kShaderDrawVs{kDrawVs, sizeof kDrawVs};
const VulkanShaderCode kShaderDrawPs{kDrawPs, sizeof kDrawPs};
const VulkanShaderCode kShaderCopyPs{kCopyPs, sizeof kCopyPs};
const VulkanShaderCode kShaderReadbackCs{kReadbackCs, sizeof kReadbackCs};
