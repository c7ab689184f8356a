// The per-pixel melt: mask, march along the flow, weighted resolve.
//
// This scalar body is the reference for any faster path: every operation is a
// single-precision IEEE operation in exactly the grouping written here (the
// build forbids contraction into fused multiply-adds), and every constant is
// the exact single the effect has always used, spelled in hex where it is not
// the single nearest its decimal name.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/pixel.h"
#include "core/render_settings.h"
#include "noise/flow_field.h"
#include "noise/flow_noise.h"
#include "noise/lattice_hash.h"
#include "noise/value_noise.h"
#include "numeric/float_ops.h"
#include "numeric/portable_math.h"
#include "sampling/sample_bilinear.h"

namespace qb {
namespace melt_detail {

constexpr float kAmountMin = 0x1.47ae14p-7f;   // 0.01
constexpr float kThreshold = 0x1.0624dep-10f;  // 0.001: mix, flowStrength, mask, unpremultiply
constexpr float kTenth = 0x1.99999ap-4f;       // 0.1: aspect floor, seed in z, exponent offset
// Time factor 0.02499999851: one ulp below the single nearest 0.025.
constexpr float kTimeRate = 0x1.999998p-6f;
constexpr float kRoughness = 0x1.666666p-2f;     // 0.35
constexpr float kFalloffSlope = 0x1.f33334p+1f;  // 3.9
constexpr float kAlphaMin = 0x1.99999ap-5f;      // 0.05
constexpr float kScatterMin = 0x1.5798eep-27f;   // 1e-8
constexpr float kSeedTz = 0x1.7ae148p-2f;        // 0.37
constexpr float kStepTz = 0x1.5c28f6p-3f;        // 0.17
constexpr float kOffsetX = 0x1.fb3334p+4f;       // 31.7
constexpr float kOffsetY = 0x1.7a6666p+5f;       // 47.3
constexpr float kOffsetT = 0x1.a33334p+3f;       // 13.1
// Seed factor 30.71000099 of the base jitter: one ulp above the single nearest 30.71.
constexpr float kJitterSeed = 0x1.eb5c2ap+4f;
constexpr float kStepX = 0x1.fc6666p+6f;         // 127.1
constexpr float kStepY = 0x1.37b334p+8f;         // 311.7
constexpr float kJitterScale = 0x1.388138p-3f;   // 10000/65535
constexpr float kDiffusionUnit = 0x1.0001p-24f;  // 1/(256 * 65535)
constexpr float kHalfRange = 0x1p-9f;            // 1/512
constexpr float kTiny = 0x1.0c6f7ap-20f;         // 1e-6
constexpr float kFlowScale = 0x1.47ae14p-7f;     // 0.01, flowStrength factor of the flow term

// The 16-bit hash of three lattice coordinates, as an integer 0..65535.
inline std::uint32_t Hash16(std::int32_t kx, std::int32_t ky, std::int32_t kz) {
  return HashFinalize(LatticeHash(kx, ky, kz)) & 0xFFFFu;
}

// Time coordinate of the rim roughening noise.
inline float RougheningTime(const RenderSettings& s) {
  return (((s.timeSeconds * s.speed) * kTimeRate) + (s.evolution * 10.0f)) +
         (static_cast<float>(s.seed) * kTenth);
}

// Third coordinate of the pixel's base jitter hash.
inline std::int32_t JitterSlice(std::int32_t seed) {
  return TruncToInt32(kJitterSeed * static_cast<float>(seed));
}

}  // namespace melt_detail

// The kernel's values that depend on the frame only, formed once per frame by
// the row loop rather than again for every pixel and step.
struct MeltFrame {
  float sinRotation = 0.0f;  // of -rotation: into the ellipse's own frame
  float cosRotation = 1.0f;
  float sinWind = 0.0f;
  float cosWind = 1.0f;
  FlowDrift drift{};
};

inline MeltFrame PrepareMeltFrame(const RenderSettings& s) {
  MeltFrame f;
  f.sinRotation = SinF(-s.rotation);
  f.cosRotation = CosF(-s.rotation);
  f.sinWind = SinF(s.windAngle);
  f.cosWind = CosF(s.windAngle);
  f.drift = MakeFlowDrift(s);
  return f;
}

// One output pixel. (u, v) is the pixel centre, normalised to the output; `in`
// is the pixel's own input value. Pure and re-entrant; reads `input` only
// through SampleBilinear, so any settings (NaN, infinities) stay in bounds, and
// the march is bounded by maxSteps.
template <class Pixel>
PixelF MeltPixel(float u, float v, const RenderSettings& s, const MeltFrame& frame,
                 const ImageView& input, PixelF in) {
  using namespace melt_detail;

  // Early exits: the pixel passes through bit for bit.
  if (s.amount < kAmountMin || s.mix < kThreshold) return in;

  // Frame values.
  const float W = static_cast<float>(s.width);
  const float H = static_cast<float>(s.height);
  const float M = static_cast<float>(std::max(s.width, s.height));
  const float rho = s.height > 0 ? 1.0f / (W / H) : 1.0f;

  // Elliptical distance, in the ellipse's own frame.
  const float dx = (u - s.centerX) * W;
  const float dy = (v - s.centerY) * H;
  const float sinT = frame.sinRotation;
  const float cosT = frame.cosRotation;
  const float rx = (cosT * dx) - (sinT * dy);
  const float ry = (cosT * dy) + (sinT * dx);
  const float q = rx / std::max(s.aspect, kTenth);
  const float d = std::sqrt((ry * ry) + (q * q));
  const float dn = d / std::max(s.radius, 1.0f);

  // Rim roughening: noise blended between two integer time slices.
  float dr = dn;
  if (s.flowStrength > kThreshold) {
    const float z = RougheningTime(s);
    const float z0 = FloorF(z);
    const float f = z - z0;
    const float freq = s.flowScale * 20.0f;
    const float X = freq * u;
    const float Y = freq * v;
    const float n0 = FlowNoise(X, Y, z0, s.octaves, s.noiseType);
    const float n1 = FlowNoise(X, Y, z0 + 1.0f, s.octaves, s.noiseType);
    const float f3 = (f * f) * f;
    // Twice the quintic fade, in this order (not 2 * QuinticFade(f)).
    const float G = ((((f3 * f) * 12.0f) - (f3 * 30.0f)) * f) + (f3 * 20.0f);
    const float sn = ((((n1 - n0) * G) + n0) + n0) - 1.0f;
    dr = std::max(((sn * s.flowStrength) * kRoughness) + dn, 0.0f);
  }

  // Mask: smoothstep of the distance, raised to the falloff power.
  const float t = std::max(std::min(1.0f - dr, 1.0f), 0.0f);
  const float S = (3.0f - (t + t)) * (t * t);
  const float e = (s.falloff * kFalloffSlope) + kTenth;
  const float m = PowF(S, e);
  if (m < kThreshold) return in;

  // March set-up; nothing here changes along the path.
  const float A = s.amount * m;
  std::int32_t N = TruncToInt32(static_cast<float>(s.maxSteps) * m);
  if (N > s.maxSteps) N = s.maxSteps;  // only a mask above 1 could ask for more
  if (N < 1) N = 1;
  const float L = A / (static_cast<float>(N) * M);
  const float lambda = 1.0f / M;
  const float E = std::max(static_cast<float>(N - 1), 1.0f);
  const float sinW = frame.sinWind;
  const float cosW = frame.cosWind;
  const float windX = (cosW * s.windStrength) * L;
  const float windY = (sinW * s.windStrength) * L;
  const float K = (L * s.scatter) * 8.0f;

  // The pixel's own radial direction, scaled by 1/M, from the elliptical distance.
  float pdx = 0.0f, pdy = 0.0f;
  if (d > 0.5f) {
    const float gamma = 1.0f / (M * d);
    pdx = dx * gamma;
    pdy = dy * gamma;
  }
  const float sigma = s.inward ? -1.0f : 1.0f;
  const float J0 = static_cast<float>(Hash16(TruncToInt32(7919.0f * u), TruncToInt32(6271.0f * v),
                                             JitterSlice(s.seed))) *
                   kJitterScale;
  const float F = ((lambda * s.referenceSize) * A) * (s.flowStrength * kFlowScale);
  const float beta = (static_cast<float>(s.diffusion) * kDiffusionUnit) * K;
  const float mu = (static_cast<float>(s.diffusion) * kHalfRange) * K;

  float x = u, y = v, w = 1.0f;
  float sumW = 0.0f, sumA = 0.0f, sumR = 0.0f, sumG = 0.0f, sumB = 0.0f;

  for (std::int32_t k = 0; k < N; ++k) {
    const float kf = static_cast<float>(k);

    PixelF p = SampleBilinear<Pixel>(input, x, y, s.edgeMode);
    sumW = sumW + w;
    sumA = sumA + (p.a * w);
    if (s.unpremultiply > kThreshold && p.a > kAlphaMin) {
      const float iota = 1.0f / p.a;
      p.r = p.r + (((iota * p.r) - p.r) * s.unpremultiply);
      p.g = p.g + (((iota * p.g) - p.g) * s.unpremultiply);
      p.b = p.b + (((iota * p.b) - p.b) * s.unpremultiply);
    }
    sumR = sumR + (p.r * w);
    sumG = sumG + (p.g * w);
    sumB = sumB + (p.b * w);

    // The move after the last sample cannot change the result.
    if (k + 1 == N) break;

    // Flow at the sample point; only its x component follows the frame ratio.
    float fx = 0.0f, fy = 0.0f;
    FlowVector(x, y, s, frame.drift, &fx, &fy);
    const float fxr = fx * rho;

    float dirx = pdx, diry = pdy;
    if (!s.inward) {
      const float ex = (x - s.centerX) * W;
      const float ey = (y - s.centerY) * H;
      const float len = std::sqrt((ey * ey) + (ex * ex));
      if (len > 0.5f) {
        const float gamma = 1.0f / (len * M);
        dirx = ex * gamma;
        diry = ey * gamma;
      } else {
        dirx = 0.0f;
        diry = 0.0f;
      }
    }

    y = y - ((((fy * F) + (diry * A)) * sigma) * L);
    x = x - ((((fxr * F) + (dirx * A)) * sigma) * L);
    y = y - windY;
    x = x - windX;

    if (K > kScatterMin) {
      const float tz = (static_cast<float>(s.seed) * kSeedTz) + (kf * kStepTz);
      const float nx = FractalValueNoise(8.0f * u, 8.0f * v, tz, 3);
      const float ny =
          FractalValueNoise((8.0f * u) + kOffsetX, (8.0f * v) + kOffsetY, tz + kOffsetT, 3);
      const float hx =
          static_cast<float>(Hash16(TruncToInt32((kf * kStepX) + J0), TruncToInt32(7919.0f * v),
                                    TruncToInt32(520493.0f * u)));
      const float hy =
          static_cast<float>(Hash16(TruncToInt32(7919.0f * u), TruncToInt32((kf * kStepY) + J0),
                                    TruncToInt32(520493.0f * v)));
      x = ((hx * beta) - mu) + ((((nx + nx) - 1.0f) * K) + x);
      y = ((hy * beta) - mu) + ((((ny + ny) - 1.0f) * K) + y);
    }

    w = 1.0f - ((kf / E) * s.fade);
  }

  // Resolve.
  const float omega = 1.0f / std::max(sumW, kTiny);
  const float aBar = omega * sumA;
  float rBar = omega * sumR;
  float gBar = omega * sumG;
  float bBar = omega * sumB;
  if (s.unpremultiply > kThreshold && aBar > kTiny) {
    const float keep = 1.0f - s.unpremultiply;
    rBar = ((aBar * rBar) * s.unpremultiply) + (keep * rBar);
    gBar = ((aBar * gBar) * s.unpremultiply) + (keep * gBar);
    bBar = ((aBar * bBar) * s.unpremultiply) + (keep * bBar);
  }
  const float rest = 1.0f - s.mix;
  PixelF out;
  out.r = (s.mix * rBar) + (rest * in.r);
  out.g = (s.mix * gBar) + (rest * in.g);
  out.b = (s.mix * bBar) + (rest * in.b);
  out.a = (s.mix * aBar) + (rest * in.a);
  return out;
}

// The same pixel with the frame values formed on the spot.
template <class Pixel>
PixelF MeltPixel(float u, float v, const RenderSettings& s, const ImageView& input, PixelF in) {
  return MeltPixel<Pixel>(u, v, s, PrepareMeltFrame(s), input, in);
}

}  // namespace qb
