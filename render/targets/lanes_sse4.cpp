// The render path's sse4 target: 4 lanes.
#define QB_LANE_NAMESPACE lanes_sse4
#define QB_LANE_TABLE kLaneRowsSse4
#define QB_LANES 4
#define QB_FLOW_OCTAVE_PAIRS 0
#define QB_LANE_ROUND 1
// SSE4.1 adds a packed 32-bit low multiply that SSE2 lacks; the other three targets leave this
// macro undefined.
#define QB_LANE_MULLO 1
#include "render/targets/lane_prelude.h"

#pragma GCC push_options
#pragma GCC target("sse2,ssse3,sse4.1,sse4.2,popcnt")
#include "render/targets/lane_target.inl"
#pragma GCC pop_options
