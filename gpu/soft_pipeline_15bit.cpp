// The pipelines of 15-bit direct textures; keys 30 and 31 draw as 28 and 29
// (see canonical_key in soft_pipeline.h).
#include "gpu/soft_pipeline_impl.h"

template struct soft::Pipeline<24>;
template struct soft::Pipeline<25>;
template struct soft::Pipeline<26>;
template struct soft::Pipeline<27>;
template struct soft::Pipeline<28>;
template struct soft::Pipeline<29>;
