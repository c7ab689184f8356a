#include "host/build_render_settings.h"

#include "core/control_fields.h"

namespace qb {
namespace {

ScaleFactor Factor(const PF_RationalScale& r) {
  return {r.num, r.den};
}

}  // namespace

// Reads the values out of the host's records; the arithmetic is shared with
// every other front end.
RenderSettings BuildRenderSettings(PF_ParamDef* const params[], const PF_EffectWorld& output,
                                   const PF_InData& in_data) {
  ControlValues v;
  for (const ControlField& f : kControlFields) {
    const PF_ParamDef& p = *params[f.id];
    switch (f.unit) {
      case ControlUnit::Point16:
        v.*f.whole = p.u.td.x_value;
        v.*f.wholeY = p.u.td.y_value;
        break;
      case ControlUnit::Angle16:
        v.*f.whole = p.u.ad.value;
        break;
      case ControlUnit::DoubleSlider:
        v.*f.real = p.u.fs_d.value;
        break;
      case ControlUnit::IntSlider:
        v.*f.whole = p.u.sd.value;
        break;
      case ControlUnit::Popup:
        v.*f.whole = p.u.pd.value;
        break;
      case ControlUnit::Checkbox:
        v.*f.whole = p.u.bd.value;
        break;
    }
  }

  FrameFacts frame;
  frame.outputWidth = output.width;
  frame.outputHeight = output.height;
  frame.layerWidth = in_data.width;
  frame.layerHeight = in_data.height;
  frame.downsampleX = Factor(in_data.downsample_x);
  frame.downsampleY = Factor(in_data.downsample_y);
  frame.timeSeconds =
      FrameTimeSeconds(in_data.current_time, static_cast<std::int32_t>(in_data.time_scale));
  return SettingsFromValues(v, frame);
}

}  // namespace qb
