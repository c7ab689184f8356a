// The vector targets' entry points: the row function of each depth, and the
// lane noise over arrays for tests and benchmarks.
#pragma once

#include <cstdint>

#include "core/pixel.h"
#include "core/render_settings.h"
#include "render/simd_target.h"

namespace qb {

struct MeltFrame;

// Rows [row0, row1) of a frame through one vector target, for each depth.
using LaneRowsFn = void (*)(const ImageView& input, const MutableImageView& output,
                            const RenderSettings& s, const MeltFrame& frame, std::int32_t row0,
                            std::int32_t row1);
// The lane noise over arrays of n points (any n), for tests and benchmarks:
// ValueNoiseSlice in time slice k, and FlowVector with the frame's drift.
using LaneSlicesFn = void (*)(const float* x, const float* y, std::int32_t k, std::int32_t n,
                              float* out);
using LaneFlowVectorsFn = void (*)(const float* x, const float* y, std::int32_t n,
                                   const RenderSettings& s, float* vx, float* vy);
// PowF(base[i], exponent) through the lane power, for tests.
using LanePowersFn = void (*)(const float* base, float exponent, std::int32_t n, float* out);
struct LaneRowFunctions {
  LaneRowsFn rows8;
  LaneRowsFn rows16;
  LaneRowsFn rowsFloat;
  LaneSlicesFn valueNoiseSlices;
  LaneFlowVectorsFn flowVectors;
  LanePowersFn powers;
};

// The functions of a vector target (null for Scalar).
const LaneRowFunctions* LaneRowsOf(SimdTarget target);

}  // namespace qb
