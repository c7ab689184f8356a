#include "frei0r/frei0r_params.h"

#include <array>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "core/control_fields.h"

namespace qb::frei0r {
namespace {

double DefaultFraction(double dephault, double hi) {
  return hi > 0.0 ? dephault / hi : 0.0;
}

// A fraction of the slider's top, no lower than its bottom: editors that show
// a frei0r double scaled by a factor alone (Kdenlive) then show the value.
double FloatSlider(const FloatSliderDecl& d, double f) {
  const double lo = d.sliderMin, hi = d.sliderMax;
  // Dividing by the top and multiplying back can miss the default by a last bit, so the exact
  // default fraction is matched first. Both sides must come from DefaultFraction for this equality
  // to hold.
  if (f == DefaultFraction(d.dephault, hi)) return d.dephault;
  const double v = f * hi;
  // Small fractions land on the bottom: Aspect runs 10 to 400, so 0.01 gives 4 and is raised to
  // 10.
  return v < lo ? lo : v;
}

std::int32_t IntSlider(const IntSliderDecl& d, double f) {
  const double lo = d.sliderMin, hi = d.sliderMax;
  // Rounded before the lower limit is applied: for Detail (16 to 256), 0.5 gives 128, while 0.01
  // gives 2.56, then 3, then 16.
  const double v = std::nearbyint(f * hi);
  return static_cast<std::int32_t>(v < lo ? lo : v);
}

std::int32_t AngleFixed(double f) {
  return RoundToFixed(f * 360.0 * kFixedScale);
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts matter: tolower is undefined for a negative char other than EOF.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string_view Trim(std::string_view t) {
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
  return t;
}

// Item names of every popup, split once from the declared lists.
const std::vector<std::string>& ItemNames(ParamId id) {
  // Indexed by ParamId, so ids that are not popups hold an empty list. The table lives as long as
  // the program's statics, which keeps the pointers from PopupItemName valid.
  static const auto names = [] {
    std::array<std::vector<std::string>, kParamCount> all;
    for (const ParamDecl& decl : kParamDecls) {
      if (decl.kind != ParamKind::Popup) continue;
      std::string_view items = decl.popup.items;
      while (true) {
        const std::size_t bar = items.find('|');
        // With no bar left, substr takes the whole remainder, so the last item is stored before
        // the loop ends.
        all[decl.id].emplace_back(items.substr(0, bar));
        if (bar == std::string_view::npos) break;
        items.remove_prefix(bar + 1);
      }
    }
    return all;
  }();
  return names[id];
}

}  // namespace

F0rType TypeOf(const F0rParam& p) {
  switch (DeclOf(p.id).kind) {
    case ParamKind::Point:
      return F0rType::Position;
    case ParamKind::Checkbox:
      return F0rType::Bool;
    case ParamKind::Popup:
      return F0rType::String;
    default:
      return F0rType::Double;
  }
}

F0rValue DefaultValue(const F0rParam& p) {
  const ParamDecl& d = DeclOf(p.id);
  switch (d.kind) {
    case ParamKind::Point:
      return {kCenterDefaultPercent / 100.0, kCenterDefaultPercent / 100.0};
    case ParamKind::FloatSlider:
      return {DefaultFraction(d.floatSlider.dephault, d.floatSlider.sliderMax)};
    case ParamKind::IntSlider:
      return {DefaultFraction(d.intSlider.dephault, d.intSlider.sliderMax)};
    case ParamKind::Popup:
      // A popup is held as its item number, not as a fraction; ToControlValues casts it straight
      // back.
      return {static_cast<double>(d.popup.dephault)};
    default:
      return {};  // angles at 0 degrees, the checkbox unticked
  }
}

bool SetUnit(double in, double& v) {
  // NaN is refused and leaves v as it was; infinities clamp to 0 or 1.
  if (std::isnan(in)) return false;
  v = in < 0.0 ? 0.0 : in > 1.0 ? 1.0 : in;
  return true;
}

// Accepts an item's name in any letter case or its number, and returns 0 when neither fits. For
// Edge, " mirror " and "2" both give 2, while "5" gives 0.
std::int32_t PopupItem(const ParamDecl& decl, std::string_view text) {
  text = Trim(text);
  const std::vector<std::string>& names = ItemNames(decl.id);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (SameText(text, names[i])) return static_cast<std::int32_t>(i + 1);
  }
  // Three digits at most keep n below 1000, so the sum cannot overflow.
  if (text.empty() || text.size() > 3) return 0;
  std::int32_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= decl.popup.numChoices ? n : 0;
}

const char* PopupItemName(ParamId id, std::int32_t item) {
  const std::vector<std::string>& names = ItemNames(id);
  if (item < 1 || static_cast<std::size_t>(item) > names.size()) return "";
  return names[static_cast<std::size_t>(item - 1)].c_str();
}

ControlValues ToControlValues(const F0rValue (&values)[kF0rParamCount], std::int32_t width,
                              std::int32_t height) {
  ControlValues c;
  for (int i = 0; i < kF0rParamCount; ++i) {
    const ParamDecl& d = DeclOf(kF0rParams[i].id);
    const ControlField& f = *FieldOf(d.id);
    const F0rValue& v = values[i];
    switch (f.unit) {
      case ControlUnit::Point16:
        // Layer pixels in 16.16, as a host holds a point given in percent.
        c.*f.whole = RoundToFixed(v.x * width * kFixedScale);
        c.*f.wholeY = RoundToFixed(v.y * height * kFixedScale);
        break;
      case ControlUnit::DoubleSlider:
        c.*f.real = FloatSlider(d.floatSlider, v.x);
        break;
      case ControlUnit::IntSlider:
        c.*f.whole = IntSlider(d.intSlider, v.x);
        break;
      case ControlUnit::Angle16:
        c.*f.whole = AngleFixed(v.x);
        break;
      case ControlUnit::Checkbox:
        c.*f.whole = v.x >= 0.5 ? 1 : 0;
        break;
      case ControlUnit::Popup:
        c.*f.whole = static_cast<std::int32_t>(v.x);
        break;
    }
  }
  return c;
}

double ReferenceWidth(double given) {
  // Written as a negated comparison so that NaN also yields 0, which FrameFactsFor takes as no
  // reference width.
  if (!(given >= 0.5)) return 0.0;
  const double r = std::nearbyint(given);
  return r > kMaxReferenceWidth ? kMaxReferenceWidth : r;
}

float HostSeconds(double time, double unitsPerSecond) {
  // A rate below 1, or NaN, means time is already in seconds; otherwise 1500 units at 1000 a
  // second give 1.5.
  const double seconds = unitsPerSecond >= 1.0 ? time / unitsPerSecond : time;
  const auto single = static_cast<float>(seconds);
  // The single is tested too, since a finite double can exceed the float range.
  return std::isfinite(seconds) && std::isfinite(single) ? single : 0.0f;
}

FrameRate FrameRateOf(double given) {
  if (!(given >= 1e-3 && given <= kMaxFrameRate)) return {};
  // Continued fraction convergents h/k of `given`, until one is it exactly.
  constexpr double kClock = 2147483647.0;
  double h0 = 0.0, h1 = 1.0, k0 = 1.0, k1 = 0.0, x = given;
  FrameRate best{static_cast<std::int32_t>(std::nearbyint(given)), 1};
  if (best.num < 1) best = {1, static_cast<std::int32_t>(std::nearbyint(1.0 / given))};
  for (int i = 0; i < 64; ++i) {
    const double a = std::floor(x);
    const double h = a * h1 + h0, k = a * k1 + k0;
    if (h > kClock || k > kClock) break;
    best = {static_cast<std::int32_t>(h), static_cast<std::int32_t>(k)};
    if (h / k == given || x == a) break;
    h0 = h1, h1 = h, k0 = k1, k1 = k;
    x = 1.0 / (x - a);
  }
  return best;
}

bool IsClipTime(double time, double unitsPerSecond) {
  const double seconds = unitsPerSecond >= 1.0 ? time / unitsPerSecond : time;
  return seconds > -1073741824.0 && seconds < 1073741824.0;
}

float CountedSeconds(std::uint64_t frame, FrameRate rate) {
  const std::uint64_t clock = 2147483647;
  const std::uint64_t den = static_cast<std::uint64_t>(rate.den);
  const std::uint64_t t = frame > clock / den ? clock : frame * den;
  return FrameTimeSeconds(static_cast<std::int32_t>(t), rate.num);
}

FrameFacts FrameFactsFor(std::int32_t width, std::int32_t height, double referenceWidth) {
  FrameFacts frame;
  frame.outputWidth = width;
  frame.outputHeight = height;
  frame.layerWidth = width;
  frame.layerHeight = height;
  const auto reference = static_cast<std::int32_t>(ReferenceWidth(referenceWidth));
  if (reference > 0 && reference != width) {
    // The full-size layer keeps the frame's shape; its height to the nearest
    // pixel, as the host's downsampled size is its full size over the factor.
    frame.layerWidth = reference;
    frame.layerHeight = static_cast<std::int32_t>(
        std::nearbyint(static_cast<double>(height) * reference / static_cast<double>(width)));
    // A 960 by 540 frame with reference 1920 gets a 1920 by 1080 layer and the ratio 960/1920.
    // Both axes share the width's ratio, even where the layer height was rounded.
    frame.downsampleX = {width, static_cast<std::uint32_t>(reference)};
    frame.downsampleY = frame.downsampleX;
  }
  return frame;
}

}  // namespace qb::frei0r
