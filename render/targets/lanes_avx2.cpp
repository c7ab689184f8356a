// The render path's avx2 target: 8 lanes.
#define QB_LANE_NAMESPACE lanes_avx2
#define QB_LANE_TABLE kLaneRowsAvx2
#define QB_LANES 8
#define QB_FLOW_OCTAVE_PAIRS 1
// This instruction set has packed rounding; the sse2 target, whose set has none, leaves the macro
// undefined.
#define QB_LANE_ROUND 1
#include "render/targets/lane_prelude.h"

#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,lzcnt,popcnt,f16c,movbe")
#include "render/targets/lane_target.inl"
#pragma GCC pop_options
