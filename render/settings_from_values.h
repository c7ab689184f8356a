// The arithmetic from the effect's control values, in the units a host keeps
// them in, to the per-frame RenderSettings. Free of any host's types, so that
// every front end derives bit-identical settings from the same values.
#pragma once

#include <cstdint>

#include "core/control_values.h"
#include "core/render_settings.h"

namespace qb {

// A downsampling factor num / den of one axis; den 0 counts as a factor of 1.
struct ScaleFactor {
  std::int32_t num = 1;
  std::uint32_t den = 1;
};

// What the settings need to know about the frame besides the controls.
struct FrameFacts {
  std::int32_t outputWidth = 0, outputHeight = 0;  // the rendered frame, pixels
  std::int32_t layerWidth = 0, layerHeight = 0;    // the full-size layer, pixels
  ScaleFactor downsampleX, downsampleY;
  float timeSeconds = 0.0f;
};

// Truncation of a double toward zero to a signed 32-bit integer. NaN and values
// outside [-2^31, 2^31) give INT32_MIN, the same total rule as TruncToInt32.
std::int32_t TruncDoubleToInt32(double v);

// current_time / time_scale in single precision; 0 for a time scale of 0 or
// below (the scale is read as signed).
float FrameTimeSeconds(std::int32_t currentTime, std::int32_t timeScale);

RenderSettings SettingsFromValues(const ControlValues& v, const FrameFacts& frame);

}  // namespace qb
