// Value noise on the unit lattice and its octave sums. Every step is rounded to
// single precision in a fixed order; the results are bit-identical everywhere.
#pragma once

#include <cstdint>

#include "noise/lattice_hash.h"
#include "numeric/float_ops.h"

namespace qb {

// Time slices per unit of the noise's time coordinate.
constexpr float kSlicesPerUnit = 83.0f;
// Time slices between octaves of the octave sums: the single 2631.929931640625.
constexpr float kOctaveTimeStep = 2631.93f;
static_assert(kOctaveTimeStep == 2631.929931640625f);

// 6t^5 - 15t^4 + 10t^3, in this order of operations.
inline float QuinticFade(float t) {
  float a = 6.0f * t;
  a = a - 15.0f;
  a = a * t;
  a = a + 10.0f;
  a = a * t;
  const float b = t * t;
  return a * b;
}

// Single-octave value noise in time slice k: the corner values blended with
// quintic weights. At a lattice point the result is that corner's value.
inline float ValueNoiseSlice(float x, float y, std::int32_t k) {
  const float x0 = FloorF(x);
  const float y0 = FloorF(y);
  const std::uint32_t tk = LatticeTermT(k);
  const std::uint32_t tx0 = LatticeTermX(TruncToInt32(x0));
  const std::uint32_t tx1 = LatticeTermX(TruncToInt32(x0 + 1.0f));
  const std::uint32_t ty0 = LatticeTermY(TruncToInt32(y0)) ^ tk;
  const std::uint32_t ty1 = LatticeTermY(TruncToInt32(y0 + 1.0f)) ^ tk;
  const float c00 = LatticeUnit(tx0 ^ ty0);
  const float c10 = LatticeUnit(tx1 ^ ty0);
  const float c01 = LatticeUnit(tx0 ^ ty1);
  const float c11 = LatticeUnit(tx1 ^ ty1);
  const float sx = QuinticFade(x - x0);
  const float sy = QuinticFade(y - y0);
  const float a = (c11 + ((c00 - c10) - c01)) * sx + (c01 - c00);
  const float b = (c10 - c00) * sx + c00;
  return a * sy + b;
}

// Value noise at continuous time z: slice int(83 z), 83 slices per unit.
inline float ValueNoise(float x, float y, float z) {
  return ValueNoiseSlice(x, y, TruncToInt32(kSlicesPerUnit * z));
}

// Time slice of octave o of the octave sums, for p = 83 z formed once:
// int(p + float(o) * 2631.93), the product rounded before the sum.
inline std::int32_t OctaveSlice(float p, std::int32_t o) {
  return TruncToInt32(p + static_cast<float>(o) * kOctaveTimeStep);
}

// The octave loop of every octave sum: term(o, f) is octave o's value at
// frequency f (1, 2, 4, ...); amplitudes are 1/2, 1/4, ... and the result is
// their weighted mean. An octave count below 1 gives 0.
template <typename OctaveTerm>
inline float OctaveMean(std::int32_t octaves, OctaveTerm term) {
  if (octaves < 1) {
    return 0.0f;
  }
  float sum = 0.0f;
  float total = 0.0f;
  float f = 1.0f;
  float a = 0.5f;
  for (std::int32_t o = 0; o < octaves; ++o) {
    sum = sum + term(o, f) * a;
    total = total + a;
    f = 2.0f * f;
    a = a * 0.5f;
  }
  return sum / total;
}

// Octave sums: frequencies 1, 2, 4, ..., amplitudes 1/2, 1/4, ..., each octave
// 2631.93 slices further along time; the result is the amplitude-weighted mean.
// An octave count below 1 gives 0.
float FractalValueNoise(float x, float y, float z, std::int32_t octaves);
// Octave term |2n - 1|.
float TurbulentNoise(float x, float y, float z, std::int32_t octaves);
// Octave term (1 - |2n - 1|)^2.
float RidgedNoise(float x, float y, float z, std::int32_t octaves);

}  // namespace qb
