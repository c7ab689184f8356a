// The render path's sse2 target: 4 lanes.
#define QB_LANE_NAMESPACE lanes_sse2
#define QB_LANE_TABLE kLaneRowsSse2
#define QB_LANES 4
#define QB_FLOW_OCTAVE_PAIRS 0
#include "render/targets/lane_prelude.h"

#pragma GCC push_options
#pragma GCC target("sse2")
#include "render/targets/lane_target.inl"
#pragma GCC pop_options
