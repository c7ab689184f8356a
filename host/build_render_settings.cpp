/*
 * Copies parameter values and frame facts out of the host's records into ControlValues and
 * FrameFacts, then hands both to SettingsFromValues for the result. Each helper reads one fixed
 * union member, so it must be used with parameters declared as that kind. Fixed-point numbers are
 * passed on raw, and no pointer is tested here; RenderFrame does that before it calls.
 */
#include "host/build_render_settings.h"

#include "core/param_id.h"

namespace qb {
namespace {

double FloatValue(PF_ParamDef* const params[], ParamId id) {
  return params[id]->u.fs_d.value;
}

std::int32_t IntValue(PF_ParamDef* const params[], ParamId id) {
  return params[id]->u.sd.value;
}

// Stays in 16.16 degrees: a quarter turn is returned as 90 * 65536 = 5898240.
std::int32_t AngleValue(PF_ParamDef* const params[], ParamId id) {
  return params[id]->u.ad.value;
}

ScaleFactor Factor(const PF_RationalScale& r) {
  return {r.num, r.den};
}

}  // namespace

// Reads the values out of the host's records; the arithmetic is shared with
// every other front end.
RenderSettings BuildRenderSettings(PF_ParamDef* const params[], const PF_EffectWorld& output,
                                   const PF_InData& in_data) {
  ControlValues v;
  v.centerX = params[Center]->u.td.x_value;
  v.centerY = params[Center]->u.td.y_value;
  v.amount = FloatValue(params, Amount);
  v.radius = FloatValue(params, Radius);
  v.falloff = FloatValue(params, Falloff);
  v.aspect = FloatValue(params, Aspect);
  v.rotation = AngleValue(params, Rotation);
  v.mode = params[Mode]->u.bd.value;
  v.preserve = FloatValue(params, Preserve);
  v.detail = IntValue(params, Detail);
  v.mix = FloatValue(params, Mix);
  // Popup values count from 1, and that base is kept here.
  v.edge = params[Edge]->u.pd.value;
  v.type = params[Type]->u.pd.value;
  v.flowStrength = FloatValue(params, FlowStrength);
  v.scale = FloatValue(params, Scale);
  v.complexity = IntValue(params, Complexity);
  v.evolution = AngleValue(params, Evolution);
  v.speed = FloatValue(params, Speed);
  v.seed = FloatValue(params, Seed);
  v.scatter = FloatValue(params, Scatter);
  v.diffusion = IntValue(params, Diffusion);
  v.fade = FloatValue(params, Fade);
  v.windStrength = FloatValue(params, WindStrength);
  v.direction = AngleValue(params, Direction);

  FrameFacts frame;
  frame.outputWidth = output.width;
  frame.outputHeight = output.height;
  // The layer's size comes from in_data, not from the input world, whose dimensions are not
  // consulted here.
  frame.layerWidth = in_data.width;
  frame.layerHeight = in_data.height;
  frame.downsampleX = Factor(in_data.downsample_x);
  frame.downsampleY = Factor(in_data.downsample_y);
  // The cast turns a time_scale above 2147483647 negative.
  frame.timeSeconds =
      FrameTimeSeconds(in_data.current_time, static_cast<std::int32_t>(in_data.time_scale));
  return SettingsFromValues(v, frame);
}

}  // namespace qb
