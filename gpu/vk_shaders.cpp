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

const VkShaderCode kShaderFullscreenVs{kFullscreenVs, sizeof kFullscreenVs};
const VkShaderCode kShaderWordsPs{kWordsPs, sizeof kWordsPs};
const VkShaderCode kShaderDownscalePs{kDownscalePs, sizeof kDownscalePs};
const VkShaderCode kShaderDrawVs{kDrawVs, sizeof kDrawVs};
const VkShaderCode kShaderDrawPs{kDrawPs, sizeof kDrawPs};
const VkShaderCode kShaderCopyPs{kCopyPs, sizeof kCopyPs};
const VkShaderCode kShaderReadbackCs{kReadbackCs, sizeof kReadbackCs};
