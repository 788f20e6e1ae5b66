// The pipelines of 4-bit CLUT textures; keys 14 and 15 draw as 12 and 13 (see
// canonical_key in soft_pipeline.h).
#include "gpu/soft_pipeline_impl.h"

template struct soft::Pipeline<8>;
template struct soft::Pipeline<9>;
template struct soft::Pipeline<10>;
template struct soft::Pipeline<11>;
template struct soft::Pipeline<12>;
template struct soft::Pipeline<13>;
