// Vulkan object helpers: memory, images, buffers, descriptor sets, layouts,
// shader modules, pipelines, render pass, framebuffers, recorded barriers.
#include "gpu/vk_objects.h"

#include <cstdio>
#include <initializer_list>

namespace {

// Device memory of the given type, size bytes; out stays null on failure.
int allocate(const VulkanContext* ctx, VkDeviceSize size, int type, VkDeviceMemory* out) {
    VkMemoryAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    ai.allocationSize = size;
    // Callers check for -1 first; the cast would turn it into a huge, invalid index.
    ai.memoryTypeIndex = static_cast<uint32_t>(type);
    if (vkAllocateMemory(ctx->device, &ai, nullptr, out) != VK_SUCCESS) {
        *out = VK_NULL_HANDLE;
        return -1;
    }
    return 0;
}

// Prefers memory on the device, then takes any type the resource allows. Asking for no flags
// matches every allowed type, so -1 comes back only if type_bits names none.
int device_local_type(const VulkanContext* ctx, uint32_t type_bits) {
    const int type = vkctx_memory_type(ctx, type_bits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    return type >= 0 ? type : vkctx_memory_type(ctx, type_bits, 0);
}

// host_write insists on coherent memory, so there is no flush to forget. host_read may settle for
// memory that is not coherent, which is why such buffers go through vkobj_invalidate.
int memory_type(const VulkanContext* ctx, uint32_t type_bits, VulkanMemory memory) {
    switch (memory) {
    case VulkanMemory::host_write:
        return vkctx_memory_type(ctx, type_bits,
                                 VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    case VulkanMemory::host_read: return vkobj_readback_memory_type(ctx, type_bits);
    default: return device_local_type(ctx, type_bits);
    }
}

// Exactly one of image and buffer is given, the one that matches type; Vulkan ignores the other.
// The update takes effect at once and not in command order, so the set must not be in use by
// submitted work that has not finished.
void write_descriptor(const VulkanContext* ctx, VkDescriptorSet set, uint32_t binding, VkDescriptorType type,
                      const VkDescriptorImageInfo* image, const VkDescriptorBufferInfo* buffer) {
    VkWriteDescriptorSet w{};
    w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    w.dstSet = set;
    w.dstBinding = binding;
    w.descriptorCount = 1;
    w.descriptorType = type;
    w.pImageInfo = image;
    w.pBufferInfo = buffer;
    vkUpdateDescriptorSets(ctx->device, 1, &w, 0, nullptr);
}

}  // namespace

// Builds image, memory and view in that order. A failure part way leaves the earlier handles in
// out, so the caller has to pass it to vkobj_free_image. That works only if out was cleared
// beforehand, since null marks what was never made.
int vkobj_make_image(const VulkanContext* ctx, uint32_t width, uint32_t height, VkFormat format,
                     VkImageUsageFlags usage, VkFormat view_format, VulkanImage* out) {
    const VkDevice dev = ctx->device;
    VkImageCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    // A view in another format than the image's own is allowed only with this flag.
    if (view_format != VK_FORMAT_UNDEFINED) ci.flags = VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
    // Stored or read as storage through a view whose format allows it, where
    // the image's own may not.
    if (view_format != VK_FORMAT_UNDEFINED && (usage & VK_IMAGE_USAGE_STORAGE_BIT)) {
        ci.flags |= VK_IMAGE_CREATE_EXTENDED_USAGE_BIT;
    }
    ci.imageType = VK_IMAGE_TYPE_2D;
    ci.format = format;
    ci.extent = {width, height, 1};
    ci.mipLevels = 1;
    ci.arrayLayers = 1;
    ci.samples = VK_SAMPLE_COUNT_1_BIT;
    ci.tiling = VK_IMAGE_TILING_OPTIMAL;
    ci.usage = usage;
    ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // The new image has no defined contents or layout. It has to go through
    // vkobj_images_to_general before use, because the descriptors and the render pass all name the
    // GENERAL layout.
    ci.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (vkCreateImage(dev, &ci, nullptr, &out->image) != VK_SUCCESS) {
        out->image = VK_NULL_HANDLE;
        return -1;
    }
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(dev, out->image, &req);
    const int type = device_local_type(ctx, req.memoryTypeBits);
    // req.size is used rather than width times height times pixel size, as the driver may add
    // padding or alignment.
    if (type < 0 || allocate(ctx, req.size, type, &out->memory)) return -1;
    // Memory has to be bound before the view is made; Vulkan rejects a view of an image without
    // memory.
    if (vkBindImageMemory(dev, out->image, out->memory, 0) != VK_SUCCESS) return -1;
    return vkobj_make_view(ctx, out->image, usage, view_format != VK_FORMAT_UNDEFINED ? view_format : format,
                           &out->view);
}

int vkobj_make_view(const VulkanContext* ctx, VkImage image, VkImageUsageFlags usage, VkFormat format,
                    VkImageView* out) {
    VkImageViewCreateInfo vi{};
    vi.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    vi.image = image;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = format;
    vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    // A view whose format cannot be a storage image is not one.
    VkFormatProperties fp{};
    // Support is asked for the view's format, not the image's, since the two can differ.
    vkGetPhysicalDeviceFormatProperties(ctx->physical_device, format, &fp);
    VkImageViewUsageCreateInfo only{};
    // A view inherits the usage of its image unless told otherwise, and creation would then be
    // invalid for a format without storage support. The chained structure drops just that bit:
    // storage plus transfer source becomes transfer source alone.
    if ((usage & VK_IMAGE_USAGE_STORAGE_BIT) && !(fp.optimalTilingFeatures & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT)) {
        only.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_USAGE_CREATE_INFO;
        only.usage = usage & ~VK_IMAGE_USAGE_STORAGE_BIT;
        vi.pNext = &only;
    }
    if (vkCreateImageView(ctx->device, &vi, nullptr, out) != VK_SUCCESS) {
        *out = VK_NULL_HANDLE;
        return -1;
    }
    return 0;
}

// Works on a partly built image, since null handles are skipped, and clearing the record makes a
// second call harmless. The device must have finished with the image.
void vkobj_free_image(const VulkanContext* ctx, VulkanImage* img) {
    if (img->view) vkDestroyImageView(ctx->device, img->view, nullptr);
    if (img->image) vkDestroyImage(ctx->device, img->image, nullptr);
    if (img->memory) vkFreeMemory(ctx->device, img->memory, nullptr);
    *img = VulkanImage{};
}

int vkobj_readback_memory_type(const VulkanContext* ctx, uint32_t type_bits) {
    constexpr VkMemoryPropertyFlags visible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    constexpr VkMemoryPropertyFlags coherent = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    constexpr VkMemoryPropertyFlags cached = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
    // The order of the list decides, not the index of the type. Cached memory comes first because
    // the processor reads it far faster. If type 0 is visible and coherent and type 1 is visible
    // and cached, the first round finds nothing and the second returns 1.
    for (VkMemoryPropertyFlags f : {visible | cached | coherent, visible | cached, visible | coherent}) {
        const int t = vkctx_memory_type(ctx, type_bits, f);
        if (t >= 0) return t;
    }
    return -1;
}

// Like vkobj_make_image, a failure leaves the finished steps in out for vkobj_free_buffer, so out
// must start cleared.
int vkobj_make_buffer(const VulkanContext* ctx, uint64_t size, VkBufferUsageFlags usage, VulkanMemory memory,
                      VulkanBuffer* out) {
    const VkDevice dev = ctx->device;
    // The size asked for; the allocation behind it can be larger.
    out->size = size;
    VkBufferCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    ci.size = size;
    ci.usage = usage;
    ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (vkCreateBuffer(dev, &ci, nullptr, &out->buffer) != VK_SUCCESS) {
        out->buffer = VK_NULL_HANDLE;
        return -1;
    }
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(dev, out->buffer, &req);
    const int type = memory_type(ctx, req.memoryTypeBits, memory);
    if (type < 0 || allocate(ctx, req.size, type, &out->memory)) return -1;
    if (vkBindBufferMemory(dev, out->buffer, out->memory, 0) != VK_SUCCESS) return -1;
    // Device memory may not be visible to the processor, so it is never mapped and mapped stays as
    // the caller left it.
    if (memory == VulkanMemory::device) return 0;
    // Read from the type really chosen, because host_read can end up with either kind.
    // vkobj_invalidate depends on this flag.
    out->coherent =
        (ctx->memory_properties.memoryTypes[type].propertyFlags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) ? 1 : 0;
    // Mapped once and left so for the life of the buffer; the pointer ends with vkobj_free_buffer.
    if (vkMapMemory(dev, out->memory, 0, VK_WHOLE_SIZE, 0, &out->mapped) != VK_SUCCESS) {
        out->mapped = nullptr;
        return -1;
    }
    return 0;
}

// Clearing the record also drops the mapped pointer, so a copy of it kept elsewhere must be
// dropped by its holder, as vkd_destroy does for the batch.
void vkobj_free_buffer(const VulkanContext* ctx, VulkanBuffer* b) {
    if (b->buffer) vkDestroyBuffer(ctx->device, b->buffer, nullptr);
    if (b->memory) vkFreeMemory(ctx->device, b->memory, nullptr);  // unmaps too
    *b = VulkanBuffer{};
}

// Call it after the device has finished writing and before the processor reads, or stale cached
// bytes may be seen. The buffer must be mapped.
void vkobj_invalidate(const VulkanContext* ctx, const VulkanBuffer& b) {
    if (b.coherent) return;
    VkMappedMemoryRange range{};
    range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
    range.memory = b.memory;
    range.offset = 0;
    // Offset 0 with the whole size also meets the alignment Vulkan demands of such ranges, without
    // any rounding.
    range.size = VK_WHOLE_SIZE;
    vkInvalidateMappedMemoryRanges(ctx->device, 1, &range);
}

// No flag for freeing single sets is given, so sets live until the pool is destroyed or reset.
// That is why vkd_destroy merely forgets its sets.
int vkobj_make_descriptor_pool(const VulkanContext* ctx, uint32_t max_sets, const VkDescriptorPoolSize* sizes,
                               uint32_t n, VkDescriptorPool* out) {
    VkDescriptorPoolCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    ci.maxSets = max_sets;
    ci.poolSizeCount = n;
    ci.pPoolSizes = sizes;
    if (vkCreateDescriptorPool(ctx->device, &ci, nullptr, out) != VK_SUCCESS) {
        *out = VK_NULL_HANDLE;
        return -1;
    }
    return 0;
}

VkDescriptorSetLayoutBinding vkobj_binding(uint32_t binding, VkDescriptorType type, VkShaderStageFlags stages) {
    VkDescriptorSetLayoutBinding b{};
    b.binding = binding;
    b.descriptorType = type;
    // One descriptor per binding, which is also what write_descriptor writes.
    b.descriptorCount = 1;
    b.stageFlags = stages;
    return b;
}

// If the layout is made but the allocation fails, the layout stays in *set_layout and the caller
// still has to free it.
int vkobj_make_set(const VulkanContext* ctx, VkDescriptorPool pool, const VkDescriptorSetLayoutBinding* bindings,
                   uint32_t n, VkDescriptorSetLayout* set_layout, VkDescriptorSet* set) {
    VkDescriptorSetLayoutCreateInfo lci{};
    lci.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    lci.bindingCount = n;
    lci.pBindings = bindings;
    if (vkCreateDescriptorSetLayout(ctx->device, &lci, nullptr, set_layout) != VK_SUCCESS) {
        *set_layout = VK_NULL_HANDLE;
        return -1;
    }
    return vkobj_allocate_set(ctx, pool, *set_layout, set);
}

// Can be called again with the same layout for further sets, as long as the pool has room for the
// set and its descriptors; otherwise it answers -1.
int vkobj_allocate_set(const VulkanContext* ctx, VkDescriptorPool pool, VkDescriptorSetLayout set_layout,
                       VkDescriptorSet* set) {
    VkDescriptorSetAllocateInfo sai{};
    sai.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    sai.descriptorPool = pool;
    sai.descriptorSetCount = 1;
    sai.pSetLayouts = &set_layout;
    if (vkAllocateDescriptorSets(ctx->device, &sai, set) != VK_SUCCESS) {
        *set = VK_NULL_HANDLE;
        return -1;
    }
    return 0;
}

void vkobj_write_image(const VulkanContext* ctx, VkDescriptorSet set, uint32_t binding, VkImageView view) {
    VkDescriptorImageInfo ii{};
    ii.imageView = view;
    // The layout named here has to be the one the image is in when a shader reads it. Images stay
    // in GENERAL throughout, so the descriptor never has to be rewritten for a layout change.
    ii.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
    write_descriptor(ctx, set, binding, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, &ii, nullptr);
}

// The view must also be an input attachment of the pass where a shader reads through this binding.
void vkobj_write_input_attachment(const VulkanContext* ctx, VkDescriptorSet set, uint32_t binding, VkImageView view) {
    VkDescriptorImageInfo ii{};
    ii.imageView = view;
    ii.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
    write_descriptor(ctx, set, binding, VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT, &ii, nullptr);
}

// The view needs storage usage, which vkobj_make_view removes when the view's format does not
// support it.
void vkobj_write_storage_image(const VulkanContext* ctx, VkDescriptorSet set, uint32_t binding, VkImageView view) {
    VkDescriptorImageInfo ii{};
    ii.imageView = view;
    ii.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
    write_descriptor(ctx, set, binding, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, &ii, nullptr);
}

void vkobj_write_buffer(const VulkanContext* ctx, VkDescriptorSet set, uint32_t binding, VkBuffer buffer) {
    VkDescriptorBufferInfo bi{};
    bi.buffer = buffer;
    // The zeroed offset and the whole size expose the complete buffer to the shader.
    bi.range = VK_WHOLE_SIZE;
    write_descriptor(ctx, set, binding, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, nullptr, &bi);
}

// Null is accepted, and resetting the handle allows a repeated call during teardown.
void vkobj_free_set_layout(const VulkanContext* ctx, VkDescriptorSetLayout* set_layout) {
    if (*set_layout) vkDestroyDescriptorSetLayout(ctx->device, *set_layout, nullptr);
    *set_layout = VK_NULL_HANDLE;
}

// Fixed at one set, number 0, and one push constant range, so shaders used with such a layout can
// rely on nothing more.
int vkobj_make_pipeline_layout(const VulkanContext* ctx, VkDescriptorSetLayout set_layout,
                               const VkPushConstantRange& push, VkPipelineLayout* out) {
    VkPipelineLayoutCreateInfo pli{};
    pli.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    pli.setLayoutCount = 1;
    pli.pSetLayouts = &set_layout;
    pli.pushConstantRangeCount = 1;
    pli.pPushConstantRanges = &push;
    if (vkCreatePipelineLayout(ctx->device, &pli, nullptr, out) != VK_SUCCESS) {
        *out = VK_NULL_HANDLE;
        return -1;
    }
    return 0;
}

void vkobj_free_pipeline_layout(const VulkanContext* ctx, VkPipelineLayout* layout) {
    if (*layout) vkDestroyPipelineLayout(ctx->device, *layout, nullptr);
    *layout = VK_NULL_HANDLE;
}

int vkobj_make_shader(const VulkanContext* ctx, const VulkanShaderCode& code, VkShaderModule* out) {
    VkShaderModuleCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    // The size is in bytes although the code is an array of 32-bit words.
    ci.codeSize = code.size;
    ci.pCode = code.code;
    const VkResult res = vkCreateShaderModule(ctx->device, &ci, nullptr, out);
    if (res != VK_SUCCESS) {
        std::fprintf(stderr, "[kelvarin] Vulkan shader module could not be created (%d)\n", static_cast<int>(res));
        *out = VK_NULL_HANDLE;
        return -1;
    }
    return 0;
}

int vkobj_make_pipeline(const VulkanContext* ctx, VkRenderPass render_pass, const VulkanShaderCode& vertex,
                        const VulkanShaderCode& fragment, const VkPipelineVertexInputStateCreateInfo* vertex_input,
                        VkPipelineLayout layout, const VkSpecializationInfo* fragment_constants, VkPipeline* out) {
    const VkDevice dev = ctx->device;
    *out = VK_NULL_HANDLE;
    // A module that could not be made must never reach pipeline creation.
    VkShaderModule vs = VK_NULL_HANDLE;
    // Both modules start null and are local to this function; every path that made one destroys it
    // before returning.
    VkShaderModule fs = VK_NULL_HANDLE;
    if (vkobj_make_shader(ctx, vertex, &vs) != 0) return -1;
    if (vkobj_make_shader(ctx, fragment, &fs) != 0) {
        vkDestroyShaderModule(dev, vs, nullptr);
        return -1;
    }
    VkPipelineShaderStageCreateInfo stages[2]{};
    stages[0].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = vs;
    // The entry point names have to match those inside the compiled shaders, here and for ps_main
    // and cs_main.
    stages[0].pName = "vs_main";
    stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = fs;
    stages[1].pName = "ps_main";
    // Only the fragment stage is specialised; a null pointer leaves the constants at the defaults
    // in the shader.
    stages[1].pSpecializationInfo = fragment_constants;
    VkPipelineInputAssemblyStateCreateInfo ia{};
    ia.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    // Each group of three vertices is a separate triangle, so rectangles and lines have to arrive
    // already cut into triangles.
    ia.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo vp{};
    vp.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    // The counts are needed here, but the values are dynamic: viewport and scissor have to be
    // recorded in the command buffer before a draw.
    vp.viewportCount = 1;
    vp.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo rs{};
    rs.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    rs.polygonMode = VK_POLYGON_MODE_FILL;
    // Triangles are drawn whichever way their vertices wind, so frontFace has no effect on what
    // appears.
    rs.cullMode = VK_CULL_MODE_NONE;
    rs.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    rs.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo ms{};
    ms.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    // Blending stays off through the zeroed structure, so the shader's output replaces the pixel.
    // Any mix with the old colour has to be computed in the shader, from the destination it reads
    // as an input attachment.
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
    pci.renderPass = render_pass;
    pci.subpass = 0;
    const VkResult res = vkCreateGraphicsPipelines(dev, VK_NULL_HANDLE, 1, &pci, nullptr, out);
    // The pipeline no longer needs the modules once creation returns, so they go before the result
    // is looked at and neither path leaks them.
    vkDestroyShaderModule(dev, vs, nullptr);
    vkDestroyShaderModule(dev, fs, nullptr);
    if (res != VK_SUCCESS) {
        *out = VK_NULL_HANDLE;
        return -1;
    }
    return 0;
}

// The compute counterpart of vkobj_make_pipeline: one stage, no render pass, no specialisation.
// The module is again destroyed on success and on failure.
int vkobj_make_compute_pipeline(const VulkanContext* ctx, const VulkanShaderCode& code, VkPipelineLayout layout,
                                VkPipeline* out) {
    *out = VK_NULL_HANDLE;
    VkShaderModule cs = VK_NULL_HANDLE;
    if (vkobj_make_shader(ctx, code, &cs) != 0) return -1;
    VkComputePipelineCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    ci.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    ci.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    ci.stage.module = cs;
    ci.stage.pName = "cs_main";
    ci.layout = layout;
    const VkResult res = vkCreateComputePipelines(ctx->device, VK_NULL_HANDLE, 1, &ci, nullptr, out);
    vkDestroyShaderModule(ctx->device, cs, nullptr);
    if (res != VK_SUCCESS) {
        *out = VK_NULL_HANDLE;
        return -1;
    }
    return 0;
}

// The device must be done with the pipeline, which is why vkd_destroy waits for it to go idle
// first.
void vkobj_free_pipeline(const VulkanContext* ctx, VkPipeline* pipeline) {
    if (*pipeline) vkDestroyPipeline(ctx->device, *pipeline, nullptr);
    *pipeline = VK_NULL_HANDLE;
}

// A pixel's destination read and its writes, in either order: reads after
// the writes before them, writes after the reads before them.
constexpr VkPipelineStageFlags kPixelStages =
    VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;

int vkobj_make_render_pass(const VulkanContext* ctx, VkFormat format, VkRenderPass* out) {
    VkAttachmentDescription att{};
    att.format = format;
    att.samples = VK_SAMPLE_COUNT_1_BIT;
    // Load and store keep the image's contents, so a pass can be ended for a copy and reopened
    // without losing what was drawn.
    att.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    att.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    att.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    att.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // Equal initial and final layouts mean the pass changes no layout, and copies before or after
    // it can use the image as it is.
    att.initialLayout = VK_IMAGE_LAYOUT_GENERAL;
    att.finalLayout = VK_IMAGE_LAYOUT_GENERAL;
    // The same reference serves as colour output and as input. GENERAL is a layout that allows
    // both uses at once.
    VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_GENERAL};
    VkSubpassDescription sub{};
    sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    sub.colorAttachmentCount = 1;
    sub.pColorAttachments = &ref;
    // The attachment is its own input too: a pixel's destination is read where
    // it is drawn, after the barrier of the pass's own dependency.
    sub.inputAttachmentCount = 1;
    sub.pInputAttachments = &ref;
    // Source and destination are the same subpass. Without such a dependency a barrier inside the
    // pass is not permitted, and vkobj_pixel_barrier would be invalid.
    VkSubpassDependency self{};
    self.srcSubpass = 0;
    self.dstSubpass = 0;
    self.srcStageMask = kPixelStages;
    self.dstStageMask = kPixelStages;
    self.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    self.dstAccessMask = VK_ACCESS_INPUT_ATTACHMENT_READ_BIT;
    // Limits the wait to the same region of the image, which is enough because a pixel reads only
    // its own destination. Tile-based hardware can then stay within its tile.
    self.dependencyFlags = VK_DEPENDENCY_BY_REGION_BIT;
    VkRenderPassCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    ci.attachmentCount = 1;
    ci.pAttachments = &att;
    ci.subpassCount = 1;
    ci.pSubpasses = &sub;
    ci.dependencyCount = 1;
    ci.pDependencies = &self;
    if (vkCreateRenderPass(ctx->device, &ci, nullptr, out) != VK_SUCCESS) {
        *out = VK_NULL_HANDLE;
        return -1;
    }
    return 0;
}

// The view has to match the format of the render pass, cover width x height, and outlive the
// framebuffer.
int vkobj_make_framebuffer(const VulkanContext* ctx, VkRenderPass render_pass, VkImageView view, uint32_t width,
                           uint32_t height, VkFramebuffer* out) {
    VkFramebufferCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    ci.renderPass = render_pass;
    ci.attachmentCount = 1;
    ci.pAttachments = &view;
    ci.width = width;
    ci.height = height;
    ci.layers = 1;
    if (vkCreateFramebuffer(ctx->device, &ci, nullptr, out) != VK_SUCCESS) {
        *out = VK_NULL_HANDLE;
        return -1;
    }
    return 0;
}

// The stages, access masks and region flag repeat the dependency in vkobj_make_render_pass. Vulkan
// requires the barrier to stay within that dependency, so a change to one has to be made to the
// other.
void vkobj_pixel_barrier(VkCommandBuffer cmd) {
    VkMemoryBarrier mb{};
    mb.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    mb.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    mb.dstAccessMask = VK_ACCESS_INPUT_ATTACHMENT_READ_BIT;
    vkCmdPipelineBarrier(cmd, kPixelStages, kPixelStages, VK_DEPENDENCY_BY_REGION_BIT, 1, &mb, 0, nullptr, 0, nullptr);
}

// A global barrier: it covers all memory rather than one image and changes no layout. It belongs
// outside a render pass, unless its masks fit the pass's own dependency.
void vkobj_memory_barrier(VkCommandBuffer cmd, VkPipelineStageFlags src_stage, VkAccessFlags src_access,
                          VkPipelineStageFlags dst_stage, VkAccessFlags dst_access) {
    VkMemoryBarrier mb{};
    mb.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    mb.srcAccessMask = src_access;
    mb.dstAccessMask = dst_access;
    vkCmdPipelineBarrier(cmd, src_stage, dst_stage, 0, 1, &mb, 0, nullptr, 0, nullptr);
}

void vkobj_images_to_general(VkCommandBuffer cmd, const VkImage* images, uint32_t n) {
    constexpr uint32_t kMaxImages = 8;
    VkImageMemoryBarrier ib[kMaxImages]{};
    // At most 8 images are handled per call, the size of the local array; larger sets have to be
    // split by the caller.
    n = n < kMaxImages ? n : kMaxImages;
    for (uint32_t i = 0; i < n; ++i) {
        ib[i].sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        ib[i].srcAccessMask = 0;
        ib[i].dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        // Coming from UNDEFINED lets the driver discard the contents, so this belongs right after
        // creation, before anything worth keeping is written.
        ib[i].oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        ib[i].newLayout = VK_IMAGE_LAYOUT_GENERAL;
        // Queue ownership does not change hands; the context has a single queue.
        ib[i].srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        ib[i].dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        ib[i].image = images[i];
        ib[i].subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    }
    // There is no earlier work to wait for, hence the top of the pipe and no source access, while
    // every later command waits until the layouts are in place.
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0,
                         nullptr, n, ib);
}

// Mip level 0 and one array layer from layer 0, which is all that images from vkobj_make_image
// have.
VkImageSubresourceLayers vkobj_colour_layers() { return {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}; }
