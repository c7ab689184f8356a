#include <cstdint>
#include <cstring>
#include <iterator>

#include "core/param_id.h"
#include "host/effect_entry.h"

namespace qb {
namespace {

// add_param index that appends after the definitions already declared.
constexpr PF_ParamIndex kAppend = -1;

constexpr PF_FpShort kCurveTolerance = 0.05f;

// Point defaults are percentages of the layer's size in 16.16 fixed point:
// 50 puts the default Center in the middle of the layer.
constexpr PF_Fixed kCenterDefault = 50 * 65536;

constexpr PF_ValueDisplayFlags kNone = PF_ValueDisplayFlag_NONE;
constexpr PF_ValueDisplayFlags kPercent = PF_ValueDisplayFlag_PERCENT;

struct FloatSliderDecl {
  PF_FpShort validMin, validMax;
  PF_FpShort sliderMin, sliderMax;
  PF_FpShort dephault;
  A_short precision;
  PF_ValueDisplayFlags displayFlags;
};

struct IntSliderDecl {
  PF_ParamValue validMin, validMax;
  PF_ParamValue sliderMin, sliderMax;
  PF_ParamValue dephault;
};

struct PopupDecl {
  A_char items[48];  // '|'-separated, item k has the value k
  A_short numChoices;
  A_short dephault;
};

// One declared parameter; only the member that matches `type` is read.
// Strings are held as arrays rather than pointers, so the table needs no
// relocations and stays in read-only data; the host receives the addresses
// of the popup items and the checkbox label inside it.
struct ParamDecl {
  ParamId id;
  PF_ParamType type;
  A_char name[32]{};  // empty for group ends
  FloatSliderDecl floatSlider{};
  IntSliderDecl intSlider{};
  PopupDecl popup{};
  A_char checkboxLabel[8]{};
};

// Angles default to 0 degrees and the checkbox to unchecked: both stay zero.
constexpr ParamDecl kParams[] = {
    {.id = MeltGroup, .type = PF_Param_GROUP_START, .name = "Melt"},
    {.id = Center, .type = PF_Param_POINT, .name = "Center"},
    {.id = Amount,
     .type = PF_Param_FLOAT_SLIDER,
     .name = "Amount",
     .floatSlider = {0, 2500, 0, 1000, 250, 1, kNone}},
    {.id = Radius,
     .type = PF_Param_FLOAT_SLIDER,
     .name = "Radius",
     .floatSlider = {0, 5000, 0, 2000, 500, 0, kNone}},
    {.id = Falloff,
     .type = PF_Param_FLOAT_SLIDER,
     .name = "Falloff",
     .floatSlider = {0, 100, 0, 100, 50, 1, kPercent}},
    {.id = Aspect,
     .type = PF_Param_FLOAT_SLIDER,
     .name = "Aspect",
     .floatSlider = {10, 1000, 10, 400, 100, 1, kPercent}},
    {.id = Rotation, .type = PF_Param_ANGLE, .name = "Rotation"},
    {.id = Mode, .type = PF_Param_CHECKBOX, .name = "Mode", .checkboxLabel = "Inward"},
    {.id = Preserve,
     .type = PF_Param_FLOAT_SLIDER,
     .name = "Preserve",
     .floatSlider = {0, 100, 0, 100, 50, 1, kPercent}},
    {.id = Detail, .type = PF_Param_SLIDER, .name = "Detail", .intSlider = {16, 256, 16, 256, 128}},
    {.id = Mix,
     .type = PF_Param_FLOAT_SLIDER,
     .name = "Mix",
     .floatSlider = {0, 100, 0, 100, 100, 1, kPercent}},
    {.id = Edge,
     .type = PF_Param_POPUP,
     .name = "Edge",
     .popup = {"Clamp|Mirror|Wrap|Transparent", 4, Mirror}},
    {.id = MeltGroupEnd, .type = PF_Param_GROUP_END},

    {.id = FlowGroup, .type = PF_Param_GROUP_START, .name = "Flow"},
    {.id = Type,
     .type = PF_Param_POPUP,
     .name = "Type",
     .popup = {"Curl|Simplex|Turbulent|Cellular|Ridged", 5, Curl}},
    {.id = FlowStrength,
     .type = PF_Param_FLOAT_SLIDER,
     .name = "Strength",
     .floatSlider = {0, 500, 0, 200, 100, 1, kPercent}},
    {.id = Scale,
     .type = PF_Param_FLOAT_SLIDER,
     .name = "Scale",
     .floatSlider = {0.1f, 100, 0.1f, 100, 3, 1, kNone}},
    {.id = Complexity, .type = PF_Param_SLIDER, .name = "Complexity", .intSlider = {1, 8, 1, 8, 4}},
    {.id = Evolution, .type = PF_Param_ANGLE, .name = "Evolution"},
    {.id = Speed,
     .type = PF_Param_FLOAT_SLIDER,
     .name = "Speed",
     .floatSlider = {0, 500, 0, 200, 0, 1, kNone}},
    {.id = Seed,
     .type = PF_Param_FLOAT_SLIDER,
     .name = "Seed",
     .floatSlider = {0, 10000, 0, 10000, 0, 0, kNone}},
    {.id = FlowGroupEnd, .type = PF_Param_GROUP_END},

    {.id = DispersionGroup, .type = PF_Param_GROUP_START, .name = "Dispersion"},
    {.id = Scatter,
     .type = PF_Param_FLOAT_SLIDER,
     .name = "Scatter",
     .floatSlider = {0, 100, 0, 100, 30, 1, kPercent}},
    {.id = Diffusion,
     .type = PF_Param_SLIDER,
     .name = "Diffusion",
     .intSlider = {1, 256, 1, 256, 64}},
    {.id = Fade,
     .type = PF_Param_FLOAT_SLIDER,
     .name = "Fade",
     .floatSlider = {0, 100, 0, 100, 0, 1, kPercent}},
    {.id = DispersionGroupEnd, .type = PF_Param_GROUP_END},

    {.id = WindGroup, .type = PF_Param_GROUP_START, .name = "Wind"},
    {.id = WindStrength,
     .type = PF_Param_FLOAT_SLIDER,
     .name = "Strength",
     .floatSlider = {0, 1000, 0, 1000, 0, 1, kPercent}},
    {.id = Direction, .type = PF_Param_ANGLE, .name = "Direction"},
    {.id = WindGroupEnd, .type = PF_Param_GROUP_END},
};

// The disk IDs are the positions: the table must list 1..31 in order.
constexpr bool ListsEveryIdInOrder() {
  std::int32_t expected = 1;
  for (const ParamDecl& decl : kParams) {
    if (decl.id != expected++) {
      return false;
    }
  }
  return expected == kParamCount;
}
static_assert(std::size(kParams) == kDeclaredParamCount && ListsEveryIdInOrder());

void SetName(const ParamDecl& decl, const PF_InData& in_data, PF_ParamDef& def) {
  if (decl.name[0] == '\0') {
    return;  // group ends carry no name
  }
  if (decl.type == PF_Param_POINT || decl.type == PF_Param_ANGLE) {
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
  def.param_type = decl.type;
  def.uu.id = decl.id;
  SetName(decl, in_data, def);

  switch (decl.type) {
    case PF_Param_FLOAT_SLIDER: {
      const FloatSliderDecl& s = decl.floatSlider;
      PF_FloatSliderDef& fs = def.u.fs_d;
      fs.value = s.dephault;
      fs.dephault = s.dephault;
      fs.valid_min = s.validMin;
      fs.valid_max = s.validMax;
      fs.slider_min = s.sliderMin;
      fs.slider_max = s.sliderMax;
      fs.precision = s.precision;
      fs.display_flags = s.displayFlags;
      fs.curve_tolerance = kCurveTolerance;
      break;
    }
    case PF_Param_SLIDER: {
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
    case PF_Param_POPUP: {
      PF_PopupDef& pd = def.u.pd;
      pd.value = decl.popup.dephault;
      pd.dephault = decl.popup.dephault;
      pd.num_choices = decl.popup.numChoices;
      pd.u.namesptr = decl.popup.items;
      break;
    }
    case PF_Param_POINT: {
      PF_PointDef& td = def.u.td;
      td.x_value = kCenterDefault;
      td.y_value = kCenterDefault;
      td.x_dephault = kCenterDefault;
      td.y_dephault = kCenterDefault;
      break;
    }
    case PF_Param_CHECKBOX:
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
  for (const ParamDecl& decl : kParams) {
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
