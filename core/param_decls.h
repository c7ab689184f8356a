// The effect's declared controls: one constant table, in ParamId order, with
// the ranges, defaults and display details users see. Free of any host's
// types; each front end maps the kinds onto its own parameter types.
#pragma once

#include <cstdint>
#include <iterator>

#include "core/param_id.h"

namespace qb {

enum class ParamKind : std::int32_t {
  GroupStart,
  GroupEnd,
  Point,        // 16.16 layer pixels; the default is a percentage of the layer
  FloatSlider,  // double value
  IntSlider,    // signed 32-bit value
  Angle,        // 16.16 degrees, default 0
  Checkbox,     // 0 or 1, default unticked
  Popup,        // item number, counting from 1
};

struct FloatSliderDecl {
  float validMin, validMax;
  float sliderMin, sliderMax;
  float dephault;
  std::int16_t precision;  // decimal places shown
  bool percent;            // shown with a percent sign
};

struct IntSliderDecl {
  std::int32_t validMin, validMax;
  std::int32_t sliderMin, sliderMax;
  std::int32_t dephault;
};

struct PopupDecl {
  char items[48];  // '|'-separated, item k has the value k
  std::int16_t numChoices;
  std::int16_t dephault;
};

// One declared control; only the member that matches `kind` is read. Strings
// are arrays rather than pointers, so the table needs no relocations and stays
// in read-only data; a host may keep the addresses of the strings inside it.
struct ParamDecl {
  ParamId id;
  ParamKind kind;
  char name[32]{};  // empty for group ends
  FloatSliderDecl floatSlider{};
  IntSliderDecl intSlider{};
  PopupDecl popup{};
  char checkboxLabel[8]{};
};

// The point's default, in percent of the layer's width and height.
inline constexpr std::int32_t kCenterDefaultPercent = 50;

inline constexpr ParamDecl kParamDecls[] = {
    {.id = MeltGroup, .kind = ParamKind::GroupStart, .name = "Melt"},
    {.id = Center, .kind = ParamKind::Point, .name = "Center"},
    {.id = Amount,
     .kind = ParamKind::FloatSlider,
     .name = "Amount",
     .floatSlider = {0, 2500, 0, 1000, 250, 1, false}},
    {.id = Radius,
     .kind = ParamKind::FloatSlider,
     .name = "Radius",
     .floatSlider = {0, 5000, 0, 2000, 500, 0, false}},
    {.id = Falloff,
     .kind = ParamKind::FloatSlider,
     .name = "Falloff",
     .floatSlider = {0, 100, 0, 100, 50, 1, true}},
    {.id = Aspect,
     .kind = ParamKind::FloatSlider,
     .name = "Aspect",
     .floatSlider = {10, 1000, 10, 400, 100, 1, true}},
    {.id = Rotation, .kind = ParamKind::Angle, .name = "Rotation"},
    {.id = Mode, .kind = ParamKind::Checkbox, .name = "Mode", .checkboxLabel = "Inward"},
    {.id = Preserve,
     .kind = ParamKind::FloatSlider,
     .name = "Preserve",
     .floatSlider = {0, 100, 0, 100, 50, 1, true}},
    {.id = Detail,
     .kind = ParamKind::IntSlider,
     .name = "Detail",
     .intSlider = {16, 256, 16, 256, 128}},
    {.id = Mix,
     .kind = ParamKind::FloatSlider,
     .name = "Mix",
     .floatSlider = {0, 100, 0, 100, 100, 1, true}},
    {.id = Edge,
     .kind = ParamKind::Popup,
     .name = "Edge",
     .popup = {"Clamp|Mirror|Wrap|Transparent", 4, Mirror}},
    {.id = MeltGroupEnd, .kind = ParamKind::GroupEnd},

    {.id = FlowGroup, .kind = ParamKind::GroupStart, .name = "Flow"},
    {.id = Type,
     .kind = ParamKind::Popup,
     .name = "Type",
     .popup = {"Curl|Simplex|Turbulent|Cellular|Ridged", 5, Curl}},
    {.id = FlowStrength,
     .kind = ParamKind::FloatSlider,
     .name = "Strength",
     .floatSlider = {0, 500, 0, 200, 100, 1, true}},
    {.id = Scale,
     .kind = ParamKind::FloatSlider,
     .name = "Scale",
     .floatSlider = {0.1f, 100, 0.1f, 100, 3, 1, false}},
    {.id = Complexity,
     .kind = ParamKind::IntSlider,
     .name = "Complexity",
     .intSlider = {1, 8, 1, 8, 4}},
    {.id = Evolution, .kind = ParamKind::Angle, .name = "Evolution"},
    {.id = Speed,
     .kind = ParamKind::FloatSlider,
     .name = "Speed",
     .floatSlider = {0, 500, 0, 200, 0, 1, false}},
    {.id = Seed,
     .kind = ParamKind::FloatSlider,
     .name = "Seed",
     .floatSlider = {0, 10000, 0, 10000, 0, 0, false}},
    {.id = FlowGroupEnd, .kind = ParamKind::GroupEnd},

    {.id = DispersionGroup, .kind = ParamKind::GroupStart, .name = "Dispersion"},
    {.id = Scatter,
     .kind = ParamKind::FloatSlider,
     .name = "Scatter",
     .floatSlider = {0, 100, 0, 100, 30, 1, true}},
    {.id = Diffusion,
     .kind = ParamKind::IntSlider,
     .name = "Diffusion",
     .intSlider = {1, 256, 1, 256, 64}},
    {.id = Fade,
     .kind = ParamKind::FloatSlider,
     .name = "Fade",
     .floatSlider = {0, 100, 0, 100, 0, 1, true}},
    {.id = DispersionGroupEnd, .kind = ParamKind::GroupEnd},

    {.id = WindGroup, .kind = ParamKind::GroupStart, .name = "Wind"},
    {.id = WindStrength,
     .kind = ParamKind::FloatSlider,
     .name = "Strength",
     .floatSlider = {0, 1000, 0, 1000, 0, 1, true}},
    {.id = Direction, .kind = ParamKind::Angle, .name = "Direction"},
    {.id = WindGroupEnd, .kind = ParamKind::GroupEnd},
};

// The disk IDs are the positions: the table must list 1..31 in order.
constexpr bool ListsEveryIdInOrder() {
  std::int32_t expected = 1;
  for (const ParamDecl& decl : kParamDecls) {
    if (decl.id != expected++) {
      return false;
    }
  }
  return expected == kParamCount;
}
static_assert(std::size(kParamDecls) == kDeclaredParamCount && ListsEveryIdInOrder());

// The declaration of a control by its id.
constexpr const ParamDecl& DeclOf(ParamId id) {
  return kParamDecls[id - 1];
}

}  // namespace qb
