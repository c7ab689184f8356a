// The effect's controls as frei0r parameters: one table, in the effect's
// declared order, and the mapping between frei0r's values and the values the
// effect module's host would hold for the same look.
//
// frei0r carries doubles, bools and positions in [0, 1] and strings:
//   float and integer sliders  f * slider_max, no lower than slider_min (integer
//                              sliders rounded to the nearest step)
//   angles                     one turn over [0, 1]: degrees = f * 360
//   checkbox                   bool, ticked from 0.5 up
//   point                      position, fractions of the layer's width and height
//   popup                      string, the item's name (any case) or its number
// Defaults are the effect's own: the default fraction of a slider maps back
// onto the declared default exactly.
#pragma once

#include <cstdint>
#include <iterator>
#include <string_view>

#include "core/param_decls.h"
#include "render/settings_from_values.h"

namespace qb::frei0r {

// frei0r's parameter types (the F0R_PARAM_* values of the standard's header).
enum class F0rType : int { Bool = 0, Double = 1, Position = 3, String = 4 };

struct F0rParam {
  ParamId id;
  const char* name;  // the declared name; Group/Name where two controls share it
  const char* explanation;
};

inline constexpr F0rParam kF0rParams[] = {
    {Center, "Center", "Centre of the melt, as fractions of the frame's width and height"},
    {Amount, "Amount", "Length of the melt in pixels (slider 0 to 1000)"},
    {Radius, "Radius", "Radius of the melted area in pixels (slider 0 to 2000)"},
    {Falloff, "Falloff", "Softness of the area's edge, 0 to 100 %"},
    {Aspect, "Aspect", "Width of the area against its height, 10 to 400 %"},
    {Rotation, "Rotation", "Rotation of the area, one turn over 0 to 1"},
    {Mode, "Mode", "Inward: melt towards the centre instead of away from it"},
    {Preserve, "Preserve", "How much of the colour under thin alpha is kept, 0 to 100 %"},
    {Detail, "Detail", "Steps along each melt path, 16 to 256"},
    {Mix, "Mix", "Blend of the melted frame over the original, 0 to 100 %"},
    {Edge, "Edge", "Beyond the frame's edge: Clamp, Mirror, Wrap or Transparent"},
    {Type, "Type", "Flow noise: Curl, Simplex, Turbulent, Cellular or Ridged"},
    {FlowStrength, "Flow/Strength", "Strength of the flow, 0 to 200 %"},
    {Scale, "Scale", "Size of the flow's features (slider 0.1 to 100)"},
    {Complexity, "Complexity", "Octaves of flow noise, 1 to 8"},
    {Evolution, "Evolution", "Phase of the flow, one turn over 0 to 1"},
    {Speed, "Speed", "Animation of the flow per second of clip time (slider 0 to 200)"},
    {Seed, "Seed", "Random seed of the flow, 0 to 10000"},
    {Scatter, "Scatter", "Scatter of the melt paths, 0 to 100 %"},
    {Diffusion, "Diffusion", "Samples spread along each path, 1 to 256"},
    {Fade, "Fade", "Fading of colour along the paths, 0 to 100 %"},
    {WindStrength, "Wind/Strength", "Strength of the wind, 0 to 1000 %"},
    {Direction, "Direction", "Direction of the wind, one turn over 0 to 1"},
};

inline constexpr int kF0rParamCount = static_cast<int>(std::size(kF0rParams));

// Every user-facing control, and nothing else, in the declared order.
constexpr bool ListsEveryControlInOrder() {
  int next = 0;
  for (const ParamDecl& decl : kParamDecls) {
    if (decl.kind == ParamKind::GroupStart || decl.kind == ParamKind::GroupEnd) continue;
    if (next >= kF0rParamCount || kF0rParams[next].id != decl.id) return false;
    ++next;
  }
  return next == kF0rParamCount;
}
static_assert(ListsEveryControlInOrder());

// Parameters after the controls. Positions 0 .. kF0rParamCount - 1 stay the
// controls' (ffmpeg sets values by position, saved projects by name).
//   Reference width    the frame width pixel-sized controls are meant for, in
//                      pixels (not a fraction); below 1: the frame's own width.
//                      A frame of another width is rendered as the host's
//                      downsampled render of that width: Amount and Radius
//                      scale by frame width / reference width.
//   Picture width      pixels; below 1 or from the frame's width up: the whole
//                      frame. Otherwise the picture is the leftmost columns of
//                      each row and is rendered as a frame of that width; the
//                      columns right of it pass through. With a host's
//                      padding filter it renders a width the host cannot pass.
//   Center horizontal,
//   Center vertical    Center's two fractions as doubles, for hosts that set
//                      no positions (MLT); they set and read the same value.
//   Time units         how many of the host's time units make a second; below
//                      1: the host passes seconds. ffmpeg passes milliseconds.
//   Frame rate         frames a second, for a host whose time is one no clip
//                      can have (ffmpeg hands frames without a timestamp the
//                      time of its "no value"): the plug-in then counts its
//                      own frames at this rate. Below 1/1000: 30, the
//                      renderer's default.
inline constexpr int kReferenceWidthIndex = kF0rParamCount;
inline constexpr int kPictureWidthIndex = kF0rParamCount + 1;
inline constexpr int kCenterXIndex = kF0rParamCount + 2;
inline constexpr int kCenterYIndex = kF0rParamCount + 3;
inline constexpr int kTimeUnitsIndex = kF0rParamCount + 4;
inline constexpr int kFrameRateIndex = kF0rParamCount + 5;
inline constexpr int kF0rAllParamCount = kF0rParamCount + 6;

struct F0rExtraParam {
  const char* name;
  const char* explanation;
};
inline constexpr F0rExtraParam kF0rExtraParams[] = {
    {"Reference width",
     "Frame width in pixels that Amount and Radius are meant for; 0: the frame's own. "
     "Previews at other sizes then scale the melt with the frame"},
    {"Picture width",
     "Pixels of each row that hold the picture (0: all); the columns right of them, a "
     "host's padding, pass through"},
    {"Center horizontal",
     "Centre of the melt, fraction of the frame's width (the same value as Center)"},
    {"Center vertical",
     "Centre of the melt, fraction of the frame's height (the same value as Center)"},
    {"Time units",
     "Host time units in a second: 1000 where the host passes milliseconds (ffmpeg); 0: "
     "seconds"},
    {"Frame rate",
     "Frames a second, not a fraction, used where the host's time is not a clip's (ffmpeg's "
     "frames without a time): the frames are then counted; 0: 30"},
};
static_assert(kF0rParamCount + static_cast<int>(std::size(kF0rExtraParams)) == kF0rAllParamCount);

// The largest number of time units in a second taken.
inline constexpr double kMaxTimeUnits = 1e9;

// The largest reference width taken, as 16.16 pixel coordinates hold it.
inline constexpr double kMaxReferenceWidth = 32767.0;

// A width in pixels as given to the one used: rounded to whole pixels,
// below 1 (and NaN) 0, at most kMaxReferenceWidth.
double ReferenceWidth(double given);

F0rType TypeOf(const F0rParam& p);

// One parameter's value in frei0r's terms: `x` for doubles and bools, `x` and
// `y` for positions, the 1-based item number in `x` for popups.
struct F0rValue {
  double x = 0.0, y = 0.0;
};

// The effect's default for each parameter, in frei0r's terms.
F0rValue DefaultValue(const F0rParam& p);

// Clamps into [0, 1]; NaN is refused (false) and leaves `v` as it was.
bool SetUnit(double in, double& v);

// The item number of a popup from its name (any case) or its number as text;
// 0 when the text names no item.
std::int32_t PopupItem(const ParamDecl& decl, std::string_view text);
// The name of item `item` (1-based), NUL-terminated and never freed.
const char* PopupItemName(ParamId id, std::int32_t item);

// The values of all controls for a frame of `width` x `height` pixels.
ControlValues ToControlValues(const F0rValue (&values)[kF0rParamCount], std::int32_t width,
                              std::int32_t height);

// The host's frame time in seconds, single precision, for a host that counts
// `unitsPerSecond` units a second (below 1: seconds); not finite: 0.
float HostSeconds(double time, double unitsPerSecond);

// A frame rate of num / den frames a second, in lowest terms.
struct FrameRate {
  std::int32_t num = 30;
  std::int32_t den = 1;
};

// The rate a Frame rate parameter names: the fraction of the smallest
// denominator whose double it is (so 30000/1001 printed as a double comes
// back as 30000/1001), else the nearest one the host's clock holds; 30/1 for
// NaN, anything below 1/1000 or above kMaxFrameRate.
FrameRate FrameRateOf(double given);
inline constexpr double kMaxFrameRate = 1e6;

// Whether `time` in the host's units (`unitsPerSecond`, below 1: seconds) is
// one a clip can have: finite and within 2^30 seconds (34 years) of 0.
// ffmpeg's "no time" scaled by a time base is far beyond it.
bool IsClipTime(double time, double unitsPerSecond);

// The time of counted frame `frame` at `rate`, as the renderer hands frame N
// at that rate: frame * den over num; saturated at the 32-bit clock.
float CountedSeconds(std::uint64_t frame, FrameRate rate);

// The frame facts of a `width` x `height` frame rendered for `referenceWidth`
// (0: its own width): a frame of another width is the host's render of a
// layer of the reference width downsampled by width / referenceWidth.
FrameFacts FrameFactsFor(std::int32_t width, std::int32_t height, double referenceWidth);

}  // namespace qb::frei0r
