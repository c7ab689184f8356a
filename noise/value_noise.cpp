/*
 * Builds three fractal sums that reshape each value-noise sample before OctaveMean weights and
 * averages it. The time coordinate is scaled to slices once, ahead of the octave loop.
 */
#include "noise/value_noise.h"

namespace qb {
namespace {

// Value-noise octaves; only the octave term differs between the sums.
template <typename Term>
inline float OctaveSum(float x, float y, float z, std::int32_t octaves, Term term) {
  const float p = kSlicesPerUnit * z;
  return OctaveMean(octaves, [&](std::int32_t o, float f) {
    return term(ValueNoiseSlice(f * x, f * y, OctaveSlice(p, o)));
  });
}

inline float AbsF(float v) {
  return v < 0.0f ? -v : v;
}

}  // namespace

float FractalValueNoise(float x, float y, float z, std::int32_t octaves) {
  return OctaveSum(x, y, z, octaves, [](float n) { return n; });
}

float TurbulentNoise(float x, float y, float z, std::int32_t octaves) {
  // Samples 0 and 1 both give 1 and 0.5 gives 0, leaving a crease where n crosses 0.5.
  return OctaveSum(x, y, z, octaves, [](float n) { return AbsF(2.0f * n - 1.0f); });
}

float RidgedNoise(float x, float y, float z, std::int32_t octaves) {
  return OctaveSum(x, y, z, octaves, [](float n) {
    // The peak is at n = 0.5; squaring narrows it, so n = 0.25 gives 0.25, not 0.5.
    const float r = 1.0f - AbsF(2.0f * n - 1.0f);
    return r * r;
  });
}

}  // namespace qb
