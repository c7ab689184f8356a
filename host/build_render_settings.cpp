#include "host/build_render_settings.h"

#include "core/param_id.h"

namespace qb {
namespace {

// Degrees in 16.16 fixed point to radians. This is one unit in the last place
// above the single nearest to pi / (180 * 65536); the higher value is the one
// the effect has always used, so 90 degrees lands one ulp above pi/2.
constexpr float kFixedDegreesToRadians = 0x1.1df46cp-22f;  // 2.6631614e-7
constexpr float kHalfPi = 0x1.921fb6p+0f;                  // 1.5707964, pi/2 rounded
constexpr float kFixedOne = 0x1p-16f;                      // 1/65536

double FloatValue(PF_ParamDef* const params[], ParamId id) {
  return params[id]->u.fs_d.value;
}

std::int32_t IntValue(PF_ParamDef* const params[], ParamId id) {
  return params[id]->u.sd.value;
}

// Percentages travel as doubles; the fraction is formed in double and rounded once.
float Percent(PF_ParamDef* const params[], ParamId id) {
  return static_cast<float>(FloatValue(params, id) * 0.01);
}

float Angle(PF_ParamDef* const params[], ParamId id) {
  return static_cast<float>(params[id]->u.ad.value) * kFixedDegreesToRadians;
}

// Lower bound first, then upper, on the signed value.
std::int32_t ClampInt(std::int32_t v, std::int32_t lo, std::int32_t hi) {
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  return v;
}

float DownsampleFactor(const PF_RationalScale& r) {
  if (r.den == 0) return 1.0f;
  return static_cast<float>(r.num) / static_cast<float>(r.den);
}

}  // namespace

std::int32_t TruncDoubleToInt32(double v) {
  // The comparison is false for NaN, so NaN takes the out-of-range answer.
  if (!(v >= -2147483648.0 && v < 2147483648.0)) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

RenderSettings BuildRenderSettings(PF_ParamDef* const params[], const PF_EffectWorld& output,
                                   const PF_InData& in_data) {
  RenderSettings s;

  const PF_PointDef& center = params[Center]->u.td;
  s.centerX = (static_cast<float>(center.x_value) * kFixedOne) / static_cast<float>(output.width);
  s.centerY = (static_cast<float>(center.y_value) * kFixedOne) / static_cast<float>(output.height);

  const float dx = DownsampleFactor(in_data.downsample_x);
  const float dy = DownsampleFactor(in_data.downsample_y);
  const float scale = dx < dy ? dx : dy;
  s.amount = static_cast<float>(FloatValue(params, Amount)) * scale;
  s.radius = static_cast<float>(FloatValue(params, Radius)) * scale;

  s.falloff = Percent(params, Falloff);
  s.aspect = Percent(params, Aspect);
  if (!(s.aspect >= 0.1f)) s.aspect = 0.1f;  // also catches NaN
  s.rotation = Angle(params, Rotation);
  s.inward = params[Mode]->u.bd.value != 0;
  s.unpremultiply = static_cast<float>(1.0 - FloatValue(params, Preserve) * 0.01);
  s.maxSteps = ClampInt(IntValue(params, Detail), 16, 256);
  s.mix = Percent(params, Mix);
  s.edgeMode = params[Edge]->u.pd.value;
  s.noiseType = params[Type]->u.pd.value;
  s.flowStrength = Percent(params, FlowStrength);
  s.flowScale = static_cast<float>(FloatValue(params, Scale) * 0.1);
  s.octaves = ClampInt(IntValue(params, Complexity), 1, 8);
  s.evolution = Angle(params, Evolution);
  s.speed = static_cast<float>(FloatValue(params, Speed));
  s.seed = TruncDoubleToInt32(FloatValue(params, Seed));

  const std::int32_t timeScale = static_cast<std::int32_t>(in_data.time_scale);
  s.timeSeconds = timeScale <= 0
                      ? 0.0f
                      : static_cast<float>(in_data.current_time) / static_cast<float>(timeScale);

  s.scatter = Percent(params, Scatter);
  s.diffusion = ClampInt(IntValue(params, Diffusion), 1, 256);
  s.fade = Percent(params, Fade);
  s.windStrength = Percent(params, WindStrength);
  s.windAngle = Angle(params, Direction) - kHalfPi;

  s.width = output.width;
  s.height = output.height;
  s.referenceSize =
      static_cast<float>(in_data.width >= in_data.height ? in_data.width : in_data.height);
  return s;
}

}  // namespace qb
