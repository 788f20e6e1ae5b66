// The pipelines of 8-bit CLUT textures; keys 22 and 23 draw as 20 and 21 (see
// canonical_key in soft_pipeline.h).
#include "gpu/soft_pipeline_impl.h"

template struct soft::Pipeline<16>;
template struct soft::Pipeline<17>;
template struct soft::Pipeline<18>;
template struct soft::Pipeline<19>;
template struct soft::Pipeline<20>;
template struct soft::Pipeline<21>;
