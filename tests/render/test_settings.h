// Hand-built RenderSettings for tests of the row loop and the kernel.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/param_id.h"
#include "core/render_settings.h"

namespace qb::test {

// A busy but cheap look: roughened rim, flow, fade and unpremultiplied
// averaging, with few steps and octaves so that small frames stay quick.
inline RenderSettings BusySettings(std::int32_t width, std::int32_t height) {
  RenderSettings s;
  s.centerX = 0.45f;
  s.centerY = 0.55f;
  s.amount = 9.0f;
  s.radius = 7.0f;
  s.falloff = 0.4f;
  s.aspect = 1.3f;
  s.rotation = 0.35f;
  s.inward = false;
  s.unpremultiply = 0.6f;
  s.maxSteps = 16;
  s.mix = 0.9f;
  s.edgeMode = Mirror;
  s.noiseType = Curl;
  s.flowStrength = 0.5f;
  s.flowScale = 1.5f;
  s.octaves = 2;
  s.evolution = 0.2f;
  s.speed = 10.0f;
  s.seed = 3;
  s.timeSeconds = 0.5f;
  s.scatter = 0.3f;
  s.diffusion = 40;
  s.fade = 0.6f;
  s.windStrength = 0.2f;
  s.windAngle = 1.0f;
  s.width = width;
  s.height = height;
  s.referenceSize = static_cast<float>(std::max(width, height));
  return s;
}

}  // namespace qb::test
