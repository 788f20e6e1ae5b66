// The pipelines of untextured primitives; keys 4-7 draw as 0-3 (see
// canonical_key in soft_pipeline.h).
#include "gpu/soft_pipeline_impl.h"

template struct soft::Pipeline<0>;
template struct soft::Pipeline<1>;
template struct soft::Pipeline<2>;
template struct soft::Pipeline<3>;
