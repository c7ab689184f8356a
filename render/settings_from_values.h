// The arithmetic from the effect's control values, in the units a host keeps
// them in, to the per-frame RenderSettings. Free of any host's types, so that
// every front end derives bit-identical settings from the same values.
#pragma once

#include <cstdint>

#include "core/render_settings.h"

namespace qb {

// The value of every user-facing control, as the effect module's host holds
// it: sliders as doubles (integer sliders, popups and the checkbox as ints),
// angles in degrees and the point in layer pixels, both 16.16 fixed point.
struct ControlValues {
  std::int32_t centerX = 0, centerY = 0;  // 16.16 pixels of the rendered frame
  double amount = 0.0;
  double radius = 0.0;
  double falloff = 0.0;       // percent
  double aspect = 0.0;        // percent
  std::int32_t rotation = 0;  // 16.16 degrees
  std::int32_t mode = 0;      // checkbox: non-zero is ticked
  double preserve = 0.0;      // percent
  std::int32_t detail = 0;
  double mix = 0.0;           // percent
  std::int32_t edge = 0;      // EdgeMode item, 1-based
  std::int32_t type = 0;      // NoiseType item, 1-based
  double flowStrength = 0.0;  // percent
  double scale = 0.0;
  std::int32_t complexity = 0;
  std::int32_t evolution = 0;  // 16.16 degrees
  double speed = 0.0;
  double seed = 0.0;
  double scatter = 0.0;  // percent
  std::int32_t diffusion = 0;
  double fade = 0.0;           // percent
  double windStrength = 0.0;   // percent
  std::int32_t direction = 0;  // 16.16 degrees
};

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
