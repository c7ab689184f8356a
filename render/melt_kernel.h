// The per-pixel melt: mask, march along the flow, weighted resolve.
//
// This scalar body is the reference for any faster path: every operation is a
// single-precision IEEE operation in exactly the grouping written here (the
// build forbids contraction into fused multiply-adds), and every constant is
// the exact single the effect has always used, spelled in hex where it is not
// the single nearest its decimal name.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "core/exact_constants.h"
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

constexpr float kAmountMin = kOneHundredth;
constexpr float kThreshold = kOneThousandth;  // mix, flowStrength, mask, unpremultiply
constexpr float kTenth = kOneTenth;           // aspect floor, seed in z, exponent offset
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
constexpr float kTiny = kOneMillionth;
constexpr float kFlowScale = kOneHundredth;  // flowStrength factor of the flow term
constexpr float kJitterU = 7919.0f;          // pixel position factors of the jitter hashes
constexpr float kJitterV = 6271.0f;
constexpr float kJitterFine = 520493.0f;
constexpr float kScatterFrequency = 8.0f;
constexpr std::int32_t kScatterOctaves = 3;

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

// std::max and std::min as the kernel uses them: with a NaN operand, max(a, b)
// and min(a, b) give a. Lane versions keep this operand order.
inline float MaxF(float a, float b) {
  return (a < b) ? b : a;
}
inline float MinF(float a, float b) {
  return (b < a) ? b : a;
}

// Which NaN an operation on two NaNs returns is left open by IEEE 754 and
// decided by the compiler's operand order, so a melted channel that is NaN is
// stored as this one NaN: the bytes then never depend on the build.
constexpr std::uint32_t kMeltNaNBits = 0x7FC00000u;
inline float PinNaN(float x) {
  return x != x ? std::bit_cast<float>(kMeltNaNBits) : x;
}

}  // namespace melt_detail

// The kernel's values that depend on the frame only, formed once per frame by
// the row loop rather than again for every pixel and step.
struct MeltFrame {
  bool passThrough = false;  // amount or mix too small: every pixel is its input
  bool roughen = false;      // the rim is roughened by noise
  bool unpremultiply = false;
  float W = 0.0f, H = 0.0f, M = 0.0f;  // output size and its larger side
  float rho = 1.0f;                    // H / W, the flow's x factor
  float lambda = 0.0f;                 // 1 / M
  float sinRotation = 0.0f;            // of -rotation: into the ellipse's own frame
  float cosRotation = 1.0f;
  float aspectFloor = 0.0f;  // max(aspect, 0.1)
  float radiusFloor = 0.0f;  // max(radius, 1)
  float rimZ0 = 0.0f;        // integer time slice of the rim noise
  float rimG = 0.0f;         // twice the quintic fade of its fraction
  float rimFrequency = 0.0f;
  float exponent = 0.0f;  // falloff power
  float sigma = 1.0f;     // -1 inward
  float sinWind = 0.0f;
  float cosWind = 1.0f;
  std::int32_t jitterSlice = 0;
  float scatterTz = 0.0f;  // seed part of the scatter noise time
  FlowDrift drift{};
};

inline MeltFrame PrepareMeltFrame(const RenderSettings& s) {
  using namespace melt_detail;
  MeltFrame f;
  f.passThrough = s.amount < kAmountMin || s.mix < kThreshold;
  f.roughen = s.flowStrength > kThreshold;
  f.unpremultiply = s.unpremultiply > kThreshold;
  f.W = static_cast<float>(s.width);
  f.H = static_cast<float>(s.height);
  f.M = static_cast<float>(std::max(s.width, s.height));
  f.rho = s.height > 0 ? 1.0f / (f.W / f.H) : 1.0f;
  f.lambda = 1.0f / f.M;
  f.sinRotation = SinF(-s.rotation);
  f.cosRotation = CosF(-s.rotation);
  f.aspectFloor = MaxF(s.aspect, kTenth);
  f.radiusFloor = MaxF(s.radius, 1.0f);
  const float z = RougheningTime(s);
  f.rimZ0 = FloorF(z);
  const float t = z - f.rimZ0;
  const float t3 = (t * t) * t;
  // Twice the quintic fade, in this order (not 2 * QuinticFade(t)).
  f.rimG = ((((t3 * t) * 12.0f) - (t3 * 30.0f)) * t) + (t3 * 20.0f);
  f.rimFrequency = s.flowScale * 20.0f;
  f.exponent = (s.falloff * kFalloffSlope) + kTenth;
  f.sigma = s.inward ? -1.0f : 1.0f;
  f.sinWind = SinF(s.windAngle);
  f.cosWind = CosF(s.windAngle);
  f.jitterSlice = JitterSlice(s.seed);
  f.scatterTz = static_cast<float>(s.seed) * kSeedTz;
  f.drift = MakeFlowDrift(s);
  return f;
}

// Stage 1, the mask. dx, dy are the pixel's offset from the centre in pixels,
// d its elliptical distance; the pixel marches when m >= kThreshold.
struct MeltMask {
  float dx = 0.0f;
  float dy = 0.0f;
  float d = 0.0f;
  float m = 0.0f;
};

