#include <cstdint>
#include <cstring>

#include "core/param_decls.h"
#include "host/effect_entry.h"

namespace qb {
namespace {

// add_param index that appends after the definitions already declared.
constexpr PF_ParamIndex kAppend = -1;

constexpr PF_FpShort kCurveTolerance = 0.05f;

// Point defaults are percentages of the layer's size in 16.16 fixed point:
// 50 puts the default Center in the middle of the layer.
constexpr PF_Fixed kCenterDefault = kCenterDefaultPercent * 65536;

PF_ParamType TypeOf(ParamKind kind) {
  switch (kind) {
    case ParamKind::GroupStart:
      return PF_Param_GROUP_START;
    case ParamKind::GroupEnd:
      return PF_Param_GROUP_END;
    case ParamKind::Point:
      return PF_Param_POINT;
    case ParamKind::FloatSlider:
      return PF_Param_FLOAT_SLIDER;
    case ParamKind::IntSlider:
      return PF_Param_SLIDER;
    case ParamKind::Angle:
      return PF_Param_ANGLE;
    case ParamKind::Checkbox:
      return PF_Param_CHECKBOX;
    case ParamKind::Popup:
      return PF_Param_POPUP;
  }
  return PF_Param_GROUP_END;
}

void SetName(const ParamDecl& decl, const PF_InData& in_data, PF_ParamDef& def) {
  if (decl.name[0] == '\0') {
    return;  // group ends carry no name
  }
  if (decl.kind == ParamKind::Point || decl.kind == ParamKind::Angle) {
    // Point and angle names go through the host's own string copy.
    in_data.utils->ansi.strcpy(def.name, decl.name);
    return;
  }
  // All 32 bytes (the table's name is zero-filled), then the last forced to NUL:
  // a name is cut to 31 characters at most.
  static_assert(sizeof decl.name == sizeof def.name);
  std::memcpy(def.name, decl.name, sizeof def.name);
  def.name[sizeof def.name - 1] = '\0';
}

void FillDefinition(const ParamDecl& decl, const PF_InData& in_data, PF_ParamDef& def) {
  // Every field the host is not told about must arrive as zero, padding included.
  std::memset(&def, 0, sizeof def);
  def.param_type = TypeOf(decl.kind);
  def.uu.id = decl.id;
  SetName(decl, in_data, def);

  switch (decl.kind) {
    case ParamKind::FloatSlider: {
      const FloatSliderDecl& s = decl.floatSlider;
      PF_FloatSliderDef& fs = def.u.fs_d;
      fs.value = s.dephault;
      fs.dephault = s.dephault;
      fs.valid_min = s.validMin;
      fs.valid_max = s.validMax;
      fs.slider_min = s.sliderMin;
      fs.slider_max = s.sliderMax;
      fs.precision = s.precision;
      fs.display_flags = s.percent ? PF_ValueDisplayFlag_PERCENT : PF_ValueDisplayFlag_NONE;
      fs.curve_tolerance = kCurveTolerance;
      break;
    }
    case ParamKind::IntSlider: {
      const IntSliderDecl& s = decl.intSlider;
      PF_SliderDef& sd = def.u.sd;
      sd.value = s.dephault;
      sd.dephault = s.dephault;
      sd.valid_min = s.validMin;
      sd.valid_max = s.validMax;
      sd.slider_min = s.sliderMin;
      sd.slider_max = s.sliderMax;
      break;
    }
    case ParamKind::Popup: {
      PF_PopupDef& pd = def.u.pd;
      pd.value = decl.popup.dephault;
      pd.dephault = decl.popup.dephault;
      pd.num_choices = decl.popup.numChoices;
      pd.u.namesptr = decl.popup.items;
      break;
    }
    case ParamKind::Point: {
      PF_PointDef& td = def.u.td;
      td.x_value = kCenterDefault;
      td.y_value = kCenterDefault;
      td.x_dephault = kCenterDefault;
      td.y_dephault = kCenterDefault;
      break;
    }
    case ParamKind::Checkbox:
      def.u.bd.u.nameptr = decl.checkboxLabel;
      break;
    default:
      break;  // angles at 0 degrees and group markers carry no values
  }
}

}  // namespace

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* /*params*/[],
                   PF_LayerDef* /*output*/) {
  PF_ParamDef def;
  for (const ParamDecl& decl : kParamDecls) {
    FillDefinition(decl, *in_data, def);
    // The host copies what it needs before returning, so one definition serves all.
    const PF_Err err = in_data->inter.add_param(in_data->effect_ref, kAppend, &def);
    if (err != PF_Err_NONE) {
      return err;
    }
  }
  out_data->num_params = kParamCount;
  return PF_Err_NONE;
}

}  // namespace qb
