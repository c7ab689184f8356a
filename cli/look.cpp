#include "cli/look.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/param_binding.h"
#include "core/control_fields.h"
#include "frei0r/frei0r_params.h"
#include "media/errors.h"
#include "media/frame_time.h"
#include "ofx/frame_mapping.h"
#include "ofx/ofx_params.h"
#include "render/settings_from_values.h"

namespace qb::cli {
namespace {

using frei0r::F0rType;
using frei0r::F0rValue;
using frei0r::kF0rParamCount;
using frei0r::kF0rParams;

// The shortest text that reads back as the same double.
std::string Exact(double v) {
  // The shortest form of a double takes at most 24 characters, so the conversion cannot run out of
  // room and its error code is not looked at.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// A float needs its own overload: widened to double first, 0.1f would print as 0.10000000149011612
// instead of 0.1.
std::string Exact(float v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Stricter than ==: 0.0 and -0.0 count as different, while two NaNs with the same bits count as
// equal.
bool SameBits(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Every field of two settings records, floats by their bits.
bool SameSettings(const RenderSettings& a, const RenderSettings& b) {
  // Both arrays must name the same fields in the same order. A field added to RenderSettings has
  // to be added here or to the integer comparison below, or a difference in it would pass the
  // exactness check unnoticed.
  const float fa[] = {a.centerX,      a.centerY,   a.amount,        a.radius,  a.falloff,
                      a.aspect,       a.rotation,  a.unpremultiply, a.mix,     a.flowStrength,
                      a.flowScale,    a.evolution, a.speed,         a.scatter, a.fade,
                      a.windStrength, a.windAngle, a.referenceSize};
  const float fb[] = {b.centerX,      b.centerY,   b.amount,        b.radius,  b.falloff,
                      b.aspect,       b.rotation,  b.unpremultiply, b.mix,     b.flowStrength,
                      b.flowScale,    b.evolution, b.speed,         b.scatter, b.fade,
                      b.windStrength, b.windAngle, b.referenceSize};
  for (std::size_t i = 0; i < std::size(fa); ++i) {
    if (!SameBits(fa[i], fb[i])) return false;
  }
  return a.inward == b.inward && a.maxSteps == b.maxSteps && a.edgeMode == b.edgeMode &&
         a.noiseType == b.noiseType && a.octaves == b.octaves && a.seed == b.seed &&
         a.diffusion == b.diffusion && a.width == b.width && a.height == b.height;
}

// A point as the preset holds it: [x, y] pixels or "x%,y%" (either may be %).
struct PointValue {
  // The defaults are the middle of the frame, which ToFrei0r uses when the values hold no point.
  double x = 50.0, y = 50.0;
  bool xPercent = true, yPercent = true;
};

// Each coordinate carries its own unit: the text "25%,540" gives x = 25 in percent and y = 540 in
// pixels. An array is in pixels on both axes.
PointValue ParsePoint(const nlohmann::json& v) {
  PointValue p;
  if (v.is_array()) {
    p.x = v[0].get<double>();
    p.y = v[1].get<double>();
    p.xPercent = p.yPercent = false;
    return p;
  }
  const std::string t = v.get<std::string>();
  const std::size_t comma = t.find(',');
  auto coordinate = [](std::string s, bool& percent) {
    percent = !s.empty() && s.back() == '%';
    if (percent) s.pop_back();
    return std::stod(s);
  };
  p.x = coordinate(t.substr(0, comma), p.xPercent);
  p.y = coordinate(t.substr(comma + 1), p.yPercent);
  return p;
}

void ParseSize(const std::string& text, std::int32_t& w, std::int32_t& h) {
  int a = 0, b = 0;
  char x = 0, rest = 0;
  if (std::sscanf(text.c_str(), "%d%c%d%c", &a, &x, &b, &rest) != 3 || (x != 'x' && x != 'X') ||
      a < 1 || b < 1 || a > 32767 || b > 32767) {
    throw media::UsageError("--size: \"" + text + "\" is not WIDTHxHEIGHT");
  }
  w = a;
  h = b;
}

// The look in frei0r's terms, each value checked to give the effect's own
// value through the plug-in's mapping.
struct Frei0rLook {
  F0rValue values[kF0rParamCount];
  ControlValues want;  // the effect's own values, as every host line must give them
};

Frei0rLook ToFrei0r(const nlohmann::json& effect, std::int32_t width, std::int32_t height,
                    bool size_given) {
  Frei0rLook look;
  for (int i = 0; i < kF0rParamCount; ++i) look.values[i] = frei0r::DefaultValue(kF0rParams[i]);
  // Controls the values leave out keep the defaults, which map back exactly.
  ControlValues want = frei0r::ToControlValues(look.values, width, height);
  // The effect's values as its host would hold them, for a frame of width x height.
  for (int i = 0; i < kF0rParamCount; ++i) {
    const auto& p = kF0rParams[i];
    const ParamDecl& d = DeclOf(p.id);
    const std::string name = p.name;
    const nlohmann::json* v = effect.contains(name) ? &effect.at(name) : nullptr;
    F0rValue& f = look.values[i];
    if (v == nullptr && d.kind != ParamKind::Point) continue;  // the default
    auto beyond = [&](const std::string& what) {
      throw media::UsageError(name + ": " + what + " lies beyond what the frei0r plug-in takes");
    };
    switch (d.kind) {
      case ParamKind::Point: {
        const PointValue pt = v != nullptr ? ParsePoint(*v) : PointValue{};
        if ((!pt.xPercent || !pt.yPercent) && !size_given) {
          throw media::UsageError(
              name +
              ": a point in pixels needs the frame's size (--size WxH), or give "
              "it in percent");
        }
        f.x = pt.xPercent ? pt.x / 100.0 : pt.x / width;
        f.y = pt.yPercent ? pt.y / 100.0 : pt.y / height;
        if (!(f.x >= 0.0 && f.x <= 1.0 && f.y >= 0.0 && f.y <= 1.0))
          beyond("a point outside the frame");
        want.centerX = RoundToFixed((pt.xPercent ? pt.x / 100.0 * width : pt.x) * kFixedScale);
        want.centerY = RoundToFixed((pt.yPercent ? pt.y / 100.0 * height : pt.y) * kFixedScale);
        break;
      }
      case ParamKind::FloatSlider: {
        const double x = v->get<double>();
        const double lo = d.floatSlider.sliderMin, hi = d.floatSlider.sliderMax;
        // The slider's ends are single precision: 0.1 lies a little below 0.1f
        // as doubles go, and renders the same.
        const auto single = static_cast<float>(x);
        if (!(single >= d.floatSlider.sliderMin && single <= d.floatSlider.sliderMax)) {
          beyond(Exact(x) + " (slider " + Exact(d.floatSlider.sliderMin) + " to " +
                 Exact(d.floatSlider.sliderMax) + ")");
        }
        f.x = std::clamp(x / hi, lo / hi, 1.0);
        SetControlNumber(want, p.id, x);
        break;
      }
      case ParamKind::IntSlider: {
        const double n = v->get<double>();
        const double lo = d.intSlider.sliderMin, hi = d.intSlider.sliderMax;
        if (!(n >= lo && n <= hi))
          beyond(Exact(n) + " (slider " + Exact(lo) + " to " + Exact(hi) + ")");
        f.x = n / hi;
        SetControlNumber(want, p.id, n);
        break;
      }
      case ParamKind::Angle: {
        const std::int32_t fixed = RoundToFixed(v->get<double>() * kFixedScale);
        f.x = fixed / (360.0 * kFixedScale);
        if (!(f.x >= 0.0 && f.x <= 1.0)) beyond(Exact(v->get<double>()) + " degrees (0 to 360)");
        SetControlNumber(want, p.id, fixed);
        break;
      }
      case ParamKind::Checkbox:
        f.x = v->get<bool>() ? 1.0 : 0.0;
        SetControlNumber(want, p.id, f.x);
        break;
      case ParamKind::Popup:
        f.x = frei0r::PopupItem(d, v->get<std::string>());
        SetControlNumber(want, p.id, f.x);
        break;
      default:
        break;
    }
  }

  // Where a fraction does not map back onto the value exactly, one of its
  // neighbouring doubles does.
  for (int i = 0; i < kF0rParamCount; ++i) {
    const ParamId id = kF0rParams[i].id;
    const ParamKind kind = DeclOf(id).kind;
    if (kind != ParamKind::FloatSlider && kind != ParamKind::IntSlider && kind != ParamKind::Angle)
      continue;
    const double wanted = ControlNumber(want, id);
    const double first = look.values[i].x;
    auto maps = [&](double x) {
      look.values[i].x = x;
      return ControlNumber(frei0r::ToControlValues(look.values, width, height), id) == wanted;
    };
    if (maps(first)) continue;
    bool found = false;
    double down = first, up = first;
    for (int step = 0; step < 64 && !found; ++step) {
      up = std::nextafter(up, 2.0);
      down = std::nextafter(down, -1.0);
      if (up <= 1.0 && maps(up))
        found = true;
      else if (down >= 0.0 && maps(down))
        found = true;
    }
    if (!found) look.values[i].x = first;
  }

  FrameFacts frame;
  frame.outputWidth = frame.layerWidth = width;
  frame.outputHeight = frame.layerHeight = height;
  if (!SameSettings(SettingsFromValues(frei0r::ToControlValues(look.values, width, height), frame),
                    SettingsFromValues(want, frame))) {
    throw media::UsageError("the look cannot be given to the frei0r plug-in exactly");
  }
  look.want = want;
  return look;
}

// GStreamer's property name for a frei0r name: lower case, other characters '-'.
std::string GstName(const std::string& name) {
  // "Flow/Strength" becomes "flow-strength".
  std::string out;
  for (char c : name) {
    const char l = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    out += (l >= 'a' && l <= 'z') || (l >= '0' && l <= '9') ? l : '-';
  }
  return out;
}

// melt's arguments stay separate words, so that RunLook can quote each one for the shell or hand
// them out as a JSON list.
struct HostStrings {
  std::string ffmpeg;
  std::vector<std::string> melt;
  std::string gstreamer;
};

// ffmpeg's values carry no names and are matched by position, so the loop has to follow the order
// of kF0rParams and add one value for each entry. The other two hosts get name=value pairs.
HostStrings Strings(const Frei0rLook& look) {
  HostStrings s;
  s.ffmpeg = "frei0r=quenvale_blur:";
  s.melt = {"-filter", "frei0r.quenvale_blur"};
  s.gstreamer = "frei0r-filter-quenvale-blur";
  for (int i = 0; i < kF0rParamCount; ++i) {
    const auto& p = kF0rParams[i];
    const F0rValue& v = look.values[i];
    const std::string name = p.name;
    if (i > 0) s.ffmpeg += '|';
    switch (frei0r::TypeOf(p)) {
      case F0rType::Position:
        s.ffmpeg += Exact(v.x) + "/" + Exact(v.y);
        // kCenterXIndex counts through the controls and then the extra parameters, so the number
        // of controls is taken off to index the extra table.
        s.melt.push_back(
            std::string(frei0r::kF0rExtraParams[frei0r::kCenterXIndex - kF0rParamCount].name) +
            "=" + Exact(v.x));
        s.melt.push_back(
            std::string(frei0r::kF0rExtraParams[frei0r::kCenterYIndex - kF0rParamCount].name) +
            "=" + Exact(v.y));
        // GStreamer sets every property on every frame, the two doubles after
        // the position: all four hold the point. Its frei0r elements name the
        // position's second coordinate "-Y".
        s.gstreamer += " " + GstName(name) + "-x=" + Exact(v.x);
        s.gstreamer += " " + GstName(name) + "-Y=" + Exact(v.y);
        s.gstreamer +=
            " " + GstName(frei0r::kF0rExtraParams[frei0r::kCenterXIndex - kF0rParamCount].name) +
            "=" + Exact(v.x);
        s.gstreamer +=
            " " + GstName(frei0r::kF0rExtraParams[frei0r::kCenterYIndex - kF0rParamCount].name) +
            "=" + Exact(v.y);
        break;
      case F0rType::Bool:
        s.ffmpeg += v.x >= 0.5 ? "y" : "n";
        s.melt.push_back(name + "=" + (v.x >= 0.5 ? "1" : "0"));
        s.gstreamer += " " + GstName(name) + "=" + (v.x >= 0.5 ? "true" : "false");
        break;
      case F0rType::String: {
        const std::string item = frei0r::PopupItemName(p.id, static_cast<std::int32_t>(v.x));
        s.ffmpeg += item;
        s.melt.push_back(name + "=" + item);
        s.gstreamer += " " + GstName(name) + "=" + item;
        break;
      }
      case F0rType::Double:
        s.ffmpeg += Exact(v.x);
        s.melt.push_back(name + "=" + Exact(v.x));
        s.gstreamer += " " + GstName(name) + "=" + Exact(v.x);
        break;
    }
  }
  return s;
}

// The arguments of MLT's OFX module for the look: each control by its OFX
// name in the effect's own units (degrees, percent, pixels), a choice by its
// option's label, Center as canonical "x y" (y up from the frame's bottom) of
// a `height`-row frame. Center is always given: MLT hands the plug-in its
// normalised default as canonical (0.5, 0.5), the frame's corner.
// The shortest fixed-point decimal near `v` that `back` maps onto `fixed`, the
// 16.16 value the render reads; `v` itself where none of up to 8 places does.
template <class Back>
std::string ShortestFixed(double v, std::int32_t fixed, const Back& back) {
  for (int places = 0; places <= 8; ++places) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, places);
    const std::string text(buf, r.ptr);
    if (back(std::strtod(text.c_str(), nullptr)) == fixed) return text;
  }
  return Exact(v);
}

std::vector<std::string> OfxArguments(const ControlValues& c, std::int32_t height) {
  std::vector<std::string> args = {"-attach", std::string("openfx.") + ofx::kPluginIdentifier};
  for (const ControlField& f : kControlFields) {
    std::string value;
    switch (f.unit) {
      case ControlUnit::Point16: {
        // The plug-in's own mapping at full scale, the frame's corner at 0.
        const ScaleFactor one;
        const std::int32_t x = c.*f.whole, y = c.*f.wholeY;
        value = ShortestFixed(x / kFixedScale, x,
                              [&](double v) { return ofx::PointXFixed(v, 1.0, one, 0); }) +
                " " + ShortestFixed(height - y / kFixedScale, y, [&](double v) {
                  return ofx::PointYFixed(v, one, height);
                });
        break;
      }
      case ControlUnit::Angle16: {
        const std::int32_t fixed = c.*f.whole;
        value = ShortestFixed(fixed / kFixedScale, fixed,
                              [](double v) { return RoundToFixed(v * kFixedScale); });
        break;
      }
      case ControlUnit::DoubleSlider:
        value = Exact(c.*f.real);
        break;
      case ControlUnit::Popup:
        value = frei0r::PopupItemName(f.id, c.*f.whole);
        break;
      default:
        value = std::to_string(c.*f.whole);
        break;
    }
    args.push_back(std::string(ofx::OfxNameOf(f.id)) + "=" + value);
  }
  return args;
}

// A shell word: as is when it holds only safe characters, else single-quoted.
std::string ShellWord(const std::string& w) {
  // An empty word counts as not plain, since unquoted it would vanish from the command line.
  bool plain = !w.empty();
  for (char c : w) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
          std::strchr("-_=./:,%+", c) != nullptr)) {
      plain = false;
    }
  }
  if (plain) return w;
  std::string out = "'";
  // A single quote cannot stand inside single quotes: the quoting is closed, an escaped quote
  // added and the quoting opened again, so it's becomes 'it'\''s'.
  for (char c : w) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

CLI::App* AddLookCommand(CLI::App& app, LookOptions& opt) {
  auto* look = app.add_subcommand(
      "look",
      "Print a look as the plug-ins' hosts take it: ffmpeg, melt, GStreamer, MLT's OFX module");
  look->add_option("--set", opt.sets, "Parameter value Name=value, as for render; repeat for more")
      ->allow_extra_args(false);
  look->add_option("--preset", opt.preset, "Load parameter values from a JSON preset first");
  look->add_option("--size", opt.size,
                   "Frame size WxH: for a Center given in pixels, and for ffmpeg's padded rows "
                   "(a width that is not a multiple of 16)");
  look->add_option("--fps", opt.fps,
                   "Frame rate ffmpeg's line counts frames at where ffmpeg hands no time "
                   "(as render's --fps; default 30)");
  look->add_flag("--json", opt.json,
                 "As JSON: ffmpeg, ffmpeg_padded (with --size), melt and melt_openfx (argument "
                 "lists), gstreamer, "
                 "preset");
  look->footer(
      "Every value is exact: the plug-in renders the same bytes as quenvale render with the "
      "same settings.\nValues beyond the plug-in's slider spans (Amount above 1000, ...) or "
      "angles outside 0 to 360 degrees are refused.");
  return look;
}

int RunLook(const std::vector<standin::DeclaredParam>& declared, const LookOptions& opt) {
  ParamSettings settings(declared);
  if (!opt.preset.empty()) settings.LoadPreset(opt.preset);
  for (const auto& s : opt.sets) settings.SetFromAssignment(s);
  std::int32_t width = 1920, height = 1080;
  if (!opt.size.empty()) ParseSize(opt.size, width, height);
  const nlohmann::json effect = settings.ToJson();
  const Frei0rLook look = ToFrei0r(effect, width, height, !opt.size.empty());
  const HostStrings s = Strings(look);

  // The rate travels as a double; the plug-in takes back the fraction.
  media::Rate rate;
  try {
    rate = media::ParseRate(opt.fps);
  } catch (const std::invalid_argument& e) {
    throw media::UsageError(std::string("--fps: ") + e.what());
  }
  const double rate_value = static_cast<double>(rate.num) / static_cast<double>(rate.den);
  const frei0r::FrameRate taken = frei0r::FrameRateOf(rate_value);
  if (taken.num != rate.num || taken.den != rate.den) {
    throw media::UsageError("the frame rate " + opt.fps +
                            " cannot be given to the frei0r plug-in exactly");
  }

  // ffmpeg sets by position, so the parameters after the controls come in
  // order: Reference width, Picture width, Center's two doubles (the same
  // point), the time unit, as ffmpeg passes milliseconds, and the rate its
  // frames without a time are counted at.
  auto ffmpeg_filter = [&](const std::string& picture_width) {
    const F0rValue& center = look.values[0];
    return s.ffmpeg + "|0|" + picture_width + "|" + Exact(center.x) + "|" + Exact(center.y) +
           "|1000|" + Exact(rate_value);
  };
  const std::string ffmpeg = ffmpeg_filter("0");
  // ffmpeg hands frei0r filters padded rows where a row is not a multiple of
  // 64 bytes: pad the frame to a multiple of 16 pixels, render the picture's
  // columns (Picture width) and crop the padding off again.
  std::string padded;
  if (!opt.size.empty() && width % 16 != 0) {
    const std::string w = std::to_string(width);
    padded = "pad=ceil(iw/16)*16:ih," + ffmpeg_filter(w) + ",crop=" + w + ":ih:0:0";
  }

  const std::vector<std::string> ofx_args = OfxArguments(look.want, height);

  nlohmann::json preset;
  preset["parameters"] = effect;
  if (opt.json) {
    nlohmann::json out;
    out["ffmpeg"] = ffmpeg;
    if (!padded.empty()) out["ffmpeg_padded"] = padded;
    out["melt"] = s.melt;
    out["melt_openfx"] = ofx_args;
    out["gstreamer"] = s.gstreamer;
    out["preset"] = preset;
    std::printf("%s\n", out.dump(2).c_str());
    return 0;
  }
  std::string melt;
  for (const auto& a : s.melt) melt += (melt.empty() ? "" : " ") + ShellWord(a);
  // The one ffmpeg line that renders right at the width given.
  std::printf("ffmpeg:     -vf %s\n", ShellWord(padded.empty() ? ffmpeg : padded).c_str());
  if (opt.size.empty()) {
    std::printf(
        "            (a width that is not a multiple of 16, such as 1080, 854 or 1366, needs "
        "ffmpeg's padded chain: add --size WxH)\n");
  }
  std::printf("melt:       %s\n", melt.c_str());
  std::string ofx_line;
  for (const auto& a : ofx_args) ofx_line += (ofx_line.empty() ? "" : " ") + ShellWord(a);
  std::printf("melt OFX:   %s\n", ofx_line.c_str());
  if (opt.size.empty()) {
    std::printf(
        "            (Center in pixels of a 1920x1080 frame: add --size WxH for another size)\n");
  }
  std::printf("GStreamer:  %s\n", s.gstreamer.c_str());
  std::printf("preset:\n%s", settings.PresetText().c_str());
  return 0;
}

}  // namespace qb::cli
