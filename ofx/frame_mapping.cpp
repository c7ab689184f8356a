#include "ofx/frame_mapping.h"

#include <cmath>

#include "core/control_fields.h"

namespace qb::ofx {

bool ExactRatio(double v, std::int64_t limit, std::int64_t& num, std::int64_t& den) {
  if (!(v > 0.0) || !std::isfinite(v)) return false;
  // The continued fraction's convergents, smallest first: the first that is
  // v exactly is the fraction v was formed from.
  std::int64_t h0 = 0, h1 = 1, k0 = 1, k1 = 0;
  double x = v;
  for (int i = 0; i < 64; ++i) {
    const double a = std::floor(x);
    if (!(a <= static_cast<double>(limit))) return false;
    const auto ai = static_cast<std::int64_t>(a);
    const std::int64_t h2 = ai * h1 + h0, k2 = ai * k1 + k0;
    if (h2 > limit || k2 > limit) return false;
    h0 = h1;
    h1 = h2;
    k0 = k1;
    k1 = k2;
    if (static_cast<double>(h1) / static_cast<double>(k1) == v) {
      num = h1;
      den = k1;
      return true;
    }
    const double f = x - a;
    if (!(f > 0.0)) return false;
    x = 1.0 / f;
  }
  return false;
}

ScaleFactor DownsampleOf(double renderScale) {
  if (!(renderScale > 0.0) || !std::isfinite(renderScale)) return {};
  std::int64_t num = 0, den = 0;
  if (ExactRatio(renderScale, 65536, num, den)) {
    return {static_cast<std::int32_t>(num), static_cast<std::uint32_t>(den)};
  }
  const double steps = std::nearbyint(renderScale * 65536.0);
  if (!(steps >= 1.0 && steps <= 2147483647.0)) return {};
  return {static_cast<std::int32_t>(steps), 65536u};
}

float SecondsOf(double time, double rate) {
  if (!(rate > 0.0) || !std::isfinite(rate)) rate = kDefaultFrameRate;
  std::int64_t num = 0, den = 0;
  if (std::isfinite(time) && time == std::trunc(time) && ExactRatio(rate, 2147483647, num, den)) {
    const double ticks = time * static_cast<double>(den);
    if (ticks >= -2147483647.0 && ticks <= 2147483647.0) {
      return FrameTimeSeconds(static_cast<std::int32_t>(ticks), static_cast<std::int32_t>(num));
    }
  }
  const auto seconds = static_cast<float>(time / rate);
  return std::isfinite(seconds) ? seconds : 0.0f;
}

namespace {

// layer_pixels * num / den, as the effect's hosts scale a point.
double Scaled(double v, const ScaleFactor& s) {
  if (s.den == 0) return v;
  return v * static_cast<double>(s.num) / static_cast<double>(s.den);
}

}  // namespace

std::int32_t PointXFixed(double x, double par, const ScaleFactor& scale, std::int32_t origin) {
  if (!(par > 0.0) || !std::isfinite(par)) par = 1.0;
  return RoundToFixed((Scaled(x / par, scale) - origin) * kFixedScale);
}

std::int32_t PointYFixed(double y, const ScaleFactor& scale, std::int32_t top) {
  return RoundToFixed((top - Scaled(y, scale)) * kFixedScale);
}

std::int32_t LayerSide(double canonicalExtent, double par) {
  if (!(par > 0.0) || !std::isfinite(par)) par = 1.0;
  const double side = std::nearbyint(canonicalExtent / par);
  if (!(side >= 1.0)) return 1;
  return side >= 2147483647.0 ? 2147483647 : static_cast<std::int32_t>(side);
}

std::int32_t LayerSideOf(double canonicalExtent, double par, std::int32_t imagePixels,
                         double scale) {
  if (!(par > 0.0) || !std::isfinite(par)) par = 1.0;
  if (!(scale > 0.0) || !std::isfinite(scale)) scale = 1.0;
  const double atScale = canonicalExtent / par * scale;
  if (atScale >= imagePixels - 1.0 && atScale <= imagePixels + 1.0) {
    return LayerSide(canonicalExtent, par);
  }
  return LayerSide(imagePixels / scale, 1.0);
}

}  // namespace qb::ofx
