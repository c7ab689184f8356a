#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "core/control_fields.h"
#include "core/param_decls.h"
#include "ofx/ofx_params.h"

namespace qb::ofx {
namespace {

// A property set and parameter set that record what the plug-in sets and
// answer what a test puts in them.
using Value = std::variant<int, double, std::string>;
struct Props {
  std::map<std::string, std::vector<Value>> v;
  template <class T>
  T Get(const char* name, int i = 0) const {
    const auto it = v.find(name);
    if (it == v.end() || i >= static_cast<int>(it->second.size())) return T{};
    return std::get<T>(it->second[static_cast<std::size_t>(i)]);
  }
  int Count(const char* name) const {
    const auto it = v.find(name);
    return it == v.end() ? 0 : static_cast<int>(it->second.size());
  }
};

struct Param {
  std::string type, name;
  Props props;
  double d[2] = {};
  int i = 0;
  std::vector<OfxTime> times;
};

struct ParamSet {
  std::vector<Param> params;
  Param* Find(const std::string& name) {
    for (Param& p : params) {
      if (p.name == name) return &p;
    }
    return nullptr;
  }
};

Props* P(OfxPropertySetHandle h) {
  return reinterpret_cast<Props*>(h);
}
ParamSet* S(OfxParamSetHandle h) {
  return reinterpret_cast<ParamSet*>(h);
}
Param* H(OfxParamHandle h) {
  return reinterpret_cast<Param*>(h);
}

template <class T>
OfxStatus Set(OfxPropertySetHandle h, const char* name, int index, T value) {
  auto& slot = P(h)->v[name];
  if (static_cast<int>(slot.size()) <= index) slot.resize(static_cast<std::size_t>(index) + 1);
  slot[static_cast<std::size_t>(index)] = value;
  return kOfxStatOK;
}
OfxStatus SetString(OfxPropertySetHandle h, const char* name, int index, const char* value) {
  return Set(h, name, index, std::string(value));
}
OfxStatus SetDouble(OfxPropertySetHandle h, const char* name, int index, double value) {
  return Set(h, name, index, value);
}
OfxStatus SetInt(OfxPropertySetHandle h, const char* name, int index, int value) {
  return Set(h, name, index, value);
}

OfxStatus Define(OfxParamSetHandle set, const char* type, const char* name,
                 OfxPropertySetHandle* props) {
  ParamSet& s = *S(set);
  if (s.Find(name) != nullptr) return kOfxStatErrExists;
  s.params.reserve(64);
  s.params.push_back(Param{type, name, {}, {}, 0, {}});
  if (props != nullptr) *props = reinterpret_cast<OfxPropertySetHandle>(&s.params.back().props);
  return kOfxStatOK;
}

OfxStatus GetHandle(OfxParamSetHandle set, const char* name, OfxParamHandle* param,
                    OfxPropertySetHandle*) {
  Param* p = S(set)->Find(name);
  if (p == nullptr) return kOfxStatErrUnknown;
  *param = reinterpret_cast<OfxParamHandle>(p);
  return kOfxStatOK;
}

// The value's C type comes from the parameter's type, as in a real host.
OfxStatus GetAtTime(OfxParamHandle h, OfxTime time, ...) {
  Param& p = *H(h);
  p.times.push_back(time);
  va_list args;
  va_start(args, time);
  if (p.type == kOfxParamTypeDouble) {
    *va_arg(args, double*) = p.d[0];
  } else if (p.type == kOfxParamTypeDouble2D) {
    *va_arg(args, double*) = p.d[0];
    *va_arg(args, double*) = p.d[1];
  } else {
    *va_arg(args, int*) = p.i;
  }
  va_end(args);
  return kOfxStatOK;
}

Suites FakeSuites(OfxPropertySuiteV1& prop, OfxParameterSuiteV1& param) {
  prop = {};
  prop.propSetString = SetString;
  prop.propSetDouble = SetDouble;
  prop.propSetInt = SetInt;
  param = {};
  param.paramDefine = Define;
  param.paramGetHandle = GetHandle;
  param.paramGetValueAtTime = GetAtTime;
  return {&prop, nullptr, &param};
}

struct Fixture {
  OfxPropertySuiteV1 prop;
  OfxParameterSuiteV1 param;
  Suites s = FakeSuites(prop, param);
  ParamSet set;
  OfxParamSetHandle handle() { return reinterpret_cast<OfxParamSetHandle>(&set); }
};

// The names are the saved projects' identity: any change orphans them.
constexpr const char* kSavedNames[] = {
    "melt",     "center",        "amount",        "radius",  "falloff",    "aspect",
    "rotation", "mode",          "preserve",      "detail",  "mix",        "edge",
    "flow",     "type",          "flow_strength", "scale",   "complexity", "evolution",
    "speed",    "seed",          "dispersion",    "scatter", "diffusion",  "fade",
    "wind",     "wind_strength", "direction"};

TEST(OfxParams, DescriptionsAreTheDeclarations) {
  Fixture f;
  ASSERT_EQ(DescribeParams(f.s, f.handle()), kOfxStatOK);
  ASSERT_EQ(f.set.params.size(), std::size(kSavedNames));
  std::size_t n = 0;
  std::string group;
  for (const ParamDecl& d : kParamDecls) {
    if (d.kind == ParamKind::GroupEnd) {
      group.clear();
      continue;
    }
    const Param& p = f.set.params[n];
    SCOPED_TRACE(p.name);
    EXPECT_EQ(p.name, kSavedNames[n++]);
    EXPECT_EQ(p.props.Get<std::string>(kOfxParamPropScriptName), p.name);
    EXPECT_FALSE(p.props.Get<std::string>(kOfxParamPropHint).empty());
    EXPECT_EQ(p.props.Get<std::string>(kOfxPropLabel),
              d.kind == ParamKind::Checkbox ? "Inward" : d.name);
    if (d.kind == ParamKind::GroupStart) {
      EXPECT_EQ(p.type, kOfxParamTypeGroup);
      group = p.name;
      continue;
    }
    EXPECT_EQ(p.props.Get<std::string>(kOfxParamPropParent), group);
    const Props& q = p.props;
    switch (d.kind) {
      case ParamKind::Point:
        EXPECT_EQ(p.type, kOfxParamTypeDouble2D);
        EXPECT_EQ(q.Get<std::string>(kOfxParamPropDoubleType), kOfxParamDoubleTypeXYAbsolute);
        EXPECT_EQ(q.Get<std::string>(kOfxParamPropDefaultCoordinateSystem),
                  kOfxParamCoordinatesNormalised);
        for (int i = 0; i < 2; ++i) {
          EXPECT_EQ(q.Get<double>(kOfxParamPropDefault, i), 0.5);
          EXPECT_LT(q.Get<double>(kOfxParamPropMin, i), q.Get<double>(kOfxParamPropMax, i));
          EXPECT_LT(q.Get<double>(kOfxParamPropDisplayMin, i),
                    q.Get<double>(kOfxParamPropDisplayMax, i));
        }
        break;
      case ParamKind::FloatSlider:
        EXPECT_EQ(p.type, kOfxParamTypeDouble);
        EXPECT_EQ(q.Get<double>(kOfxParamPropMin), d.floatSlider.validMin);
        EXPECT_EQ(q.Get<double>(kOfxParamPropMax), d.floatSlider.validMax);
        EXPECT_EQ(q.Get<double>(kOfxParamPropDisplayMin), d.floatSlider.sliderMin);
        EXPECT_EQ(q.Get<double>(kOfxParamPropDisplayMax), d.floatSlider.sliderMax);
        EXPECT_EQ(q.Get<double>(kOfxParamPropDefault), d.floatSlider.dephault);
        EXPECT_EQ(q.Get<int>(kOfxParamPropDigits), d.floatSlider.precision);
        EXPECT_EQ(q.Get<std::string>(kOfxParamPropDoubleType), d.id == Amount || d.id == Radius
                                                                   ? kOfxParamDoubleTypeX
                                                                   : kOfxParamDoubleTypePlain);
        break;
      case ParamKind::Angle:
        EXPECT_EQ(p.type, kOfxParamTypeDouble);
        EXPECT_EQ(q.Get<std::string>(kOfxParamPropDoubleType), kOfxParamDoubleTypeAngle);
        EXPECT_EQ(q.Get<double>(kOfxParamPropDefault), 0.0);
        EXPECT_EQ(q.Get<double>(kOfxParamPropDisplayMin), 0.0);
        EXPECT_EQ(q.Get<double>(kOfxParamPropDisplayMax), 360.0);
        EXPECT_LT(q.Get<double>(kOfxParamPropMin), -360.0);
        EXPECT_GT(q.Get<double>(kOfxParamPropMax), 360.0);
        break;
      case ParamKind::IntSlider:
        EXPECT_EQ(p.type, kOfxParamTypeInteger);
        EXPECT_EQ(q.Get<int>(kOfxParamPropMin), d.intSlider.validMin);
        EXPECT_EQ(q.Get<int>(kOfxParamPropMax), d.intSlider.validMax);
        EXPECT_EQ(q.Get<int>(kOfxParamPropDisplayMin), d.intSlider.sliderMin);
        EXPECT_EQ(q.Get<int>(kOfxParamPropDisplayMax), d.intSlider.sliderMax);
        EXPECT_EQ(q.Get<int>(kOfxParamPropDefault), d.intSlider.dephault);
        break;
      case ParamKind::Checkbox:
        EXPECT_EQ(p.type, kOfxParamTypeBoolean);
        EXPECT_EQ(q.Get<int>(kOfxParamPropDefault), 0);
        break;
      case ParamKind::Popup: {
        EXPECT_EQ(p.type, kOfxParamTypeChoice);
        std::string items;
        for (int i = 0; i < q.Count(kOfxParamPropChoiceOption); ++i) {
          if (i > 0) items += '|';
          items += q.Get<std::string>(kOfxParamPropChoiceOption, i);
        }
        EXPECT_EQ(items, d.popup.items) << "options are saved by index: never reordered";
        EXPECT_EQ(q.Get<int>(kOfxParamPropDefault), d.popup.dephault - 1);
        break;
      }
      default:
        ADD_FAILURE() << "unexpected kind";
    }
  }
}

// Every value is read at the render's time, into the field and unit the
// render reads.
TEST(OfxParams, ValuesAtTheRenderTime) {
  Fixture f;
  ASSERT_EQ(DescribeParams(f.s, f.handle()), kOfxStatOK);
  f.set.Find("center")->d[0] = 480.0;
  f.set.Find("center")->d[1] = 810.0;
  f.set.Find("amount")->d[0] = 123.25;
  f.set.Find("rotation")->d[0] = 45.3;
  f.set.Find("evolution")->d[0] = -720.0;
  f.set.Find("mode")->i = 1;
  f.set.Find("detail")->i = 77;
  f.set.Find("edge")->i = 3;
  f.set.Find("type")->i = 0;
  f.set.Find("seed")->d[0] = 4321.0;
  f.set.Find("wind_strength")->d[0] = 150.0;
  ReadValues r;
  ASSERT_EQ(ReadParams(f.s, f.handle(), 17.0, r), kOfxStatOK);
  EXPECT_EQ(r.centerX, 480.0);
  EXPECT_EQ(r.centerY, 810.0);
  EXPECT_EQ(r.values.amount, 123.25);
  EXPECT_EQ(r.values.rotation, RoundToFixed(45.3 * kFixedScale)) << "degrees into 16.16";
  EXPECT_EQ(r.values.evolution, -720 * 65536) << "whole turns are kept";
  EXPECT_EQ(r.values.mode, 1);
  EXPECT_EQ(r.values.detail, 77);
  EXPECT_EQ(r.values.edge, Transparent) << "index 3 is the fourth item";
  EXPECT_EQ(r.values.type, Curl) << "index 0 is the first item";
  EXPECT_EQ(r.values.seed, 4321.0);
  EXPECT_EQ(r.values.windStrength, 150.0);
  for (const Param& p : f.set.params) {
    if (p.type == kOfxParamTypeGroup) continue;
    ASSERT_EQ(p.times.size(), 1u) << p.name;
    EXPECT_EQ(p.times[0], 17.0) << p.name;
  }
}

// A host that hands over whatever was typed (MLT) gets what the effect's
// hosts make of it: the hard range, NaN as the default.
TEST(OfxParams, ValuesOutsideTheHardRange) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* name;
    double d;
    int i;
    double ControlValues::*real;
    std::int32_t ControlValues::*whole;
    double want;
    const char* fault;
  } cases[] = {
      {"amount", 1e9, 0, &ControlValues::amount, nullptr, 2500.0, "above the top: the top"},
      {"amount", -5.0, 0, &ControlValues::amount, nullptr, 0.0, "below the bottom: the bottom"},
      {"amount", kNaN, 0, &ControlValues::amount, nullptr, 250.0, "NaN: the default"},
      {"scale", 0.1, 0, &ControlValues::scale, nullptr, 0.1,
       "0.1 is the bottom declared as 0.1f, kept as given (it renders as quenvale's 0.1)"},
      {"scale", 0.05, 0, &ControlValues::scale, nullptr, static_cast<double>(0.1f),
       "below the single-precision bottom: the bottom"},
      {"detail", 0.0, 100000, nullptr, &ControlValues::detail, 256.0, "an integer past its top"},
      {"diffusion", 0.0, -3, nullptr, &ControlValues::diffusion, 1.0,
       "an integer below its bottom"},
      {"rotation", kNaN, 0, nullptr, &ControlValues::rotation, 0.0, "a NaN angle: 0 degrees"},
      {"direction", 1e12, 0, nullptr, &ControlValues::direction, kAngleLimit * 65536.0,
       "a huge angle: the declared limit"},
  };
  for (const auto& c : cases) {
    Fixture f;
    ASSERT_EQ(DescribeParams(f.s, f.handle()), kOfxStatOK);
    Param& p = *f.set.Find(c.name);
    p.d[0] = c.d;
    p.i = c.i;
    ReadValues r;
    ASSERT_EQ(ReadParams(f.s, f.handle(), 0.0, r), kOfxStatOK);
    const double got = c.real != nullptr ? r.values.*c.real : r.values.*c.whole;
    EXPECT_EQ(got, c.want) << c.name << ": " << c.fault;
  }
}

}  // namespace
}  // namespace qb::ofx
