// The effect's controls as OFX parameters, described from the declarations in
// core/param_decls.h (labels, groups, defaults, hard and slider ranges), and
// their values read back at a time into the effect's control values.
//
// Names are the parameters' identity in saved projects and never change: the
// control's name in lower case, with its group's name before it where two
// controls share one ("flow_strength", "wind_strength"); groups by their own
// names ("melt", ...). Choices store the option's index, 0 for the effect's
// item 1, in the effect's order.
#pragma once

#include <cstdint>

#include "core/control_values.h"
#include "core/param_id.h"
#include "ofx/suites.h"

namespace qb::ofx {

// The plug-in's identifier: with its major version, what saved projects name
// it by. MLT's filter is "openfx." followed by it.
inline constexpr char kPluginIdentifier[] = "com.zinto.QuenvaleBlur";

struct OfxParamName {
  ParamId id;
  const char* name;
  const char* hint;  // the tooltip; labels and hints are not saved in projects
};

// Every declaration but the group ends, in the declared order.
inline constexpr OfxParamName kOfxParamNames[] = {
    {MeltGroup, "melt", "Where and how far the picture melts"},
    {Center, "center", "Centre of the melt"},
    {Amount, "amount", "Length of the melt in pixels of the full-size layer"},
    {Radius, "radius", "Radius of the melted area in pixels of the full-size layer"},
    {Falloff, "falloff", "Softness of the area's edge, percent"},
    {Aspect, "aspect", "Width of the area against its height, percent"},
    {Rotation, "rotation", "Rotation of the area, degrees"},
    {Mode, "mode", "Melt towards the centre instead of away from it"},
    {Preserve, "preserve", "How much of the colour under thin alpha is kept, percent"},
    {Detail, "detail", "Steps along each melt path"},
    {Mix, "mix", "Blend of the melted picture over the original, percent"},
    {Edge, "edge", "What lies beyond the frame's edge"},
    {FlowGroup, "flow", "The noise the melt follows"},
    {Type, "type", "The noise the flow field follows"},
    {FlowStrength, "flow_strength", "Strength of the flow, percent"},
    {Scale, "scale", "Size of the flow's features"},
    {Complexity, "complexity", "Octaves of flow noise"},
    {Evolution, "evolution", "Phase of the flow, degrees"},
    {Speed, "speed", "How fast the flow drifts by itself, per second"},
    {Seed, "seed", "Picks a different flow field"},
    {DispersionGroup, "dispersion", "Jitter along the melt paths"},
    {Scatter, "scatter", "Smooth jitter of the paths, percent"},
    {Diffusion, "diffusion", "Hashed jitter of the paths (needs Scatter)"},
    {Fade, "fade", "How far the colour fades along the paths, percent"},
    {WindGroup, "wind", "A drift of the whole melt"},
    {WindStrength, "wind_strength", "Strength of the drift, percent"},
    {Direction, "direction", "Direction of the drift, degrees"},
};

// The OFX name of a declaration; nullptr for a group end or the input.
const char* OfxNameOf(ParamId id);

// The limits of a point (canonical pixels either way of the origin) and of an
// angle (degrees), as far as 16.16 holds them.
inline constexpr double kPointLimit = 32767.0;
inline constexpr double kAngleLimit = 32767.0;

// Defines every parameter on the descriptor's parameter set; the first
// failing call's status, else kOfxStatOK.
OfxStatus DescribeParams(const Suites& s, OfxParamSetHandle set);

// The controls at `time`, with the point's canonical coordinates apart (its
// fields in `values` are left as they are).
struct ReadValues {
  ControlValues values;
  double centerX = 0.0, centerY = 0.0;
};
OfxStatus ReadParams(const Suites& s, OfxParamSetHandle set, OfxTime time, ReadValues& out);

}  // namespace qb::ofx
