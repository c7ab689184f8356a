#include "render/settings_from_values.h"

namespace qb {
namespace {

// Degrees in 16.16 fixed point to radians. This is one unit in the last place
// above the single nearest to pi / (180 * 65536); the higher value is the one
// the effect has always used, so 90 degrees lands one ulp above pi/2.
constexpr float kFixedDegreesToRadians = 0x1.1df46cp-22f;  // 2.6631614e-7
constexpr float kHalfPi = 0x1.921fb6p+0f;                  // 1.5707964, pi/2 rounded
constexpr float kFixedOne = 0x1p-16f;                      // 1/65536

// Percentages travel as doubles; the fraction is formed in double and rounded once.
float Percent(double v) {
  return static_cast<float>(v * 0.01);
}

float Angle(std::int32_t fixedDegrees) {
  return static_cast<float>(fixedDegrees) * kFixedDegreesToRadians;
}

// Lower bound first, then upper, on the signed value.
std::int32_t ClampInt(std::int32_t v, std::int32_t lo, std::int32_t hi) {
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  return v;
}

float Factor(const ScaleFactor& r) {
  if (r.den == 0) return 1.0f;
  return static_cast<float>(r.num) / static_cast<float>(r.den);
}

}  // namespace

std::int32_t TruncDoubleToInt32(double v) {
  // The comparison is false for NaN, so NaN takes the out-of-range answer.
  if (!(v >= -2147483648.0 && v < 2147483648.0)) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

float FrameTimeSeconds(std::int32_t currentTime, std::int32_t timeScale) {
  if (timeScale <= 0) return 0.0f;
  return static_cast<float>(currentTime) / static_cast<float>(timeScale);
}

RenderSettings SettingsFromValues(const ControlValues& v, const FrameFacts& frame) {
  RenderSettings s;

  s.centerX = (static_cast<float>(v.centerX) * kFixedOne) / static_cast<float>(frame.outputWidth);
  s.centerY = (static_cast<float>(v.centerY) * kFixedOne) / static_cast<float>(frame.outputHeight);

  const float dx = Factor(frame.downsampleX);
  const float dy = Factor(frame.downsampleY);
  const float scale = dx < dy ? dx : dy;
  s.amount = static_cast<float>(v.amount) * scale;
  s.radius = static_cast<float>(v.radius) * scale;

  s.falloff = Percent(v.falloff);
  s.aspect = Percent(v.aspect);
  if (!(s.aspect >= 0.1f)) s.aspect = 0.1f;  // also catches NaN
  s.rotation = Angle(v.rotation);
  s.inward = v.mode != 0;
  s.unpremultiply = static_cast<float>(1.0 - v.preserve * 0.01);
  s.maxSteps = ClampInt(v.detail, 16, 256);
  s.mix = Percent(v.mix);
  s.edgeMode = v.edge;
  s.noiseType = v.type;
  s.flowStrength = Percent(v.flowStrength);
  s.flowScale = static_cast<float>(v.scale * 0.1);
  s.octaves = ClampInt(v.complexity, 1, 8);
  s.evolution = Angle(v.evolution);
  s.speed = static_cast<float>(v.speed);
  s.seed = TruncDoubleToInt32(v.seed);
  s.timeSeconds = frame.timeSeconds;
  s.scatter = Percent(v.scatter);
  s.diffusion = ClampInt(v.diffusion, 1, 256);
  s.fade = Percent(v.fade);
  s.windStrength = Percent(v.windStrength);
  s.windAngle = Angle(v.direction) - kHalfPi;

  s.width = frame.outputWidth;
  s.height = frame.outputHeight;
  s.referenceSize = static_cast<float>(frame.layerWidth >= frame.layerHeight ? frame.layerWidth
                                                                             : frame.layerHeight);
  return s;
}

}  // namespace qb
