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

// FromPixelF(ToPixelF(p)) without the floats, for pixels that pass through:
// every value of a scaled channel up to its maximum comes back as it was and
// any above comes back as the maximum; float channels come back as they are.
template <class Pixel>
inline Pixel KeepPixel(const Pixel& p) {
  if constexpr (DepthTraits<Pixel>::kScaled) {
    using Channel = decltype(Pixel::red);
    constexpr auto kMax = static_cast<Channel>(DepthTraits<Pixel>::kMax);
    Pixel q;
    q.alpha = p.alpha < kMax ? p.alpha : kMax;
    q.red = p.red < kMax ? p.red : kMax;
    q.green = p.green < kMax ? p.green : kMax;
    q.blue = p.blue < kMax ? p.blue : kMax;
    return q;
  } else {
    return p;
  }
}

}  // namespace qb
