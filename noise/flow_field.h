// Direction of the flow field at a normalised image position.
#pragma once

#include "core/exact_constants.h"
#include "core/render_settings.h"

namespace qb {
namespace flow_detail {

constexpr float kStep = 0.002f;  // forward-difference offset, lattice units
static_assert(kStep == 0.0020000000949949026f);
// The single nearest to 1/kStep (not 500), and the single nearest to its square.
constexpr float kSlopeScale = 499.99997f;
static_assert(kSlopeScale == 499.9999694824219f);
constexpr float kSlopeScaleSquared = 249999.97f;
static_assert(kSlopeScaleSquared == 249999.96875f);
// Below this length the raw, unnormalised vector is returned.
constexpr float kMinLength = kOneMillionth;
// The flow's time slice is seed * kSeedScale.
constexpr float kSeedScale = kOneTenth;

}  // namespace flow_detail

// Unit vector along the contour lines of the chosen noise (its gradient turned a
// quarter turn), sampled at a point circling the scaled position as time runs.
// Where the noise is flat (length at most 1e-6) the raw, unnormalised vector is
// returned, the zero vector when the three samples coincide.
void FlowVector(float x, float y, const RenderSettings& settings, float* vx, float* vy);

// Offset of the sample point on its circle, (3 cos t, 3 sin t) for the drift
// angle t. It depends on the frame's settings only, so a caller evaluating many
// vectors of one frame may form it once and pass it to the overload below.
struct FlowDrift {
  float x;
  float y;
};
FlowDrift MakeFlowDrift(const RenderSettings& settings);

// FlowVector with the drift formed beforehand; bit-identical to the above.
void FlowVector(float x, float y, const RenderSettings& settings, const FlowDrift& drift, float* vx,
                float* vy);

}  // namespace qb
