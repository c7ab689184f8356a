/*
 * Turns three samples of the chosen noise into a direction. The settings first give an offset on a
 * circle, which moves the scaled position; forward differences of the noise there give a slope,
 * and that slope, turned and scaled, is the result. The short overload forms the offset itself and
 * hands it to the long one, which does the sampling.
 */
#include "noise/flow_field.h"

#include <cmath>

#include "core/exact_constants.h"
#include "noise/flow_noise.h"
#include "numeric/portable_math.h"

namespace qb {
namespace {

using namespace flow_detail;

constexpr float kDriftRate = 0.0025f;  // radians per second per unit of speed
static_assert(kDriftRate == 0.0024999999441206455f);
constexpr float kDriftRadius = 3.0f;  // lattice units

}  // namespace

FlowDrift MakeFlowDrift(const RenderSettings& settings) {
  // With speed 1 a full turn takes about 2513 seconds; evolution is added directly, in radians.
  const float theta = (settings.timeSeconds * settings.speed) * kDriftRate + settings.evolution;
  float s;
  float c;
  SinCosF(theta, &s, &c);
  return {kDriftRadius * c, kDriftRadius * s};
}

void FlowVector(float x, float y, const RenderSettings& settings, float* vx, float* vy) {
  FlowVector(x, y, settings, MakeFlowDrift(settings), vx, vy);
}

void FlowVector(float x, float y, const RenderSettings& settings, const FlowDrift& drift, float* vx,
                float* vy) {
  const float px = drift.x + settings.flowScale * x;
  const float py = drift.y + settings.flowScale * y;
  const float zt = static_cast<float>(settings.seed) * kSeedScale;
  const float n = FlowNoise(px, py, zt, settings.octaves, settings.noiseType);
  const float ny = FlowNoise(px, py + kStep, zt, settings.octaves, settings.noiseType);
  const float nx = FlowNoise(px + kStep, py, zt, settings.octaves, settings.noiseType);
  const float dy = ny - n;
  const float dx = nx - n;
  float rx = dy * kSlopeScale;
  float ry = dx * -kSlopeScale;
  // Length from the raw differences, not from the scaled components.
  const float length = std::sqrt((dx * dx + dy * dy) * kSlopeScaleSquared);
  // A zero length fails this strict test, so it never reaches the division.
  if (length > kMinLength) {
    const float r = 1.0f / length;
    rx = r * rx;
    ry = r * ry;
  }
  *vx = rx;
  *vy = ry;
}

}  // namespace qb
