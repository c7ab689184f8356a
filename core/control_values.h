// The value of every user-facing control, in the units the effect module's
// host keeps them in. Plain data, shared by every front end and the render.
#pragma once

#include <cstdint>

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

}  // namespace qb
