// Value noise on the unit lattice and its octave sums.
#pragma once

#include <cstdint>

namespace qb {

float QuinticFade(float t);
float ValueNoiseSlice(float x, float y, std::int32_t k);
float ValueNoise(float x, float y, float z);
float FractalValueNoise(float x, float y, float z, std::int32_t octaves);
float TurbulentNoise(float x, float y, float z, std::int32_t octaves);
float RidgedNoise(float x, float y, float z, std::int32_t octaves);

}  // namespace qb
