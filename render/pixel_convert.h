// Stored channel values <-> PixelF, both ways, for the three depths.
#pragma once

#include <cstdint>

#include "core/pixel.h"
#include "numeric/float_ops.h"
#include "sampling/depth_traits.h"

namespace qb {

template <class Pixel>
inline PixelF ToPixelF(const Pixel& p) {
  PixelF x;
  x.r = ScaleToUnit<Pixel>(static_cast<float>(p.red));
  x.g = ScaleToUnit<Pixel>(static_cast<float>(p.green));
  x.b = ScaleToUnit<Pixel>(static_cast<float>(p.blue));
  x.a = ScaleToUnit<Pixel>(static_cast<float>(p.alpha));
  return x;
}

// Integer depths round to nearest and clamp to 0..max, NaN going to 0; the
// float depth stores whatever it is given.
template <class Pixel>
inline auto StoreChannel(float x) {
  using Channel = decltype(Pixel::red);
  if constexpr (DepthTraits<Pixel>::kScaled) {
    constexpr float kMax = DepthTraits<Pixel>::kMax;
    float t = x * kMax + 0.5f;
    if (!(t > 0.0f)) t = 0.0f;
    if (!(t < kMax)) t = kMax;
    return static_cast<Channel>(TruncToInt32(t));
  } else {
    return x;
  }
}

template <class Pixel>
inline Pixel FromPixelF(const PixelF& x) {
  Pixel p;
  p.alpha = StoreChannel<Pixel>(x.a);
  p.red = StoreChannel<Pixel>(x.r);
  p.green = StoreChannel<Pixel>(x.g);
  p.blue = StoreChannel<Pixel>(x.b);
  return p;
}

}  // namespace qb
