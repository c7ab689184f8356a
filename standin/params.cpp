#include "standin/params.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "core/control_fields.h"

namespace qb::standin {

namespace {

// Keeps empty entries: "A||B" gives three items, and an empty string gives one empty item.
std::vector<std::string> SplitItems(const std::string& list) {
  std::vector<std::string> items;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = list.find('|', start);
    items.push_back(list.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    // The text after the last bar has been added by now, so a list without any bar still yields
    // its item.
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return items;
}

PF_Fixed SaturateToFixed(double v) {
  return RoundToFixed(v);
}

std::string IdText(PF_ParamIndex id) {
  return "parameter " + std::to_string(id);
}

}  // namespace

// The result does not depend on the module's strings staying alive after the call, as checkbox and
// popup text is copied and the pointers in def are redirected to the copy.
DeclaredParam DeclaredParam::Copy(const PF_ParamDef& def, PF_ParamIndex index,
                                  const std::string& group) {
  DeclaredParam p;
  p.def = def;
  p.index_arg = index;
  p.group = group;
  // The name is a fixed array that may be filled to its last byte, so the search for the NUL is
  // bounded.
  const std::size_t n = strnlen(def.name, sizeof def.name);
  p.name.assign(def.name, n);
  // False when no NUL was found in the array; the name then holds all of its bytes.
  p.name_terminated = n < sizeof def.name;
  if (def.param_type == PF_Param_CHECKBOX && def.u.bd.u.nameptr != nullptr) {
    // The string sits behind a shared pointer, so its address stays the same when the
    // DeclaredParam is copied or moved, and the pointer stored in def remains valid.
    p.text_storage = std::make_shared<const std::string>(def.u.bd.u.nameptr);
    p.label = *p.text_storage;
    p.def.u.bd.u.nameptr = p.text_storage->c_str();
  } else if (def.param_type == PF_Param_POPUP && def.u.pd.u.namesptr != nullptr) {
    p.text_storage = std::make_shared<const std::string>(def.u.pd.u.namesptr);
    // Only the item list is split; the stored text keeps its bars, since that is the form namesptr
    // points to.
    p.items = SplitItems(*p.text_storage);
    p.def.u.pd.u.namesptr = p.text_storage->c_str();
  }
  return p;
}

std::string ParamTypeName(PF_ParamType type) {
  switch (type) {
    case PF_Param_LAYER:
      return "Layer";
    case PF_Param_SLIDER:
      return "Slider";
    case PF_Param_FIX_SLIDER:
      return "Fixed slider";
    case PF_Param_ANGLE:
      return "Angle";
    case PF_Param_CHECKBOX:
      return "Checkbox";
    case PF_Param_COLOR:
      return "Color";
    case PF_Param_POINT:
      return "Point";
    case PF_Param_POPUP:
      return "Popup";
    case PF_Param_NO_DATA:
      return "No data";
    case PF_Param_FLOAT_SLIDER:
      return "Float slider";
    case PF_Param_ARBITRARY_DATA:
      return "Arbitrary data";
    case PF_Param_PATH:
      return "Path";
    case PF_Param_GROUP_START:
      return "Group start";
    case PF_Param_GROUP_END:
      return "Group end";
    case PF_Param_BUTTON:
      return "Button";
    case PF_Param_POINT_3D:
      return "3D point";
    default:
      // Types without a name here show their number, so error messages can still tell them apart.
      return "Type " + std::to_string(type);
  }
}

// Scales before converting, so fractions survive: 101 layer pixels at 1/2 become 50.5 times
// kFixedOne. A zero denominator leaves the value unscaled.
PF_Fixed PointToFixed(double layer_pixels, PF_RationalScale scale) {
  double v = layer_pixels;
  if (scale.den != 0) v = v * static_cast<double>(scale.num) / static_cast<double>(scale.den);
  return SaturateToFixed(v * kFixedOne);
}

// One slot more than was declared, for the input layer: declared[0] becomes defs_[1], and three
// declarations give ids 1 to 3.
ParamValues::ParamValues(const std::vector<DeclaredParam>& declared)
    : defs_(declared.size() + 1), points_(declared.size() + 1) {
  defs_[0].param_type = PF_Param_LAYER;
  for (std::size_t i = 0; i < declared.size(); ++i) {
    PF_ParamDef& d = defs_[i + 1];
    d = declared[i].def;
    // The copied definition still points at this text, so a reference is kept in case the
    // declarations are destroyed first.
    if (declared[i].text_storage) keep_.push_back(declared[i].text_storage);
    // The value handed over starts at the declared default.
    switch (d.param_type) {
      case PF_Param_FLOAT_SLIDER:
        d.u.fs_d.value = static_cast<double>(d.u.fs_d.dephault);
        break;
      case PF_Param_SLIDER:
        d.u.sd.value = d.u.sd.dephault;
        break;
      case PF_Param_FIX_SLIDER:
        d.u.fd.value = d.u.fd.dephault;
        break;
      case PF_Param_ANGLE:
        d.u.ad.value = d.u.ad.dephault;
        break;
      case PF_Param_CHECKBOX:
        d.u.bd.value = d.u.bd.dephault;
        break;
      case PF_Param_POPUP:
        d.u.pd.value = d.u.pd.dephault;
        break;
      case PF_Param_COLOR:
        d.u.cd.value = d.u.cd.dephault;
        break;
      // Other types have no default applied here; points get theirs in Resolve, once the layer
      // size is known.
      default:
        break;
    }
  }
}

PF_ParamDef& ParamValues::Raw(PF_ParamIndex id) {
  // Id 0 is refused too, since the input layer is not a declared parameter. The sign is tested
  // before the cast to an unsigned index.
  if (id <= 0 || static_cast<std::size_t>(id) >= defs_.size()) {
    throw std::out_of_range(IdText(id) + " was not declared");
  }
  return defs_[static_cast<std::size_t>(id)];
}

const PF_ParamDef& ParamValues::Get(PF_ParamIndex id) const {
  // Shares the range check with Raw, which changes nothing itself; the result is const again on
  // return.
  return const_cast<ParamValues*>(this)->Raw(id);
}

// The members of u share storage, so writing through the wrong one would corrupt the value. The
// setters for a single type pass through here before they write.
PF_ParamDef& ParamValues::Checked(PF_ParamIndex id, PF_ParamType type, const char* what) {
  PF_ParamDef& d = Raw(id);
  if (d.param_type != type) {
    throw std::invalid_argument(IdText(id) + " (\"" + std::string(d.name, strnlen(d.name, 32)) +
                                "\") is a " + ParamTypeName(d.param_type) + ", not " + what);
  }
  return d;
}

// The value is stored as given, without clamping to the declared range.
void ParamValues::SetFloat(PF_ParamIndex id, double value) {
  Checked(id, PF_Param_FLOAT_SLIDER, "a float slider").u.fs_d.value = value;
}

// These three types keep an integer value in different union members, so the declared type picks
// the one to write.
void ParamValues::SetInt(PF_ParamIndex id, A_long value) {
  PF_ParamDef& d = Raw(id);
  switch (d.param_type) {
    case PF_Param_SLIDER:
      d.u.sd.value = value;
      return;
    case PF_Param_POPUP:
      d.u.pd.value = value;
      return;
    case PF_Param_CHECKBOX:
      d.u.bd.value = value;
      return;
    default:
      throw std::invalid_argument(IdText(id) + " is a " + ParamTypeName(d.param_type) +
                                  ", not a slider, popup or checkbox");
  }
}

void ParamValues::SetAngleFixed(PF_ParamIndex id, PF_Fixed value) {
  Checked(id, PF_Param_ANGLE, "an angle").u.ad.value = value;
}

void ParamValues::SetAngleDegrees(PF_ParamIndex id, double degrees) {
  // 90 degrees become 90 times kFixedOne; angles beyond the range of PF_Fixed are clamped.
  SetAngleFixed(id, SaturateToFixed(degrees * kFixedOne));
}

void ParamValues::SetPoint(PF_ParamIndex id, double x, double y) {
  // Called only for its checks. The definition's own x_value and y_value do not change until
  // Resolve writes them into its copy.
  Checked(id, PF_Param_POINT, "a point");
  points_[static_cast<std::size_t>(id)] = PointValue{PointValue::Kind::kLayerPixels, x, y};
}

void ParamValues::SetPointFixed(PF_ParamIndex id, PF_Fixed x, PF_Fixed y) {
  PF_ParamDef& d = Checked(id, PF_Param_POINT, "a point");
  d.u.td.x_value = x;
  d.u.td.y_value = y;
  // Marks the point as final, so Resolve passes x and y on without downsampling. Without this mark
  // it would overwrite them.
  points_[static_cast<std::size_t>(id)] = PointValue{PointValue::Kind::kRaw, 0, 0};
}

std::vector<PF_ParamDef> ParamValues::Resolve(A_long layer_width, A_long layer_height,
                                              PF_RationalScale downsample_x,
                                              PF_RationalScale downsample_y) const {
  // Works on a copy, so the same values can be resolved again for another size or scale. The text
  // pointers in the copy still refer to strings held by keep_, not by the returned vector.
  std::vector<PF_ParamDef> out = defs_;
  for (std::size_t i = 1; i < out.size(); ++i) {
    PF_ParamDef& d = out[i];
    if (d.param_type != PF_Param_POINT) continue;
    const PointValue& p = points_[i];
    double x = p.x, y = p.y;
    switch (p.kind) {
      case PointValue::Kind::kRaw:
        // Goes on to the next parameter, skipping the conversion after the switch.
        continue;
      case PointValue::Kind::kDefault:
        // The declared default is a percentage of the layer's size.
        x = static_cast<double>(d.u.td.x_dephault) / kFixedOne / 100.0 * layer_width;
        // A default of 50 percent on a layer 1080 high gives 540 layer pixels; at a downsample of
        // 1/2 the line below the switch stores 270 times kFixedOne.
        y = static_cast<double>(d.u.td.y_dephault) / kFixedOne / 100.0 * layer_height;
        break;
      case PointValue::Kind::kLayerPixels:
        break;
    }
    // Both remaining kinds are in full-resolution layer pixels here, and each axis has its own
    // factor.
    d.u.td.x_value = PointToFixed(x, downsample_x);
    d.u.td.y_value = PointToFixed(y, downsample_y);
  }
  return out;
}

}  // namespace qb::standin
