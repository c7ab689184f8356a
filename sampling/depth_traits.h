// What differs between the three pixel depths: the channel type and the scale
// that carries a stored channel value into PixelF. Everything else (sampler,
// row loop, kernel) is one template body for all three.
#pragma once

#include "core/pixel.h"

namespace qb {

template <class Pixel>
struct DepthTraits;

template <>
struct DepthTraits<Pixel8> {
  static constexpr bool kScaled = true;
  static constexpr float kScale = 0x1.010102p-8f;  // 0.003921569, the single nearest 1/255
  static constexpr float kMax = 255.0f;            // largest stored value
};

template <>
struct DepthTraits<Pixel16> {
  static constexpr bool kScaled = true;
  static constexpr float kScale = 0x1p-15f;  // the largest 16-bit channel value is 32768
  static constexpr float kMax = 32768.0f;
};

template <>
struct DepthTraits<PixelFloat> {
  static constexpr bool kScaled = false;  // stored as carried: no scale, no clamp
};

// Applies the depth's scale; the float depth passes values through untouched
// (not even multiplied by 1, which would quiet signalling NaNs).
template <class Pixel>
inline float ScaleToUnit(float stored) {
  if constexpr (DepthTraits<Pixel>::kScaled) {
    return stored * DepthTraits<Pixel>::kScale;
  } else {
    return stored;
  }
}

}  // namespace qb
