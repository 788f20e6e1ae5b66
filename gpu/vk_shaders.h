// The SPIR-V 1.0 shader modules of the Vulkan backend, compiled from the .hlsl
// sources beside this file at build time. Entry points: "vs_main" for vertex,
// "ps_main" for fragment, "cs_main" for compute shaders; every image is binding
// 0 of set 0. The programs that read the scaled images as storage images
// (through views of plain integers) come twice: for 32-bit texels, and with 16
// at the end of the name for 16-bit ones.
#pragma once

#include <cstddef>
#include <cstdint>

struct VulkanShaderCode {
    const uint32_t* code;
    size_t size;  // bytes
};

// The full-screen triangle; the scissor chooses the area it covers.
extern const VulkanShaderCode kShaderFullscreenVs;
// The draw pipeline's VRAM words: uploads read from the staging buffer (binding
// 1, staging), fills.
extern const VulkanShaderCode kShaderWordsPs, kShaderWordsPs16;
// The top-left sample of each s x s block of the scaled image (binding scaled_vram).
extern const VulkanShaderCode kShaderDownscalePs;
// The draw pipeline's vertices: VRAM pixels to the scaled framebuffer.
extern const VulkanShaderCode kShaderDrawVs;
// The draw pipeline's pixels: textures, modulation, dither, blending and the mask
// rules (binding sample_vram).
extern const VulkanShaderCode kShaderDrawPs, kShaderDrawPs16;
// The draw pipeline's masked VRAM-to-VRAM copies (binding sample_vram).
extern const VulkanShaderCode kShaderCopyPs, kShaderCopyPs16;
// The scaled read-back (compute, "cs_main"): the drawn image (binding 0) to
// packed 8-bit colour in a buffer (binding 1).
extern const VulkanShaderCode kShaderReadbackCs, kShaderReadbackCs16;
