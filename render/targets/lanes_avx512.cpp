// The render path's avx512 target: 16 lanes.
#define QB_LANE_NAMESPACE lanes_avx512
#define QB_LANE_TABLE kLaneRowsAvx512
#define QB_LANES 16
#define QB_FLOW_OCTAVE_PAIRS 1
#define QB_LANE_ROUND 1
#include "render/targets/lane_prelude.h"

#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512dq,avx512vl,avx2,bmi,bmi2,lzcnt,popcnt,f16c,movbe")
#include "render/targets/lane_target.inl"
#pragma GCC pop_options
