// The per-frame record of derived values, built once per render call and read
// (never written) by every worker thread.
#pragma once

#include <cstdint>

namespace qb {

struct RenderSettings {
  float centerX = 0.0f;        // normalised to the output width
  float centerY = 0.0f;        // normalised to the output height
  float amount = 0.0f;         // pixels of the frame being rendered
  float radius = 0.0f;         // pixels of the frame being rendered
  float falloff = 0.0f;        // fraction
  float aspect = 0.0f;         // fraction, at least 0.1
  float rotation = 0.0f;       // radians
  bool inward = false;         //
  float unpremultiply = 0.0f;  // 1 - Preserve
  std::int32_t maxSteps = 0;   // 16..256
  float mix = 0.0f;            // fraction
  std::int32_t edgeMode = 0;   // EdgeMode, not clamped
  std::int32_t noiseType = 0;  // NoiseType, not clamped
  float flowStrength = 0.0f;   // fraction
  float flowScale = 0.0f;      // Scale * 0.1
  std::int32_t octaves = 0;    // 1..8
  float evolution = 0.0f;      // radians
  float speed = 0.0f;          //
  std::int32_t seed = 0;       //
  float timeSeconds = 0.0f;    //
  float scatter = 0.0f;        // fraction
  std::int32_t diffusion = 0;  // 1..256
  float fade = 0.0f;           // fraction
  float windStrength = 0.0f;   // fraction
  float windAngle = 0.0f;      // radians, minus pi/2
  std::int32_t width = 0;      // output world, pixels
  std::int32_t height = 0;     // output world, pixels
  float referenceSize = 0.0f;  // larger of the layer's width and height
};

}  // namespace qb
