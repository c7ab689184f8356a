// Parameter indices: at once the position in the host's parameter array at
// render time and the disk ID stored in projects. Never reorder.
#pragma once

#include <cstdint>

namespace qb {

enum ParamId : std::int32_t {
  Input = 0,
  MeltGroup = 1,
  Center = 2,
  Amount = 3,
  Radius = 4,
  Falloff = 5,
  Aspect = 6,
  Rotation = 7,
  Mode = 8,
  Preserve = 9,
  Detail = 10,
  Mix = 11,
  Edge = 12,
  MeltGroupEnd = 13,
  FlowGroup = 14,
  Type = 15,
  FlowStrength = 16,
  Scale = 17,
  Complexity = 18,
  Evolution = 19,
  Speed = 20,
  Seed = 21,
  FlowGroupEnd = 22,
  DispersionGroup = 23,
  Scatter = 24,
  Diffusion = 25,
  Fade = 26,
  DispersionGroupEnd = 27,
  WindGroup = 28,
  WindStrength = 29,
  Direction = 30,
  WindGroupEnd = 31,
};

inline constexpr std::int32_t kDeclaredParamCount = 31;  // disk IDs 1..31
inline constexpr std::int32_t kParamCount = 32;          // with the input layer

// Items of the "Edge" popup; any other value behaves as Clamp.
enum EdgeMode : std::int32_t { Clamp = 1, Mirror = 2, Wrap = 3, Transparent = 4 };

// Items of the "Type" popup; any other value behaves as Curl.
enum NoiseType : std::int32_t { Curl = 1, Simplex = 2, Turbulent = 3, Cellular = 4, Ridged = 5 };

}  // namespace qb