inline MeltMask MeasureMask(float u, float v, const RenderSettings& s, const MeltFrame& fr) {
  using namespace melt_detail;
  MeltMask r;
  // Elliptical distance, in the ellipse's own frame.
  r.dx = (u - s.centerX) * fr.W;
  r.dy = (v - s.centerY) * fr.H;
  const float rx = (fr.cosRotation * r.dx) - (fr.sinRotation * r.dy);
  const float ry = (fr.cosRotation * r.dy) + (fr.sinRotation * r.dx);
  const float q = rx / fr.aspectFloor;
  r.d = std::sqrt((ry * ry) + (q * q));
  const float dn = r.d / fr.radiusFloor;

  // Rim roughening: noise blended between two integer time slices.
  float dr = dn;
  if (fr.roughen) {
    const float X = fr.rimFrequency * u;
    const float Y = fr.rimFrequency * v;
    const float n0 = FlowNoise(X, Y, fr.rimZ0, s.octaves, s.noiseType);
    const float n1 = FlowNoise(X, Y, fr.rimZ0 + 1.0f, s.octaves, s.noiseType);
    const float sn = ((((n1 - n0) * fr.rimG) + n0) + n0) - 1.0f;
    dr = MaxF(((sn * s.flowStrength) * kRoughness) + dn, 0.0f);
  }

  // Smoothstep of the distance, raised to the falloff power.
  const float t = MaxF(MinF(1.0f - dr, 1.0f), 0.0f);
  const float S = (3.0f - (t + t)) * (t * t);
  r.m = PowF(S, fr.exponent);
  return r;
}

// Stage 2, the march set-up: nothing here changes along the path.
struct MarchSetup {
  std::int32_t N = 1;  // samples on the path
  float A = 0.0f, L = 0.0f, E = 1.0f;
  float windX = 0.0f, windY = 0.0f;
  float K = 0.0f;                // scatter scale
  float pdx = 0.0f, pdy = 0.0f;  // the pixel's own radial direction, / M
  float J0 = 0.0f;               // base jitter
  float F = 0.0f;                // flow gain
  float beta = 0.0f, mu = 0.0f;  // diffusion scale and offset
};

inline MarchSetup PrepareMarch(float u, float v, const MeltMask& mask, const RenderSettings& s,
                               const MeltFrame& fr) {
  using namespace melt_detail;
  MarchSetup p;
  p.A = s.amount * mask.m;
  std::int32_t N = TruncToInt32(static_cast<float>(s.maxSteps) * mask.m);
  if (N > s.maxSteps) N = s.maxSteps;  // only a mask above 1 could ask for more
  if (N < 1) N = 1;
  p.N = N;
  p.L = p.A / (static_cast<float>(N) * fr.M);
  p.E = MaxF(static_cast<float>(N - 1), 1.0f);
  p.windX = (fr.cosWind * s.windStrength) * p.L;
  p.windY = (fr.sinWind * s.windStrength) * p.L;
  p.K = (p.L * s.scatter) * 8.0f;
  if (mask.d > 0.5f) {
    const float gamma = 1.0f / (fr.M * mask.d);
    p.pdx = mask.dx * gamma;
    p.pdy = mask.dy * gamma;
  }
  p.J0 = static_cast<float>(
             Hash16(TruncToInt32(kJitterU * u), TruncToInt32(kJitterV * v), fr.jitterSlice)) *
         kJitterScale;
  p.F = ((fr.lambda * s.referenceSize) * p.A) * (s.flowStrength * kFlowScale);
  p.beta = (static_cast<float>(s.diffusion) * kDiffusionUnit) * p.K;
  p.mu = (static_cast<float>(s.diffusion) * kHalfRange) * p.K;
  return p;
}

// Stage 3, the path: position, current weight and the weighted sums.
struct MarchState {
  float x = 0.0f, y = 0.0f, w = 1.0f;
  float sumW = 0.0f, sumA = 0.0f, sumR = 0.0f, sumG = 0.0f, sumB = 0.0f;
};

// Samples the input at the current point and adds it to the sums.
template <class Pixel>
inline void MarchSample(MarchState& st, const RenderSettings& s, const MeltFrame& fr,
                        const ImageView& input) {
  using namespace melt_detail;
  PixelF p = SampleBilinear<Pixel>(input, st.x, st.y, s.edgeMode);
  st.sumW = st.sumW + st.w;
  st.sumA = st.sumA + (p.a * st.w);
  if (fr.unpremultiply && p.a > kAlphaMin) {
    const float iota = 1.0f / p.a;
    p.r = p.r + (((iota * p.r) - p.r) * s.unpremultiply);
    p.g = p.g + (((iota * p.g) - p.g) * s.unpremultiply);
    p.b = p.b + (((iota * p.b) - p.b) * s.unpremultiply);
  }
  st.sumR = st.sumR + (p.r * st.w);
  st.sumG = st.sumG + (p.g * st.w);
  st.sumB = st.sumB + (p.b * st.w);
}

