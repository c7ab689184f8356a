#include "ofx/ofx_params.h"

#include <cmath>
#include <iterator>
#include <string_view>

#include "core/control_fields.h"
#include "core/param_decls.h"

namespace qb::ofx {
namespace {

constexpr char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `name` is `declared` in lower case, spaces as '_', after `prefix` and '_'
// when a prefix is given.
constexpr bool NameIs(std::string_view name, std::string_view prefix, std::string_view declared) {
  std::size_t i = 0;
  if (!prefix.empty()) {
    for (char c : prefix) {
      if (i >= name.size() || name[i++] != (c == ' ' ? '_' : Lower(c))) return false;
    }
    if (i >= name.size() || name[i++] != '_') return false;
  }
  for (char c : declared) {
    if (i >= name.size() || name[i++] != (c == ' ' ? '_' : Lower(c))) return false;
  }
  return i == name.size();
}

constexpr bool NameShared(const ParamDecl& decl) {
  int same = 0;
  for (const ParamDecl& other : kParamDecls) {
    if (other.kind != ParamKind::GroupEnd && std::string_view(other.name) == decl.name) ++same;
  }
  return same > 1;
}

// Every declaration but the group ends, in order, named by the rule, each
// name once.
constexpr bool NamesFollowTheDeclarations() {
  std::size_t next = 0;
  std::string_view group;
  for (const ParamDecl& decl : kParamDecls) {
    if (decl.kind == ParamKind::GroupEnd) continue;
    if (next >= std::size(kOfxParamNames)) return false;
    const OfxParamName& n = kOfxParamNames[next++];
    if (n.id != decl.id) return false;
    if (decl.kind == ParamKind::GroupStart) group = decl.name;
    if (!NameIs(n.name, NameShared(decl) ? group : std::string_view(), decl.name)) return false;
  }
  for (const OfxParamName& a : kOfxParamNames) {
    for (const OfxParamName& b : kOfxParamNames) {
      if (a.id != b.id && std::string_view(a.name) == b.name) return false;
    }
  }
  return next == std::size(kOfxParamNames);
}
static_assert(NamesFollowTheDeclarations());

// Choice options, each a string of its own for the host to keep.
constexpr const char* kEdgeOptions[] = {"Clamp", "Mirror", "Wrap", "Transparent"};
constexpr const char* kTypeOptions[] = {"Curl", "Simplex", "Turbulent", "Cellular", "Ridged"};

struct ChoiceOptions {
  ParamId id;
  const char* const* options;
  int count;
};
constexpr ChoiceOptions kChoices[] = {
    {Edge, kEdgeOptions, static_cast<int>(std::size(kEdgeOptions))},
    {Type, kTypeOptions, static_cast<int>(std::size(kTypeOptions))},
};

// The options are the declared items, '|'-separated, in order.
constexpr bool OptionsAreTheItems() {
  int popups = 0;
  for (const ParamDecl& decl : kParamDecls) {
    if (decl.kind != ParamKind::Popup) continue;
    ++popups;
    const ChoiceOptions* c = nullptr;
    for (const ChoiceOptions& k : kChoices) c = k.id == decl.id ? &k : c;
    if (c == nullptr || c->count != decl.popup.numChoices) return false;
    // By hand, character by character: a constant expression even where a
    // sanitizer instruments the library's searches.
    const char* item = decl.popup.items;
    for (int i = 0; i < c->count; ++i) {
      const char* option = c->options[i];
      while (*option != '\0' && *item == *option) ++item, ++option;
      if (*option != '\0' || (*item != '|' && *item != '\0')) return false;
      if (*item == '|') ++item;
    }
    if (*item != '\0') return false;
  }
  return popups == static_cast<int>(std::size(kChoices));
}
static_assert(OptionsAreTheItems());

const char* HintOf(ParamId id) {
  for (const OfxParamName& n : kOfxParamNames) {
    if (n.id == id) return n.hint;
  }
  return "";
}

const ChoiceOptions& ChoiceOf(ParamId id) {
  for (const ChoiceOptions& c : kChoices) {
    if (c.id == id) return c;
  }
  return kChoices[0];
}

// Collects the first failure of a run of property calls.
struct Status {
  OfxStatus first = kOfxStatOK;
  void operator+=(OfxStatus st) {
    if (first == kOfxStatOK && st != kOfxStatOK) first = st;
  }
};

void DoubleRange(const Suites& s, OfxPropertySetHandle p, Status& st, double lo, double hi,
                 double slo, double shi, double dephault) {
  st += s.prop->propSetDouble(p, kOfxParamPropMin, 0, lo);
  st += s.prop->propSetDouble(p, kOfxParamPropMax, 0, hi);
  st += s.prop->propSetDouble(p, kOfxParamPropDisplayMin, 0, slo);
  st += s.prop->propSetDouble(p, kOfxParamPropDisplayMax, 0, shi);
  st += s.prop->propSetDouble(p, kOfxParamPropDefault, 0, dephault);
}

OfxStatus DescribeOne(const Suites& s, OfxParamSetHandle set, const ParamDecl& d,
                      const char* parent) {
  const char* name = OfxNameOf(d.id);
  const char* type = kOfxParamTypeDouble;
  switch (d.kind) {
    case ParamKind::GroupStart:
      type = kOfxParamTypeGroup;
      break;
    case ParamKind::Point:
      type = kOfxParamTypeDouble2D;
      break;
    case ParamKind::IntSlider:
      type = kOfxParamTypeInteger;
      break;
    case ParamKind::Checkbox:
      type = kOfxParamTypeBoolean;
      break;
    case ParamKind::Popup:
      type = kOfxParamTypeChoice;
      break;
    default:
      break;
  }
  OfxPropertySetHandle p = nullptr;
  const OfxStatus defined = s.param->paramDefine(set, type, name, &p);
  if (defined != kOfxStatOK) return defined;
  if (p == nullptr) return kOfxStatErrBadHandle;
  // Labels, ranges, defaults and options must take; the other properties are
  // hints a host may not know.
  Status st, optional;
  st += s.prop->propSetString(p, kOfxPropLabel, 0,
                              d.kind == ParamKind::Checkbox ? d.checkboxLabel : d.name);
  optional += s.prop->propSetString(p, kOfxParamPropScriptName, 0, name);
  optional += s.prop->propSetString(p, kOfxParamPropHint, 0, HintOf(d.id));
  if (d.kind != ParamKind::GroupStart)
    st += s.prop->propSetString(p, kOfxParamPropParent, 0, parent);
  switch (d.kind) {
    case ParamKind::GroupStart:
      optional += s.prop->propSetInt(p, kOfxParamPropGroupOpen, 0, 1);
      break;
    case ParamKind::Point: {
      // The middle of the frame by default, whatever its size: the host turns
      // the normalised default into canonical coordinates.
      optional +=
          s.prop->propSetString(p, kOfxParamPropDoubleType, 0, kOfxParamDoubleTypeXYAbsolute);
      optional += s.prop->propSetString(p, kOfxParamPropDefaultCoordinateSystem, 0,
                                        kOfxParamCoordinatesNormalised);
      for (int i = 0; i < 2; ++i) {
        st += s.prop->propSetDouble(p, kOfxParamPropMin, i, -kPointLimit);
        st += s.prop->propSetDouble(p, kOfxParamPropMax, i, kPointLimit);
        st += s.prop->propSetDouble(p, kOfxParamPropDisplayMin, i, 0.0);
        st += s.prop->propSetDouble(p, kOfxParamPropDisplayMax, i, 4096.0);
        st += s.prop->propSetDouble(p, kOfxParamPropDefault, i, kCenterDefaultPercent / 100.0);
      }
      break;
    }
    case ParamKind::FloatSlider: {
      const FloatSliderDecl& f = d.floatSlider;
      // Amount and Radius are pixels of the full-size layer.
      const bool size = d.id == Amount || d.id == Radius;
      optional += s.prop->propSetString(p, kOfxParamPropDoubleType, 0,
                                        size ? kOfxParamDoubleTypeX : kOfxParamDoubleTypePlain);
      DoubleRange(s, p, st, f.validMin, f.validMax, f.sliderMin, f.sliderMax, f.dephault);
      optional += s.prop->propSetInt(p, kOfxParamPropDigits, 0, f.precision);
      break;
    }
    case ParamKind::Angle:
      optional += s.prop->propSetString(p, kOfxParamPropDoubleType, 0, kOfxParamDoubleTypeAngle);
      DoubleRange(s, p, st, -kAngleLimit, kAngleLimit, 0.0, 360.0, 0.0);
      optional += s.prop->propSetInt(p, kOfxParamPropDigits, 0, 1);
      break;
    case ParamKind::IntSlider: {
      const IntSliderDecl& n = d.intSlider;
      st += s.prop->propSetInt(p, kOfxParamPropMin, 0, n.validMin);
      st += s.prop->propSetInt(p, kOfxParamPropMax, 0, n.validMax);
      st += s.prop->propSetInt(p, kOfxParamPropDisplayMin, 0, n.sliderMin);
      st += s.prop->propSetInt(p, kOfxParamPropDisplayMax, 0, n.sliderMax);
      st += s.prop->propSetInt(p, kOfxParamPropDefault, 0, n.dephault);
      break;
    }
    case ParamKind::Checkbox:
      st += s.prop->propSetInt(p, kOfxParamPropDefault, 0, 0);
      optional += s.prop->propSetInt(p, kOfxParamPropAnimates, 0, 0);
      break;
    case ParamKind::Popup: {
      const ChoiceOptions& c = ChoiceOf(d.id);
      for (int i = 0; i < c.count; ++i) {
        st += s.prop->propSetString(p, kOfxParamPropChoiceOption, i, c.options[i]);
      }
      st += s.prop->propSetInt(p, kOfxParamPropDefault, 0, d.popup.dephault - 1);
      optional += s.prop->propSetInt(p, kOfxParamPropAnimates, 0, 0);
      break;
    }
    default:
      break;
  }
  return st.first;
}

// A value inside the hard range, as the effect's hosts clamp it, for hosts
// that hand over whatever was typed (MLT); NaN is the default. The ends are
// compared in single precision, as they are declared: 0.1 is the bottom of a
// range declared from 0.1f, not below it.
double InRange(double v, double lo, double hi, double dephault) {
  if (std::isnan(v)) return dephault;
  const auto single = static_cast<float>(v);
  if (single < static_cast<float>(lo)) return lo;
  if (single > static_cast<float>(hi)) return hi;
  return v;
}

}  // namespace

const char* OfxNameOf(ParamId id) {
  for (const OfxParamName& n : kOfxParamNames) {
    if (n.id == id) return n.name;
  }
  return nullptr;
}

OfxStatus DescribeParams(const Suites& s, OfxParamSetHandle set) {
  const char* parent = "";
  for (const ParamDecl& d : kParamDecls) {
    if (d.kind == ParamKind::GroupEnd) {
      parent = "";
      continue;
    }
    const OfxStatus st = DescribeOne(s, set, d, parent);
    if (st != kOfxStatOK) return st;
    if (d.kind == ParamKind::GroupStart) parent = OfxNameOf(d.id);
  }
  return kOfxStatOK;
}

OfxStatus ReadParams(const Suites& s, OfxParamSetHandle set, OfxTime time, ReadValues& out) {
  for (const ControlField& f : kControlFields) {
    OfxParamHandle h = nullptr;
    const OfxStatus got = s.param->paramGetHandle(set, OfxNameOf(f.id), &h, nullptr);
    if (got != kOfxStatOK) return got;
    if (h == nullptr) return kOfxStatErrBadHandle;
    // The variadic getters take pointers of exactly the value's C type.
    OfxStatus st = kOfxStatOK;
    ControlValues& v = out.values;
    switch (f.unit) {
      case ControlUnit::Point16: {
        double x = 0.0, y = 0.0;
        st = s.param->paramGetValueAtTime(h, time, &x, &y);
        out.centerX = x;
        out.centerY = y;
        break;
      }
      case ControlUnit::Angle16: {
        double degrees = 0.0;
        st = s.param->paramGetValueAtTime(h, time, &degrees);
        v.*f.whole = RoundToFixed(InRange(degrees, -kAngleLimit, kAngleLimit, 0.0) * kFixedScale);
        break;
      }
      case ControlUnit::DoubleSlider: {
        double value = 0.0;
        st = s.param->paramGetValueAtTime(h, time, &value);
        const FloatSliderDecl& d = DeclOf(f.id).floatSlider;
        v.*f.real = InRange(value, d.validMin, d.validMax, d.dephault);
        break;
      }
      case ControlUnit::IntSlider: {
        int value = 0;
        st = s.param->paramGetValueAtTime(h, time, &value);
        const IntSliderDecl& d = DeclOf(f.id).intSlider;
        v.*f.whole = value < d.validMin ? d.validMin : value > d.validMax ? d.validMax : value;
        break;
      }
      case ControlUnit::Checkbox: {
        int value = 0;
        st = s.param->paramGetValueAtTime(h, time, &value);
        v.*f.whole = value;
        break;
      }
      case ControlUnit::Popup: {
        int index = 0;
        st = s.param->paramGetValueAtTime(h, time, &index);
        // Index 0 is the effect's item 1; any other value renders as the
        // effect renders an unknown item.
        v.*f.whole = index >= 0 && index < 2147483647 ? index + 1 : 0;
        break;
      }
    }
    if (st != kOfxStatOK) return st;
  }
  return kOfxStatOK;
}

}  // namespace qb::ofx
