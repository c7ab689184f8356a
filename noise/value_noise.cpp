#include "noise/value_noise.h"

namespace qb {
namespace {

// The loop shared by the three octave sums; only the octave term differs.
template <typename Term>
inline float OctaveSum(float x, float y, float z, std::int32_t octaves, Term term) {
  if (octaves < 1) {
    return 0.0f;
  }
  float sum = 0.0f;
  float total = 0.0f;
  float f = 1.0f;
  float a = 0.5f;
  const float p = 83.0f * z;
  for (std::int32_t o = 0; o < octaves; ++o) {
    const float n = ValueNoiseSlice(f * x, f * y, OctaveSlice(p, o));
    sum = sum + term(n) * a;
    total = total + a;
    f = 2.0f * f;
    a = a * 0.5f;
  }
  return sum / total;
}

inline float AbsF(float v) {
  return v < 0.0f ? -v : v;
}

}  // namespace

float FractalValueNoise(float x, float y, float z, std::int32_t octaves) {
  return OctaveSum(x, y, z, octaves, [](float n) { return n; });
}

float TurbulentNoise(float x, float y, float z, std::int32_t octaves) {
  return OctaveSum(x, y, z, octaves, [](float n) { return AbsF(2.0f * n - 1.0f); });
}

float RidgedNoise(float x, float y, float z, std::int32_t octaves) {
  return OctaveSum(x, y, z, octaves, [](float n) {
    const float r = 1.0f - AbsF(2.0f * n - 1.0f);
    return r * r;
  });
}

}  // namespace qb
