// Where each user-facing control's value lives in ControlValues, and in which
// unit: one table, in the declared order, that every front end reads and
// writes through, so that no front end keeps a map of its own.
#pragma once

#include <cmath>
#include <cstdint>
#include <iterator>

#include "core/control_values.h"
#include "core/param_decls.h"

namespace qb {

enum class ControlUnit : std::int32_t {
  Point16,       // two ints, 16.16 pixels of the rendered frame, x then y
  Angle16,       // int, 16.16 degrees
  DoubleSlider,  // double, the slider's own value
  IntSlider,     // int
  Popup,         // int, the item counting from 1
  Checkbox,      // int, non-zero is ticked
};

struct ControlField {
  ParamId id;
  ControlUnit unit;
  double ControlValues::*real = nullptr;          // DoubleSlider
  std::int32_t ControlValues::*whole = nullptr;   // every other unit; the point's x
  std::int32_t ControlValues::*wholeY = nullptr;  // the point's y
};

inline constexpr ControlField kControlFields[] = {
    {Center, ControlUnit::Point16, nullptr, &ControlValues::centerX, &ControlValues::centerY},
    {Amount, ControlUnit::DoubleSlider, &ControlValues::amount},
    {Radius, ControlUnit::DoubleSlider, &ControlValues::radius},
    {Falloff, ControlUnit::DoubleSlider, &ControlValues::falloff},
    {Aspect, ControlUnit::DoubleSlider, &ControlValues::aspect},
    {Rotation, ControlUnit::Angle16, nullptr, &ControlValues::rotation},
    {Mode, ControlUnit::Checkbox, nullptr, &ControlValues::mode},
    {Preserve, ControlUnit::DoubleSlider, &ControlValues::preserve},
    {Detail, ControlUnit::IntSlider, nullptr, &ControlValues::detail},
    {Mix, ControlUnit::DoubleSlider, &ControlValues::mix},
    {Edge, ControlUnit::Popup, nullptr, &ControlValues::edge},
    {Type, ControlUnit::Popup, nullptr, &ControlValues::type},
    {FlowStrength, ControlUnit::DoubleSlider, &ControlValues::flowStrength},
    {Scale, ControlUnit::DoubleSlider, &ControlValues::scale},
    {Complexity, ControlUnit::IntSlider, nullptr, &ControlValues::complexity},
    {Evolution, ControlUnit::Angle16, nullptr, &ControlValues::evolution},
    {Speed, ControlUnit::DoubleSlider, &ControlValues::speed},
    {Seed, ControlUnit::DoubleSlider, &ControlValues::seed},
    {Scatter, ControlUnit::DoubleSlider, &ControlValues::scatter},
    {Diffusion, ControlUnit::IntSlider, nullptr, &ControlValues::diffusion},
    {Fade, ControlUnit::DoubleSlider, &ControlValues::fade},
    {WindStrength, ControlUnit::DoubleSlider, &ControlValues::windStrength},
    {Direction, ControlUnit::Angle16, nullptr, &ControlValues::direction},
};

inline constexpr std::int32_t kControlCount = static_cast<std::int32_t>(std::size(kControlFields));

constexpr ControlUnit UnitOfKind(ParamKind kind) {
  switch (kind) {
    case ParamKind::Point:
      return ControlUnit::Point16;
    case ParamKind::Angle:
      return ControlUnit::Angle16;
    case ParamKind::FloatSlider:
      return ControlUnit::DoubleSlider;
    case ParamKind::IntSlider:
      return ControlUnit::IntSlider;
    case ParamKind::Popup:
      return ControlUnit::Popup;
    default:
      return ControlUnit::Checkbox;
  }
}

// Every declared control but the groups, in order, with the unit its kind
// holds, exactly the members that unit uses, and no member twice.
constexpr bool FieldsMatchDeclarations() {
  std::int32_t next = 0;
  for (const ParamDecl& decl : kParamDecls) {
    if (decl.kind == ParamKind::GroupStart || decl.kind == ParamKind::GroupEnd) continue;
    if (next >= kControlCount) return false;
    const ControlField& f = kControlFields[next++];
    if (f.id != decl.id || f.unit != UnitOfKind(decl.kind)) return false;
    const bool real = f.unit == ControlUnit::DoubleSlider;
    const bool point = f.unit == ControlUnit::Point16;
    if ((f.real != nullptr) != real || (f.whole != nullptr) == real ||
        (f.wholeY != nullptr) != point) {
      return false;
    }
  }
  for (std::int32_t i = 0; i < kControlCount; ++i) {
    for (std::int32_t j = 0; j < kControlCount; ++j) {
      const ControlField &a = kControlFields[i], &b = kControlFields[j];
      if (a.real != nullptr && i != j && a.real == b.real) return false;
      if (a.whole == nullptr) continue;
      if ((i != j && a.whole == b.whole) || a.whole == b.wholeY) return false;
    }
  }
  return next == kControlCount;
}
static_assert(FieldsMatchDeclarations());

// The row of control `id`; nullptr for a group or the input.
constexpr const ControlField* FieldOf(ParamId id) {
  for (const ControlField& f : kControlFields) {
    if (f.id == id) return &f;
  }
  return nullptr;
}

// A control's value as a number (the point's x); 0 for an id without a row.
inline double ControlNumber(const ControlValues& c, ParamId id) {
  const ControlField* f = FieldOf(id);
  if (f == nullptr) return 0.0;
  return f->real != nullptr ? c.*(f->real) : c.*(f->whole);
}

// Sets a one-number control to `v`, truncated where the field is an int; the
// point and an id without a row set nothing.
inline void SetControlNumber(ControlValues& c, ParamId id, double v) {
  const ControlField* f = FieldOf(id);
  if (f == nullptr || f->unit == ControlUnit::Point16) return;
  if (f->real != nullptr) {
    c.*(f->real) = v;
  } else {
    c.*(f->whole) = static_cast<std::int32_t>(v);
  }
}

// A number of pixels or degrees already multiplied by 65536, as the host holds
// it in 16.16: rounded to nearest (ties to even), saturating into 32 bits, NaN 0.
inline std::int32_t RoundToFixed(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::nearbyint(v);
  if (r >= 2147483647.0) return INT32_MAX;
  if (r <= -2147483648.0) return INT32_MIN;
  return static_cast<std::int32_t>(r);
}

// One in 16.16.
inline constexpr double kFixedScale = 65536.0;

}  // namespace qb
