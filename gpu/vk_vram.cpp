// Video memory on the Vulkan device: images, render pass, blit passes, staging
// buffers, and fills, copies, writes and read-backs of VRAM rectangles.
#include "gpu/vk_vram.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gpu/gp0.h"
#include "gpu/vk_shaders.h"

namespace {

constexpr VkFormat kFormat16 = VK_FORMAT_A1R5G5B5_UNORM_PACK16;
constexpr VkFormat kFormat32 = VK_FORMAT_A2B10G10R10_UNORM_PACK32;
constexpr VkFormatFeatureFlags kImageFeatures = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT |
                                                VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT |
                                                VK_FORMAT_FEATURE_TRANSFER_SRC_BIT | VK_FORMAT_FEATURE_TRANSFER_DST_BIT;

constexpr uint32_t kDescriptorSets = 8;
constexpr uint32_t kSampledDescriptors = 16;
constexpr uint32_t kStorageDescriptors = 4;

VkDevice dev(const VulkanRenderer* r) { return r->context.device; }
VkCommandBuffer cmd(const VulkanRenderer* r) { return r->context.command_buffer; }

VkImageSubresourceLayers colour_layers() { return {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}; }

// A VRAM rectangle is at most the whole space: a larger one would make pieces
// reach past g_vram's rows.
void clamp_size(int& w, int& h) {
    w = std::min(w, kVramWidth);
    h = std::min(h, kVramHeight);
}

// Device memory of the given type, size bytes; out stays null on failure.
int allocate(VulkanRenderer* r, VkDeviceSize size, int type, VkDeviceMemory* out) {
    VkMemoryAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    ai.allocationSize = size;
    ai.memoryTypeIndex = static_cast<uint32_t>(type);
    if (vkAllocateMemory(dev(r), &ai, nullptr, out) != VK_SUCCESS) {
        *out = VK_NULL_HANDLE;
        return -1;
    }
    return 0;
}

// view_format, when given, is the format of the image's view (of the same size
// class): the image is then made with a mutable format.
int make_image(VulkanRenderer* r, uint32_t width, uint32_t height, VkFormat format, VkImageUsageFlags usage,
               VulkanImage* out, VkFormat view_format = VK_FORMAT_UNDEFINED) {
    VkImageCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    if (view_format != VK_FORMAT_UNDEFINED) ci.flags = VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
    ci.imageType = VK_IMAGE_TYPE_2D;
    ci.format = format;
    ci.extent = {width, height, 1};
    ci.mipLevels = 1;
    ci.arrayLayers = 1;
    ci.samples = VK_SAMPLE_COUNT_1_BIT;
    ci.tiling = VK_IMAGE_TILING_OPTIMAL;
    ci.usage = usage;
    ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ci.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (vkCreateImage(dev(r), &ci, nullptr, &out->image) != VK_SUCCESS) {
        out->image = VK_NULL_HANDLE;
        return -1;
    }
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(dev(r), out->image, &req);
    int type = vkctx_memory_type(&r->context, req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (type < 0) type = vkctx_memory_type(&r->context, req.memoryTypeBits, 0);
    if (type < 0) return -1;
    if (allocate(r, req.size, type, &out->memory)) return -1;
    if (vkBindImageMemory(dev(r), out->image, out->memory, 0) != VK_SUCCESS) return -1;
    VkImageViewCreateInfo vi{};
    vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    vi.image = out->image;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = view_format != VK_FORMAT_UNDEFINED ? view_format : format;
    vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    if (vkCreateImageView(dev(r), &vi, nullptr, &out->view) != VK_SUCCESS) {
        out->view = VK_NULL_HANDLE;
        return -1;
    }
    return 0;
}

void free_image(VulkanRenderer* r, VulkanImage* img) {
    if (img->view) vkDestroyImageView(dev(r), img->view, nullptr);
    if (img->image) vkDestroyImage(dev(r), img->image, nullptr);
    if (img->memory) vkFreeMemory(dev(r), img->memory, nullptr);
    *img = VulkanImage{};
}

VkShaderModule make_shader(VulkanRenderer* r, const VulkanShaderCode& code) {
    VkShaderModuleCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    ci.codeSize = code.size;
    ci.pCode = code.code;
    VkShaderModule m = VK_NULL_HANDLE;
    const VkResult res = vkCreateShaderModule(dev(r), &ci, nullptr, &m);
    if (res != VK_SUCCESS) {
        std::fprintf(stderr, "[kelvarin] Vulkan shader module could not be created (%d)\n", static_cast<int>(res));
        return VK_NULL_HANDLE;
    }
    return m;
}

}  // namespace

int vkr_make_pipeline_layout(VulkanRenderer* r, VkDescriptorSetLayout set_layout, const VkPushConstantRange& push,
                             VkPipelineLayout* out) {
    VkPipelineLayoutCreateInfo pli{};
    pli.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    pli.setLayoutCount = 1;
    pli.pSetLayouts = &set_layout;
    pli.pushConstantRangeCount = 1;
    pli.pPushConstantRanges = &push;
    if (vkCreatePipelineLayout(dev(r), &pli, nullptr, out) != VK_SUCCESS) {
        *out = VK_NULL_HANDLE;
        return -1;
    }
    return 0;
}

int vkr_make_buffer(VulkanRenderer* r, uint64_t size, VkBufferUsageFlags usage, bool readback, VulkanBuffer* out) {
    out->size = size;
    VkBufferCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    ci.size = size;
    ci.usage = usage;
    ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (vkCreateBuffer(dev(r), &ci, nullptr, &out->buffer) != VK_SUCCESS) {
        out->buffer = VK_NULL_HANDLE;
        return -1;
    }
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(dev(r), out->buffer, &req);
    const int type = readback ? vkr_readback_memory_type(&r->context, req.memoryTypeBits)
                              : vkctx_memory_type(&r->context, req.memoryTypeBits,
                                                  VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                                      VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    if (type < 0) return -1;
    out->coherent =
        (r->context.memory_properties.memoryTypes[type].propertyFlags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) ? 1 : 0;
    if (allocate(r, req.size, type, &out->memory)) return -1;
    if (vkBindBufferMemory(dev(r), out->buffer, out->memory, 0) != VK_SUCCESS) return -1;
    if (vkMapMemory(dev(r), out->memory, 0, VK_WHOLE_SIZE, 0, &out->mapped) != VK_SUCCESS) {
        out->mapped = nullptr;
        return -1;
    }
    return 0;
}

void vkr_free_buffer(VulkanRenderer* r, VulkanBuffer* b) {
    if (b->buffer) vkDestroyBuffer(dev(r), b->buffer, nullptr);
    if (b->memory) vkFreeMemory(dev(r), b->memory, nullptr);  // unmaps too
    *b = VulkanBuffer{};
}

int vkr_make_image_set(VulkanRenderer* r, VkImageView view, VkDescriptorSetLayout* set_layout, VkDescriptorSet* set) {
    VkDescriptorSetLayoutBinding binding{};
    binding.binding = 0;
    binding.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    binding.descriptorCount = 1;
    binding.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    VkDescriptorSetLayoutCreateInfo lci{};
    lci.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    lci.bindingCount = 1;
    lci.pBindings = &binding;
    if (vkCreateDescriptorSetLayout(dev(r), &lci, nullptr, set_layout) != VK_SUCCESS) {
        *set_layout = VK_NULL_HANDLE;
        return -1;
    }
    VkDescriptorSetAllocateInfo sai{};
    sai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    sai.descriptorPool = r->descriptor_pool;
    sai.descriptorSetCount = 1;
    sai.pSetLayouts = set_layout;
    if (vkAllocateDescriptorSets(dev(r), &sai, set) != VK_SUCCESS) {
        *set = VK_NULL_HANDLE;
        return -1;
    }
    VkDescriptorImageInfo ii{};
    ii.imageView = view;
    ii.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
    VkWriteDescriptorSet w{};
    w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    w.dstSet = *set;
    w.dstBinding = 0;
    w.descriptorCount = 1;
    w.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    w.pImageInfo = &ii;
    vkUpdateDescriptorSets(dev(r), 1, &w, 0, nullptr);
    return 0;
}

VkFormat vkr_sample_view_format(const VulkanRenderer* r) {
    return r->bytes_per_pixel == 2 ? VK_FORMAT_R16_UINT : VK_FORMAT_R32_UINT;
}

int vkr_make_pipeline(VulkanRenderer* r, const VulkanShaderCode& vertex, const VulkanShaderCode& fragment,
                      const VkPipelineVertexInputStateCreateInfo* vertex_input, VkPipelineLayout layout,
                      VkPipeline* out, const VkSpecializationInfo* fragment_constants) {
    // A module that could not be made must never reach pipeline creation.
    const VkShaderModule vs = make_shader(r, vertex);
    const VkShaderModule fs = vs ? make_shader(r, fragment) : VK_NULL_HANDLE;
    if (!vs || !fs) {
        if (vs) vkDestroyShaderModule(dev(r), vs, nullptr);
        return -1;
    }
    VkPipelineShaderStageCreateInfo stages[2]{};
    stages[0].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = vs;
    stages[0].pName = "vs_main";
    stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = fs;
    stages[1].pName = "ps_main";
    stages[1].pSpecializationInfo = fragment_constants;
    VkPipelineInputAssemblyStateCreateInfo ia{};
    ia.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    ia.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo vp{};
    vp.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    vp.viewportCount = 1;
    vp.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo rs{};
    rs.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    rs.polygonMode = VK_POLYGON_MODE_FILL;
    rs.cullMode = VK_CULL_MODE_NONE;
    rs.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    rs.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo ms{};
    ms.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineColorBlendAttachmentState att{};
    att.colorWriteMask =
        VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    VkPipelineColorBlendStateCreateInfo cb{};
    cb.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    cb.attachmentCount = 1;
    cb.pAttachments = &att;
    const VkDynamicState dyn_states[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dyn{};
    dyn.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dyn.dynamicStateCount = 2;
    dyn.pDynamicStates = dyn_states;
    VkGraphicsPipelineCreateInfo pci{};
    pci.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    pci.stageCount = 2;
    pci.pStages = stages;
    pci.pVertexInputState = vertex_input;
    pci.pInputAssemblyState = &ia;
    pci.pViewportState = &vp;
    pci.pRasterizationState = &rs;
    pci.pMultisampleState = &ms;
    pci.pColorBlendState = &cb;
    pci.pDynamicState = &dyn;
    pci.layout = layout;
    pci.renderPass = r->render_pass;
    pci.subpass = 0;
    const VkResult res = vkCreateGraphicsPipelines(dev(r), VK_NULL_HANDLE, 1, &pci, nullptr, out);
    vkDestroyShaderModule(dev(r), vs, nullptr);
    vkDestroyShaderModule(dev(r), fs, nullptr);
    if (res != VK_SUCCESS) {
        *out = VK_NULL_HANDLE;
        return -1;
    }
    return 0;
}

namespace {

int make_blit_pass(VulkanRenderer* r, const VulkanShaderCode& fragment, VkImageView view, BlitPass* pass) {
    if (vkr_make_image_set(r, view, &pass->set_layout, &pass->set)) return -1;
    if (vkr_make_pipeline_layout(r, pass->set_layout, {VK_SHADER_STAGE_FRAGMENT_BIT, 0, 4}, &pass->pipeline_layout))
        return -1;
    VkPipelineVertexInputStateCreateInfo vin{};
    vin.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    return vkr_make_pipeline(r, kShaderFullscreenVs, fragment, &vin, pass->pipeline_layout, &pass->pipeline, nullptr);
}

void free_blit_pass(VulkanRenderer* r, BlitPass* pass) {
    if (pass->pipeline) vkDestroyPipeline(dev(r), pass->pipeline, nullptr);
    if (pass->pipeline_layout) vkDestroyPipelineLayout(dev(r), pass->pipeline_layout, nullptr);
    if (pass->set_layout) vkDestroyDescriptorSetLayout(dev(r), pass->set_layout, nullptr);
    *pass = BlitPass{};  // the set goes with the pool
}

// The push constants of the read-back shader.
struct ReadbackPush {
    uint32_t pixels;
    uint32_t stride;
    uint32_t mode;
};
constexpr uint32_t kReadbackRgba = 1;
constexpr uint32_t kReadbackTenBit = 2;
constexpr uint32_t kReadbackTrueColour = 4;
constexpr uint32_t kReadbackGroup = 64;  // invocations a work group, four pixels each

int make_readback_pass(VulkanRenderer* r) {
    VkDescriptorSetLayoutBinding bindings[2]{};
    bindings[0].binding = 0;
    bindings[0].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    bindings[0].descriptorCount = 1;
    bindings[0].stageFlags = VK_SHADER_STAGE_COMPUTE_BIT;
    bindings[1] = bindings[0];
    bindings[1].binding = 1;
    VkDescriptorSetLayoutCreateInfo lci{};
    lci.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    lci.bindingCount = 2;
    lci.pBindings = bindings;
    if (vkCreateDescriptorSetLayout(dev(r), &lci, nullptr, &r->readback_set_layout) != VK_SUCCESS) {
        r->readback_set_layout = VK_NULL_HANDLE;
        return -1;
    }
    VkDescriptorSetAllocateInfo sai{};
    sai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    sai.descriptorPool = r->descriptor_pool;
    sai.descriptorSetCount = 1;
    sai.pSetLayouts = &r->readback_set_layout;
    if (vkAllocateDescriptorSets(dev(r), &sai, &r->readback_set) != VK_SUCCESS) {
        r->readback_set = VK_NULL_HANDLE;
        return -1;
    }
    if (vkr_make_pipeline_layout(r, r->readback_set_layout,
                                 {VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(ReadbackPush)}, &r->readback_pipeline_layout))
        return -1;
    const VkShaderModule cs = make_shader(r, kShaderReadbackCs);
    if (!cs) return -1;
    VkComputePipelineCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    ci.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    ci.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    ci.stage.module = cs;
    ci.stage.pName = "cs_main";
    ci.layout = r->readback_pipeline_layout;
    const VkResult res = vkCreateComputePipelines(dev(r), VK_NULL_HANDLE, 1, &ci, nullptr, &r->readback_pipeline);
    vkDestroyShaderModule(dev(r), cs, nullptr);
    if (res != VK_SUCCESS) {
        r->readback_pipeline = VK_NULL_HANDLE;
        return -1;
    }
    return 0;
}

// A buffer of device memory (device-local where there is such), not mapped.
int make_device_buffer(VulkanRenderer* r, uint64_t size, VkBufferUsageFlags usage, VulkanBuffer* out) {
    out->size = size;
    VkBufferCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    ci.size = size;
    ci.usage = usage;
    ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (vkCreateBuffer(dev(r), &ci, nullptr, &out->buffer) != VK_SUCCESS) {
        out->buffer = VK_NULL_HANDLE;
        return -1;
    }
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(dev(r), out->buffer, &req);
    int type = vkctx_memory_type(&r->context, req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (type < 0) type = vkctx_memory_type(&r->context, req.memoryTypeBits, 0);
    if (type < 0 || allocate(r, req.size, type, &out->memory)) return -1;
    return vkBindBufferMemory(dev(r), out->buffer, out->memory, 0) == VK_SUCCESS ? 0 : -1;
}

void write_buffer_binding(VulkanRenderer* r, uint32_t binding, VkBuffer buffer) {
    VkDescriptorBufferInfo bi{};
    bi.buffer = buffer;
    bi.range = VK_WHOLE_SIZE;
    VkWriteDescriptorSet w{};
    w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    w.dstSet = r->readback_set;
    w.dstBinding = binding;
    w.descriptorCount = 1;
    w.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    w.pBufferInfo = &bi;
    vkUpdateDescriptorSets(dev(r), 1, &w, 0, nullptr);
}

// Read-back buffers for a picture of `pixels`: its texels as copied out of
// target, and the converted picture (`bytes`); their descriptors written. 0 or
// -1 (then there are none). Only called between submits.
int readback_buffers_for(VulkanRenderer* r, uint64_t pixels, uint64_t bytes) {
    const uint64_t raw = ((pixels + 3) / 4) * 4 * r->bytes_per_pixel;
    if (r->raw_buffer.buffer && r->raw_buffer.size >= raw && r->picture_buffer.size >= bytes) return 0;
    vkr_free_buffer(r, &r->raw_buffer);
    vkr_free_buffer(r, &r->picture_buffer);
    if (make_device_buffer(r, raw, VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                           &r->raw_buffer) ||
        vkr_make_buffer(r, bytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true, &r->picture_buffer)) {
        vkr_free_buffer(r, &r->raw_buffer);
        vkr_free_buffer(r, &r->picture_buffer);
        return -1;
    }
    write_buffer_binding(r, 0, r->raw_buffer.buffer);
    write_buffer_binding(r, 1, r->picture_buffer.buffer);
    return 0;
}

int make_render_pass(VulkanRenderer* r) {
    VkAttachmentDescription att{};
    att.format = r->format;
    att.samples = VK_SAMPLE_COUNT_1_BIT;
    att.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    att.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    att.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    att.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    att.initialLayout = VK_IMAGE_LAYOUT_GENERAL;
    att.finalLayout = VK_IMAGE_LAYOUT_GENERAL;
    VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_GENERAL};
    VkSubpassDescription sub{};
    sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    sub.colorAttachmentCount = 1;
    sub.pColorAttachments = &ref;
    VkRenderPassCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    ci.attachmentCount = 1;
    ci.pAttachments = &att;
    ci.subpassCount = 1;
    ci.pSubpasses = &sub;
    if (vkCreateRenderPass(dev(r), &ci, nullptr, &r->render_pass) != VK_SUCCESS) {
        r->render_pass = VK_NULL_HANDLE;
        return -1;
    }
    return 0;
}

VkFramebuffer make_framebuffer(VulkanRenderer* r, VkImageView view, uint32_t w, uint32_t h) {
    VkFramebufferCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    ci.renderPass = r->render_pass;
    ci.attachmentCount = 1;
    ci.pAttachments = &view;
    ci.width = w;
    ci.height = h;
    ci.layers = 1;
    VkFramebuffer fb = VK_NULL_HANDLE;
    if (vkCreateFramebuffer(dev(r), &ci, nullptr, &fb) != VK_SUCCESS) return VK_NULL_HANDLE;
    return fb;
}

// The read-back buffer is read by the host after the wait. A fence wait alone
// does not make the transfer's writes visible to host reads: this barrier does.
void host_read_barrier(VulkanRenderer* r) {
    VkMemoryBarrier mb{};
    mb.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    mb.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    mb.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(cmd(r), VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &mb, 0, nullptr, 0,
                         nullptr);
}

// After the wait: non-coherent memory must be invalidated before the host reads.
void readback_visible(VulkanRenderer* r) {
    if (r->readback_staging.coherent) return;
    VkMappedMemoryRange range{};
    range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
    range.memory = r->readback_staging.memory;
    range.offset = 0;
    range.size = VK_WHOLE_SIZE;
    vkInvalidateMappedMemoryRanges(dev(r), 1, &range);
}

void bind_blit(VulkanRenderer* r, const BlitPass& pass) {
    vkCmdBindPipeline(cmd(r), VK_PIPELINE_BIND_POINT_GRAPHICS, pass.pipeline);
    vkCmdBindDescriptorSets(cmd(r), VK_PIPELINE_BIND_POINT_GRAPHICS, pass.pipeline_layout, 0, 1, &pass.set, 0,
                            nullptr);
    const uint32_t scale = static_cast<uint32_t>(r->scale);
    vkCmdPushConstants(cmd(r), pass.pipeline_layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, 4, &scale);
    r->pipeline_bound = 0;  // the draw pipeline is no longer the one bound
}

VkImageCopy image_copy(int sx, int sy, int dx, int dy, int w, int h, int s) {
    VkImageCopy c{};
    c.srcSubresource = colour_layers();
    c.srcOffset = {sx * s, sy * s, 0};
    c.dstSubresource = colour_layers();
    c.dstOffset = {dx * s, dy * s, 0};
    c.extent = {static_cast<uint32_t>(w * s), static_cast<uint32_t>(h * s), 1};
    return c;
}

// A 10-bit channel to the 5 bits of a VRAM word: rounded to 8 bits first, as
// the draw shader's values were stored.
struct TenToFive {
    uint8_t five[1024];
};

const uint8_t* ten_to_five() {
    static const TenToFive* t = [] {
        auto* n = new TenToFive;
        for (uint32_t c = 0; c < 1024; ++c) n->five[c] = static_cast<uint8_t>(((c * 255 + 511) / 1023) >> 3);
        return n;
    }();
    return t->five;
}

uint16_t word_from_a1r5g5b5(uint16_t p) {
    return static_cast<uint16_t>((p & 0x83E0) | ((p >> 10) & 0x1F) | ((p & 0x1F) << 10));
}

uint16_t word_from_a2b10g10r10(const uint8_t* five, uint32_t p) {
    const uint32_t r5 = five[p & 0x3FF], g5 = five[(p >> 10) & 0x3FF], b5 = five[(p >> 20) & 0x3FF];
    return static_cast<uint16_t>(r5 | (g5 << 5) | (b5 << 10) | ((p >> 31) << 15));
}

}  // namespace

bool vkr_scale_fits(const VkPhysicalDeviceLimits& limits, int scale) {
    if (scale < 1 || scale > 8) return false;
    const uint32_t w = static_cast<uint32_t>(scale) * kVramWidth;
    const uint32_t h = static_cast<uint32_t>(scale) * kVramHeight;
    return limits.maxImageDimension2D >= w && limits.maxFramebufferWidth >= w && limits.maxFramebufferHeight >= h &&
           limits.maxViewportDimensions[0] >= w && limits.maxViewportDimensions[1] >= h;
}

VkFormat vkr_choose_format(VkFormatFeatureFlags a1r5g5b5_optimal, int true_colour, uint32_t* bytes_per_pixel) {
    if (!true_colour && (a1r5g5b5_optimal & kImageFeatures) == kImageFeatures) {
        *bytes_per_pixel = 2;
        return kFormat16;
    }
    *bytes_per_pixel = 4;
    return kFormat32;
}

int vkr_readback_memory_type(const VulkanContext* ctx, uint32_t type_bits) {
    constexpr VkMemoryPropertyFlags visible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    constexpr VkMemoryPropertyFlags coherent = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    constexpr VkMemoryPropertyFlags cached = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
    for (VkMemoryPropertyFlags f : {visible | cached | coherent, visible | cached, visible | coherent}) {
        const int t = vkctx_memory_type(ctx, type_bits, f);
        if (t >= 0) return t;
    }
    return -1;
}

int vkr_vram_create(VulkanRenderer* r) {
    if (!vkr_scale_fits(r->context.properties.limits, r->scale)) return -1;
    VkFormatProperties fp16{};
    vkGetPhysicalDeviceFormatProperties(r->context.physical_device, kFormat16, &fp16);
    r->format = vkr_choose_format(fp16.optimalTilingFeatures, r->true_colour, &r->bytes_per_pixel);
    if (r->format == kFormat32) {
        VkFormatProperties fp32{};
        vkGetPhysicalDeviceFormatProperties(r->context.physical_device, kFormat32, &fp32);
        if ((fp32.optimalTilingFeatures & kImageFeatures) != kImageFeatures) return -1;
    }

    const uint32_t sw = r->width, sh = r->height;
    constexpr VkImageUsageFlags kTransfer = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    if (make_image(r, sw, sh, r->format,
                   kTransfer | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, &r->target) ||
        make_image(r, sw, sh, r->format, kTransfer | VK_IMAGE_USAGE_SAMPLED_BIT, &r->sample,
                   vkr_sample_view_format(r)) ||
        make_image(r, kVramWidth, kVramHeight, r->format,
                   VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, &r->downscale)) {
        return -1;
    }
    if (make_render_pass(r)) return -1;
    r->target_framebuffer = make_framebuffer(r, r->target.view, sw, sh);
    r->downscale_framebuffer = make_framebuffer(r, r->downscale.view, kVramWidth, kVramHeight);
    if (!r->target_framebuffer || !r->downscale_framebuffer) return -1;

    const VkDescriptorPoolSize ps[2] = {{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, kSampledDescriptors},
                                        {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, kStorageDescriptors}};
    VkDescriptorPoolCreateInfo dpi{};
    dpi.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    dpi.maxSets = kDescriptorSets;
    dpi.poolSizeCount = 2;
    dpi.pPoolSizes = ps;
    if (vkCreateDescriptorPool(dev(r), &dpi, nullptr, &r->descriptor_pool) != VK_SUCCESS) {
        r->descriptor_pool = VK_NULL_HANDLE;
        return -1;
    }
    if (make_blit_pass(r, kShaderDownscalePs, r->target.view, &r->downscale_pass)) return -1;
    if (make_readback_pass(r)) return -1;
    // The draw pipeline reads uploads straight from the staging buffer.
    if (vkr_make_buffer(r, kVkrUploadStagingBytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, false, &r->upload_staging) ||
        vkr_make_buffer(r, kVkrReadbackStagingBytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true, &r->readback_staging)) {
        return -1;
    }

    vkctx_begin(&r->context);
    VkImageMemoryBarrier ib[3]{};
    const VkImage images[3] = {r->target.image, r->sample.image, r->downscale.image};
    for (int i = 0; i < 3; ++i) {
        ib[i].sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        ib[i].srcAccessMask = 0;
        ib[i].dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        ib[i].oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        ib[i].newLayout = VK_IMAGE_LAYOUT_GENERAL;
        ib[i].srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        ib[i].dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        ib[i].image = images[i];
        ib[i].subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    }
    vkCmdPipelineBarrier(cmd(r), VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0,
                         nullptr, 3, ib);
    const VkClearColorValue black{};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(cmd(r), r->target.image, VK_IMAGE_LAYOUT_GENERAL, &black, 1, &range);
    vkCmdClearColorImage(cmd(r), r->sample.image, VK_IMAGE_LAYOUT_GENERAL, &black, 1, &range);
    vkr_barrier(r);
    return vkr_flush(r);
}

void vkr_vram_destroy(VulkanRenderer* r) {
    if (!r->context.device) return;
    vkDeviceWaitIdle(dev(r));
    free_blit_pass(r, &r->downscale_pass);
    if (r->readback_pipeline) vkDestroyPipeline(dev(r), r->readback_pipeline, nullptr);
    if (r->readback_pipeline_layout) vkDestroyPipelineLayout(dev(r), r->readback_pipeline_layout, nullptr);
    if (r->readback_set_layout) vkDestroyDescriptorSetLayout(dev(r), r->readback_set_layout, nullptr);
    r->readback_pipeline = VK_NULL_HANDLE;
    r->readback_pipeline_layout = VK_NULL_HANDLE;
    r->readback_set_layout = VK_NULL_HANDLE;
    r->readback_set = VK_NULL_HANDLE;
    vkr_free_buffer(r, &r->picture_buffer);
    vkr_free_buffer(r, &r->raw_buffer);
    if (r->descriptor_pool) vkDestroyDescriptorPool(dev(r), r->descriptor_pool, nullptr);
    r->descriptor_pool = VK_NULL_HANDLE;
    if (r->target_framebuffer) vkDestroyFramebuffer(dev(r), r->target_framebuffer, nullptr);
    if (r->downscale_framebuffer) vkDestroyFramebuffer(dev(r), r->downscale_framebuffer, nullptr);
    r->target_framebuffer = r->downscale_framebuffer = r->open_framebuffer = VK_NULL_HANDLE;
    if (r->render_pass) vkDestroyRenderPass(dev(r), r->render_pass, nullptr);
    r->render_pass = VK_NULL_HANDLE;
    free_image(r, &r->target);
    free_image(r, &r->sample);
    free_image(r, &r->downscale);
    vkr_free_buffer(r, &r->upload_staging);
    vkr_free_buffer(r, &r->readback_staging);
}

void vkr_barrier(VulkanRenderer* r) {
    VkMemoryBarrier mb{};
    mb.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    mb.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    mb.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    vkCmdPipelineBarrier(cmd(r), VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &mb, 0,
                         nullptr, 0, nullptr);
}

void vkr_begin_pass(VulkanRenderer* r, VkFramebuffer fb) {
    if (r->open_framebuffer == fb) return;
    vkr_end_pass(r);
    vkctx_begin(&r->context);
    const bool scaled = fb == r->target_framebuffer;
    const uint32_t w = scaled ? r->width : kVramWidth;
    const uint32_t h = scaled ? r->height : kVramHeight;
    VkRenderPassBeginInfo bi{};
    bi.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    bi.renderPass = r->render_pass;
    bi.framebuffer = fb;
    bi.renderArea = {{0, 0}, {w, h}};
    vkCmdBeginRenderPass(cmd(r), &bi, VK_SUBPASS_CONTENTS_INLINE);
    r->pipeline_bound = 0;
    const VkViewport vp{0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h), 0.0f, 1.0f};
    vkCmdSetViewport(cmd(r), 0, 1, &vp);
    r->open_framebuffer = fb;
}

void vkr_end_pass(VulkanRenderer* r) {
    if (!r->open_framebuffer) return;
    vkCmdEndRenderPass(cmd(r));
    r->open_framebuffer = VK_NULL_HANDLE;
    vkr_barrier(r);
}

int vkr_flush(VulkanRenderer* r) {
    hw_emit(&r->batch);
    vkr_end_pass(r);
    const int res = vkctx_submit(&r->context);
    r->upload_used = 0;
    hw_batch_reset(&r->batch);
    return res;
}

void vkr_scissor(VulkanRenderer* r, int x, int y, int w, int h) {
    const VkRect2D sc{{x, y}, {static_cast<uint32_t>(w), static_cast<uint32_t>(h)}};
    vkCmdSetScissor(cmd(r), 0, 1, &sc);
}

void vkr_fill(void* ctx, int x, int y, int w, int h, uint16_t colour) {
    auto* r = static_cast<VulkanRenderer*>(ctx);
    clamp_size(w, h);
    HwRect pieces[4];
    const int n = hw_split(x, y, w, h, pieces);
    // Queued with the primitives: a fill ends no pass and waits for nothing.
    for (int i = 0; i < n; ++i) hw_words(&r->batch, pieces[i].x, pieces[i].y, pieces[i].w, pieces[i].h, true, colour, 0, 0);
}

void vkr_copy(void* ctx, int sx, int sy, int dx, int dy, int w, int h) {
    auto* r = static_cast<VulkanRenderer*>(ctx);
    clamp_size(w, h);
    HwCopyPiece pieces[9];
    const int n = hw_copy_pieces(sx, sy, dx, dy, w, h, pieces);
    if (n == 0) return;
    // Under a mask rule the copy is drawn, pixel by pixel at the render scale,
    // instead of moved whole.
    if (g_gpu.set_mask || g_gpu.check_mask) {
        for (int i = 0; i < n; ++i) {
            const HwCopyPiece& p = pieces[i];
            hw_masked_copy(&r->batch, p.sx, p.sy, p.dx, p.dy, p.w, p.h, g_gpu.set_mask != 0, g_gpu.check_mask != 0);
        }
        return;
    }
    const int s = r->scale;
    VkImageCopy to_sample[9], to_target[9];
    for (int i = 0; i < n; ++i) {
        const HwCopyPiece& p = pieces[i];
        to_sample[i] = image_copy(p.sx, p.sy, p.sx, p.sy, p.w, p.h, s);
        to_target[i] = image_copy(p.sx, p.sy, p.dx, p.dy, p.w, p.h, s);
    }
    hw_emit(&r->batch);
    vkr_end_pass(r);
    vkctx_begin(&r->context);
    // Through the sample copy, so that an overlapping destination behaves as if
    // the whole source were read before anything is written.
    vkCmdCopyImage(cmd(r), r->target.image, VK_IMAGE_LAYOUT_GENERAL, r->sample.image, VK_IMAGE_LAYOUT_GENERAL,
                   static_cast<uint32_t>(n), to_sample);
    vkr_barrier(r);
    vkCmdCopyImage(cmd(r), r->sample.image, VK_IMAGE_LAYOUT_GENERAL, r->target.image, VK_IMAGE_LAYOUT_GENERAL,
                   static_cast<uint32_t>(n), to_target);
    vkr_barrier(r);
    hw_mark_dirty(&r->batch, dx, dy, w, h);
}

void vkr_write(void* ctx, int x, int y, int w, int h) {
    auto* r = static_cast<VulkanRenderer*>(ctx);
    clamp_size(w, h);
    HwRect pieces[4];
    const int n = hw_split(x, y, w, h, pieces);
    if (n == 0) return;
    uint64_t needed = 0;
    for (int i = 0; i < n; ++i) needed += (static_cast<uint64_t>(pieces[i].w) * pieces[i].h * 2 + 3) & ~uint64_t{3};
    // The staging space and the queued quads are used until the next submit:
    // both must hold this write, or that submit comes first.
    if (r->upload_used + needed > r->upload_staging.size ||
        r->batch.count + static_cast<uint32_t>(6 * n) > r->batch.capacity) {
        vkr_flush(r);
    }
    auto* staging = static_cast<uint8_t*>(r->upload_staging.mapped);
    // Under the check rule the transfer's own words go to the device, which
    // keeps the pixels the rule protects as drawn at the render scale: g_vram
    // has the rule applied on whole pixels only.
    const uint16_t* own = g_gpu.check_mask ? gpu_upload_words() : nullptr;
    for (int i = 0; i < n; ++i) {
        const HwRect& p = pieces[i];
        for (int j = 0; j < p.h; ++j) {
            const uint16_t* row = r->vram + static_cast<size_t>(p.y + j) * kVramWidth + p.x;
            if (own) {
                const int ox = (p.x - x) & static_cast<int>(kVramXMask), oy = (p.y + j - y) & static_cast<int>(kVramYMask);
                row = own + static_cast<size_t>(oy) * w + ox;
            }
            std::memcpy(staging + r->upload_used + static_cast<uint64_t>(j) * p.w * 2, row, static_cast<size_t>(p.w) * 2);
        }
        // Drawn inside the pass with the primitives, reading the staging buffer.
        hw_words(&r->batch, p.x, p.y, p.w, p.h, false, 0, static_cast<uint32_t>(r->upload_used / 2),
                 static_cast<uint32_t>(p.w), own != nullptr);
        r->upload_used += (static_cast<uint64_t>(p.w) * p.h * 2 + 3) & ~uint64_t{3};
    }
}

void vkr_sync_read(void* ctx, int x, int y, int w, int h) {
    auto* r = static_cast<VulkanRenderer*>(ctx);
    clamp_size(w, h);
    HwRect pieces[4];
    const int n = hw_split(x, y, w, h, pieces);
    if (n == 0) return;
    hw_emit(&r->batch);
    vkr_begin_pass(r, r->downscale_framebuffer);
    bind_blit(r, r->downscale_pass);
    for (int i = 0; i < n; ++i) {
        vkr_scissor(r, pieces[i].x, pieces[i].y, pieces[i].w, pieces[i].h);
        vkCmdDraw(cmd(r), 3, 1, 0, 0);
    }
    vkr_end_pass(r);
    VkBufferImageCopy regions[4]{};
    for (int i = 0; i < n; ++i) {
        const HwRect& p = pieces[i];
        regions[i].bufferOffset = (static_cast<uint64_t>(p.y) * kVramWidth + p.x) * r->bytes_per_pixel;
        regions[i].bufferRowLength = kVramWidth;
        regions[i].imageSubresource = colour_layers();
        regions[i].imageOffset = {p.x, p.y, 0};
        regions[i].imageExtent = {static_cast<uint32_t>(p.w), static_cast<uint32_t>(p.h), 1};
    }
    vkCmdCopyImageToBuffer(cmd(r), r->downscale.image, VK_IMAGE_LAYOUT_GENERAL, r->readback_staging.buffer,
                           static_cast<uint32_t>(n), regions);
    vkr_barrier(r);
    host_read_barrier(r);
    if (vkr_flush(r) != 0) return;
    readback_visible(r);
    const auto* base = static_cast<const uint8_t*>(r->readback_staging.mapped);
    for (int i = 0; i < n; ++i) {
        const HwRect& p = pieces[i];
        for (int j = 0; j < p.h; ++j) {
            const size_t at = static_cast<size_t>(p.y + j) * kVramWidth + p.x;
            uint16_t* out = r->vram + at;
            if (r->bytes_per_pixel == 2) {
                const auto* src = reinterpret_cast<const uint16_t*>(base) + at;
                for (int k = 0; k < p.w; ++k) out[k] = word_from_a1r5g5b5(src[k]);
            } else {
                const auto* src = reinterpret_cast<const uint32_t*>(base) + at;
                const uint8_t* five = ten_to_five();
                for (int k = 0; k < p.w; ++k) out[k] = word_from_a2b10g10r10(five, src[k]);
            }
        }
    }
}

namespace {

// The rectangle converted on the device into the picture buffer, recorded
// after whatever the frame drew, in the frame's one submit; then copied out.
int read_scaled(VulkanRenderer* r, int x, int y, int w, int h, uint8_t* out, bool rgba) {
    if (w < 1 || h < 1 || x < 0 || y < 0) return -1;
    if (int64_t{x} + w > int64_t{r->width} || int64_t{y} + h > int64_t{r->height}) return -1;
    const uint64_t pixels = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    const uint64_t quads = (pixels + 3) / 4;
    if (readback_buffers_for(r, pixels, quads * (rgba ? 16 : 12)) != 0) return -1;
    hw_emit(&r->batch);
    vkr_end_pass(r);
    vkctx_begin(&r->context);
    // The texels copied out as they are, then converted by a compute pass that
    // reads them from a buffer: on a CPU driver far cheaper than image fetches.
    VkBufferImageCopy region{};
    region.bufferRowLength = static_cast<uint32_t>(w);
    region.imageSubresource = colour_layers();
    region.imageOffset = {x, y, 0};
    region.imageExtent = {static_cast<uint32_t>(w), static_cast<uint32_t>(h), 1};
    vkCmdCopyImageToBuffer(cmd(r), r->target.image, VK_IMAGE_LAYOUT_GENERAL, r->raw_buffer.buffer, 1, &region);
    vkr_barrier(r);
    const uint64_t groups = (quads + kReadbackGroup - 1) / kReadbackGroup;
    const uint32_t gx = static_cast<uint32_t>(std::min<uint64_t>(groups, 4096));
    const uint32_t gy = static_cast<uint32_t>((groups + gx - 1) / gx);
    uint32_t mode = rgba ? kReadbackRgba : 0;
    if (r->bytes_per_pixel == 4) mode |= kReadbackTenBit;
    if (r->true_colour) mode |= kReadbackTrueColour;
    const ReadbackPush push{static_cast<uint32_t>(pixels), gx * kReadbackGroup, mode};
    vkCmdBindPipeline(cmd(r), VK_PIPELINE_BIND_POINT_COMPUTE, r->readback_pipeline);
    vkCmdBindDescriptorSets(cmd(r), VK_PIPELINE_BIND_POINT_COMPUTE, r->readback_pipeline_layout, 0, 1,
                            &r->readback_set, 0, nullptr);
    vkCmdPushConstants(cmd(r), r->readback_pipeline_layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof push, &push);
    vkCmdDispatch(cmd(r), gx, gy, 1);
    VkMemoryBarrier mb{};
    mb.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    mb.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
    mb.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(cmd(r), VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &mb, 0,
                         nullptr, 0, nullptr);
    if (vkr_flush(r) != 0) return -1;
    if (!r->picture_buffer.coherent) {
        VkMappedMemoryRange range{};
        range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
        range.memory = r->picture_buffer.memory;
        range.size = VK_WHOLE_SIZE;
        vkInvalidateMappedMemoryRanges(dev(r), 1, &range);
    }
    std::memcpy(out, r->picture_buffer.mapped, pixels * (rgba ? 4 : 3));
    return 0;
}

}  // namespace

int vk_renderer_read_scaled(GpuRenderer* renderer, int x, int y, int w, int h, uint8_t* out) {
    return read_scaled(static_cast<VulkanRenderer*>(renderer->ctx), x, y, w, h, out, true);
}

int vk_renderer_read_scaled_rgb(GpuRenderer* renderer, int x, int y, int w, int h, uint8_t* out) {
    return read_scaled(static_cast<VulkanRenderer*>(renderer->ctx), x, y, w, h, out, false);
}
