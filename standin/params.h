// Parameter declarations as the host received them at parameter setup, and
// the parameter values that the host hands over at render time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hostapi/host_api.h"

namespace qb::standin {

// One definition handed to add_param, copied by the host. Strings that the
// definition points at (checkbox label, popup items) are copied too, and the
// copy's pointers refer to those copies, so nothing points into the module.
struct DeclaredParam {
  PF_ParamDef def{};
  PF_ParamIndex index_arg = 0;     // index passed to add_param (-1: append)
  std::string name;                // def.name up to its NUL (at most 32 bytes)
  bool name_terminated = true;     // false when def.name held no NUL
  std::string group;               // name of the enclosing group; empty at top level
  std::string label;               // checkbox label
  std::vector<std::string> items;  // popup items, in order (item k has value k)

  A_long disk_id() const { return def.uu.id; }
  PF_ParamType type() const { return def.param_type; }

  // What def's label or item-list pointer refers to (shared by copies).
  std::shared_ptr<const std::string> text_storage;

  // Called by the host when it copies the definition.
  static DeclaredParam Copy(const PF_ParamDef& def, PF_ParamIndex index, const std::string& group);
};

// "Float slider", "Popup", "Group start", ... ("Type 42" for an unknown type).
std::string ParamTypeName(PF_ParamType type);

inline constexpr double kFixedOne = 65536.0;  // PF_Fixed 1.0

// The parameter array of one render call: index 0 is the input layer (filled
// in by the host), indices 1.. the declared parameters, each starting at its
// declared default. Parameters are named by their index in that array, which
// the host knows only as a number. Setters take the value as the host stores
// it and do not clamp to the declared range, so tests can hand over any value.
class ParamValues {
 public:
  explicit ParamValues(const std::vector<DeclaredParam>& declared);

  std::size_t size() const { return defs_.size(); }  // declared + 1

  // Float slider value (PF_FpLong), as users see it: 50 for 50 %.
  void SetFloat(PF_ParamIndex id, double value);
  // Integer slider value, popup item (1-based) or checkbox (0 = off).
  void SetInt(PF_ParamIndex id, A_long value);
  void SetCheckbox(PF_ParamIndex id, bool on) { SetInt(id, on ? 1 : 0); }
  // Angle in degrees as PF_Fixed (16 fraction bits), or in degrees (rounded
  // to the nearest PF_Fixed; out-of-range values saturate).
  void SetAngleFixed(PF_ParamIndex id, PF_Fixed value);
  void SetAngleDegrees(PF_ParamIndex id, double degrees);
  // Point in full-resolution layer pixels; at render time it is scaled by the
  // downsample factors, as the host hands points over in pixels of the frame
  // being rendered.
  void SetPoint(PF_ParamIndex id, double x, double y);
  // Point as the raw render-time PF_Fixed pixel values, not scaled.
  void SetPointFixed(PF_ParamIndex id, PF_Fixed x, PF_Fixed y);

  // Escape hatch: the definition as it will be handed over (a point's value
  // fields are filled in at render time unless SetPointFixed was used).
  PF_ParamDef& Raw(PF_ParamIndex id);
  const PF_ParamDef& Get(PF_ParamIndex id) const;

  // The definitions for one render: points resolved for the given layer size
  // and downsample factors; entry 0 left for the input layer.
  std::vector<PF_ParamDef> Resolve(A_long layer_width, A_long layer_height,
                                   PF_RationalScale downsample_x,
                                   PF_RationalScale downsample_y) const;

 private:
  PF_ParamDef& Checked(PF_ParamIndex id, PF_ParamType type, const char* what);

  struct PointValue {
    enum class Kind { kDefault, kLayerPixels, kRaw } kind = Kind::kDefault;
    double x = 0, y = 0;  // layer pixels for kLayerPixels
  };
  std::vector<PF_ParamDef> defs_;
  std::vector<PointValue> points_;
  std::vector<std::shared_ptr<const std::string>> keep_;  // strings the defs point at
};

// Render-time pixel value of a point coordinate: `layer_pixels` scaled by
// num/den (a zero denominator counts as 1), rounded to the nearest PF_Fixed
// and saturated to the 32-bit range.
PF_Fixed PointToFixed(double layer_pixels, PF_RationalScale scale);

}  // namespace qb::standin