// Moves from sample k to sample k + 1 and sets its weight.
inline void MarchMove(MarchState& st, const MarchSetup& p, std::int32_t k, float u, float v,
                      const RenderSettings& s, const MeltFrame& fr) {
  using namespace melt_detail;
  const float kf = static_cast<float>(k);

  // Flow at the sample point; only its x component follows the frame ratio.
  float fx = 0.0f, fy = 0.0f;
  FlowVector(st.x, st.y, s, fr.drift, &fx, &fy);
  const float fxr = fx * fr.rho;

  float dirx = p.pdx, diry = p.pdy;
  if (!s.inward) {
    const float ex = (st.x - s.centerX) * fr.W;
    const float ey = (st.y - s.centerY) * fr.H;
    const float len = std::sqrt((ey * ey) + (ex * ex));
    if (len > 0.5f) {
      const float gamma = 1.0f / (len * fr.M);
      dirx = ex * gamma;
      diry = ey * gamma;
    } else {
      dirx = 0.0f;
      diry = 0.0f;
    }
  }

  st.y = st.y - ((((fy * p.F) + (diry * p.A)) * fr.sigma) * p.L);
  st.x = st.x - ((((fxr * p.F) + (dirx * p.A)) * fr.sigma) * p.L);
  st.y = st.y - p.windY;
  st.x = st.x - p.windX;

  if (p.K > kScatterMin) {
    const float tz = fr.scatterTz + (kf * kStepTz);
    const float su = kScatterFrequency * u;
    const float sv = kScatterFrequency * v;
    const float nx = FractalValueNoise(su, sv, tz, kScatterOctaves);
    const float ny =
        FractalValueNoise(su + kOffsetX, sv + kOffsetY, tz + kOffsetT, kScatterOctaves);
    const float hx =
        static_cast<float>(Hash16(TruncToInt32((kf * kStepX) + p.J0), TruncToInt32(kJitterU * v),
                                  TruncToInt32(kJitterFine * u)));
    const float hy =
        static_cast<float>(Hash16(TruncToInt32(kJitterU * u), TruncToInt32((kf * kStepY) + p.J0),
                                  TruncToInt32(kJitterFine * v)));
    st.x = ((hx * p.beta) - p.mu) + ((((nx + nx) - 1.0f) * p.K) + st.x);
    st.y = ((hy * p.beta) - p.mu) + ((((ny + ny) - 1.0f) * p.K) + st.y);
  }

  st.w = 1.0f - ((kf / p.E) * s.fade);
}

// Stage 4: the weighted mean, back to premultiplied, mixed with the input.
inline PixelF MarchResolve(const MarchState& st, const RenderSettings& s, const MeltFrame& fr,
                           PixelF in) {
  using namespace melt_detail;
  const float omega = 1.0f / MaxF(st.sumW, kTiny);
  const float aBar = omega * st.sumA;
  float rBar = omega * st.sumR;
  float gBar = omega * st.sumG;
  float bBar = omega * st.sumB;
  if (fr.unpremultiply && aBar > kTiny) {
    const float keep = 1.0f - s.unpremultiply;
    rBar = ((aBar * rBar) * s.unpremultiply) + (keep * rBar);
    gBar = ((aBar * gBar) * s.unpremultiply) + (keep * gBar);
    bBar = ((aBar * bBar) * s.unpremultiply) + (keep * bBar);
  }
  const float rest = 1.0f - s.mix;
  PixelF out;
  out.r = PinNaN((s.mix * rBar) + (rest * in.r));
  out.g = PinNaN((s.mix * gBar) + (rest * in.g));
  out.b = PinNaN((s.mix * bBar) + (rest * in.b));
  out.a = PinNaN((s.mix * aBar) + (rest * in.a));
  return out;
}

// One output pixel. (u, v) is the pixel centre, normalised to the output; `in`
// is the pixel's own input value. Pure and re-entrant; reads `input` only
// through SampleBilinear, so any settings (NaN, infinities) stay in bounds, and
// the march is bounded by maxSteps.
template <class Pixel>
PixelF MeltPixel(float u, float v, const RenderSettings& s, const MeltFrame& fr,
                 const ImageView& input, PixelF in) {
  using namespace melt_detail;
  // Early exits: the pixel passes through bit for bit.
  if (fr.passThrough) return in;
  const MeltMask mask = MeasureMask(u, v, s, fr);
  if (mask.m < kThreshold) return in;

  const MarchSetup p = PrepareMarch(u, v, mask, s, fr);
  MarchState st;
  st.x = u;
  st.y = v;
  for (std::int32_t k = 0; k < p.N; ++k) {
    MarchSample<Pixel>(st, s, fr, input);
    // The move after the last sample cannot change the result.
    if (k + 1 == p.N) break;
    MarchMove(st, p, k, u, v, s, fr);
  }
  return MarchResolve(st, s, fr, in);
}

// The same pixel with the frame values formed on the spot.
template <class Pixel>
PixelF MeltPixel(float u, float v, const RenderSettings& s, const ImageView& input, PixelF in) {
  return MeltPixel<Pixel>(u, v, s, PrepareMeltFrame(s), input, in);
}

}  // namespace qb
