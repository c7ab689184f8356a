// The host's frame geometry and time in the effect's terms: render scale to a
// downsample factor, a canonical point to 16.16 pixels of the rendered frame,
// host time to seconds. Free of the interface's types, so that it is tested
// on its own.
#pragma once

#include <cstdint>

#include "render/settings_from_values.h"

namespace qb::ofx {

// The rate `quenvale render` renders at when none is given.
inline constexpr double kDefaultFrameRate = 30.0;

// num / den in lowest terms with both at most `limit`, whose quotient in
// double is exactly `v`; false when no such pair is found (v not positive or
// not finite, or no fraction that small).
bool ExactRatio(double v, std::int64_t limit, std::int64_t& num, std::int64_t& den);

// A render scale as the effect's downsample factor: 0.5 is 1/2, as
// `quenvale render --downsample 2` gives; 1 for a scale not above 0 or not
// finite. A scale that is no small fraction goes in 1/65536 steps.
ScaleFactor DownsampleOf(double renderScale);

// Seconds of host time `time` (frames) at `rate` frames a second, as
// `quenvale render --frames N --fps R` forms them for frame N: the rate as the
// exact fraction num/den it came from, then (N * den) / num in single
// precision. A rate not above 0 or not finite counts as kDefaultFrameRate; a
// time that is no whole frame, or past the 32-bit clock, is time / rate.
float SecondsOf(double time, double rate);

// One axis of a point in canonical coordinates (y up) as 16.16 pixels of the
// rendered frame (y down): x / par scaled by the render scale, less the
// frame's first pixel column; the frame's top edge (one past its top row, in
// pixels) less y scaled. Pixels are scaled as the effect's hosts scale a point.
std::int32_t PointXFixed(double x, double par, const ScaleFactor& scale, std::int32_t origin);
std::int32_t PointYFixed(double y, const ScaleFactor& scale, std::int32_t top);

// The full-size layer's side in pixels from a canonical extent (width over the
// pixel aspect ratio), to the nearest pixel; at least 1.
std::int32_t LayerSide(double canonicalExtent, double par);

// The same from the source clip's extent, checked against the source image,
// which (no tiles, one resolution) is the whole extent at the render scale:
// an extent that does not cover the image's `imagePixels` at `scale` within a
// pixel is taken for pixels (MLT gives the scaled image's pixel rectangle),
// and the side is then the image's over the scale.
std::int32_t LayerSideOf(double canonicalExtent, double par, std::int32_t imagePixels,
                         double scale);

}  // namespace qb::ofx
