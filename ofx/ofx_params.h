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
};

// Every declaration but the group ends, in the declared order.
inline constexpr OfxParamName kOfxParamNames[] = {
    {MeltGroup, "melt"},
    {Center, "center"},
    {Amount, "amount"},
    {Radius, "radius"},
    {Falloff, "falloff"},
    {Aspect, "aspect"},
    {Rotation, "rotation"},
    {Mode, "mode"},
    {Preserve, "preserve"},
    {Detail, "detail"},
    {Mix, "mix"},
    {Edge, "edge"},
    {FlowGroup, "flow"},
    {Type, "type"},
    {FlowStrength, "flow_strength"},
    {Scale, "scale"},
    {Complexity, "complexity"},
    {Evolution, "evolution"},
    {Speed, "speed"},
    {Seed, "seed"},
    {DispersionGroup, "dispersion"},
    {Scatter, "scatter"},
    {Diffusion, "diffusion"},
    {Fade, "fade"},
    {WindGroup, "wind"},
    {WindStrength, "wind_strength"},
    {Direction, "direction"},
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
