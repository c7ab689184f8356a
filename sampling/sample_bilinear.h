// Bilinear reads of a world at a normalised position, with four ways of
// treating taps that fall outside it. Pixel centres sit at +0.5: u = (j + 0.5)/W
// lands exactly on column j.
#pragma once

#include <cstdint>

#include "core/exact_constants.h"
#include "core/param_id.h"
#include "core/pixel.h"
#include "numeric/float_ops.h"
#include "sampling/depth_traits.h"

namespace qb {
namespace sampling_detail {

// Maps a tap index t (any value, held in 64 bits so that t + 1 never
// overflows) into 0..n-1 for n >= 1. Returns false when the tap is absent
// (Transparent). Indices inside the world are never passed here.
inline bool MapTap(std::int64_t t, std::int32_t n, std::int32_t edgeMode, std::int32_t* out) {
  switch (edgeMode) {
    case Mirror: {
      // The edge pixel repeats once: -1 -> 0, n -> n - 1.
      const std::int64_t m2 = 2 * static_cast<std::int64_t>(n);
      std::int64_t r = t % m2;
      if (r < 0) r += m2;
      if (r >= n) r = m2 - 1 - r;
      *out = static_cast<std::int32_t>(r);
      return true;
    }
    case Wrap: {
      std::int64_t r = t % n;
      if (r < 0) r += n;
      *out = static_cast<std::int32_t>(r);
      return true;
    }
    case Transparent:
      return false;
    default: {  // Clamp, and every value that is not an edge mode
      std::int64_t r = t < n - 1 ? t : n - 1;
      if (r < 0) r = 0;
      *out = static_cast<std::int32_t>(r);
      return true;
    }
  }
}

// The index to read for tap t, and whether the tap is present at all.
inline bool ResolveTap(std::int64_t t, std::int32_t n, std::int32_t edgeMode, std::int32_t* out) {
  if (t >= 0 && t < n) {
    *out = static_cast<std::int32_t>(t);
    return true;
  }
  return MapTap(t, n, edgeMode, out);
}

}  // namespace sampling_detail

// Returns r, g, b, a in PixelF scale. A world with no pixels is never read and
// gives transparent black. Any u, v (NaN and infinities included) reads only
// inside the world; the result for non-finite or enormous positions is
// unspecified but harmless.
template <class Pixel>
PixelF SampleBilinear(const ImageView& world, float u, float v, std::int32_t edgeMode) {
  const std::int32_t w = world.width;
  const std::int32_t h = world.height;
  if (w <= 0 || h <= 0) return PixelF{};

  const float x = static_cast<float>(w) * u - 0.5f;
  const float y = static_cast<float>(h) * v - 0.5f;
  const float xf = FloorF(x);
  const float yf = FloorF(y);
  const std::int32_t x0 = TruncToInt32(xf);
  const std::int32_t y0 = TruncToInt32(yf);
  // Equal to x - x0 wherever x0 is exact; for coordinates beyond the 32-bit
  // range it keeps the weights in [0, 1] instead of growing without bound.
  const float fx = x - xf;
  const float fy = y - yf;

  std::int32_t cx0 = 0, cx1 = 0, ry0 = 0, ry1 = 0;
  const bool hasX0 = sampling_detail::ResolveTap(x0, w, edgeMode, &cx0);
  const bool hasX1 =
      sampling_detail::ResolveTap(static_cast<std::int64_t>(x0) + 1, w, edgeMode, &cx1);
  const bool hasY0 = sampling_detail::ResolveTap(y0, h, edgeMode, &ry0);
  const bool hasY1 =
      sampling_detail::ResolveTap(static_cast<std::int64_t>(y0) + 1, h, edgeMode, &ry1);

  const float gx = 1.0f - fx;
  const float gy = 1.0f - fy;
  const float w00 = gx * gy;
  const float w10 = fx * gy;
  const float w01 = gx * fy;
  const float w11 = fx * fy;

  if (hasX0 && hasX1 && hasY0 && hasY1) {
    const Pixel& p00 = RowPointer<Pixel>(world, ry0)[cx0];
    const Pixel& p10 = RowPointer<Pixel>(world, ry0)[cx1];
    const Pixel& p01 = RowPointer<Pixel>(world, ry1)[cx0];
    const Pixel& p11 = RowPointer<Pixel>(world, ry1)[cx1];
    auto blend = [&](auto channel) {
      const float s =
          (w00 * static_cast<float>(p00.*channel) + w10 * static_cast<float>(p10.*channel)) +
          (w01 * static_cast<float>(p01.*channel) + w11 * static_cast<float>(p11.*channel));
      return ScaleToUnit<Pixel>(s);
    };
    PixelF out;
    out.r = blend(&Pixel::red);
    out.g = blend(&Pixel::green);
    out.b = blend(&Pixel::blue);
    out.a = blend(&Pixel::alpha);
    return out;
  }

  // Covered path (only Transparent gets here): the mean colour of the present
  // taps, with alpha scaled by the fraction of the footprint inside the world.
  float q = 0.0f, sr = 0.0f, sg = 0.0f, sb = 0.0f, sa = 0.0f;
  auto add = [&](bool present, std::int32_t col, std::int32_t row, float weight) {
    if (!present) return;
    const Pixel& p = RowPointer<Pixel>(world, row)[col];
    q = q + weight;
    sr = sr + weight * static_cast<float>(p.red);
    sg = sg + weight * static_cast<float>(p.green);
    sb = sb + weight * static_cast<float>(p.blue);
    sa = sa + weight * static_cast<float>(p.alpha);
  };
  add(hasX0 && hasY0, cx0, ry0, w00);
  add(hasX1 && hasY0, cx1, ry0, w10);
  add(hasX0 && hasY1, cx0, ry1, w01);
  add(hasX1 && hasY1, cx1, ry1, w11);

  const float k = q > kOneMillionth ? 1.0f / q : 0.0f;
  PixelF out;
  out.r = ScaleToUnit<Pixel>(k * sr);
  out.g = ScaleToUnit<Pixel>(k * sg);
  out.b = ScaleToUnit<Pixel>(k * sb);
  out.a = ScaleToUnit<Pixel>(k * sa) * q;
  return out;
}

}  // namespace qb
