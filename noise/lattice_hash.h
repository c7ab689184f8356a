// The effect's only source of randomness: a hash of three lattice coordinates.
// All arithmetic is on unsigned 32-bit integers and wraps; shifts are logical.
#pragma once

#include <cstdint>

namespace qb {

// The three coordinate terms of LatticeHash. They are combined with XOR, so
// callers visiting a block of cells may form each term once and reuse it.
inline std::uint32_t LatticeTermX(std::int32_t i) {
  return (static_cast<std::uint32_t>(i) + 500000u) * 73856093u;
}
inline std::uint32_t LatticeTermY(std::int32_t j) {
  return (static_cast<std::uint32_t>(j) + 500000u) * 19349663u;
}
inline std::uint32_t LatticeTermT(std::int32_t k) {
  return (static_cast<std::uint32_t>(k) + 500000u) * 83492791u;
}

// Column i, row j, time slice k.
inline std::uint32_t LatticeHash(std::int32_t i, std::int32_t j, std::int32_t k) {
  return LatticeTermX(i) ^ LatticeTermY(j) ^ LatticeTermT(k);
}

inline std::uint32_t HashFinalize(std::uint32_t h) {
  h = (h ^ (h >> 16)) * 73244475u;
  h = (h ^ (h >> 16)) * 73244475u;
  return h ^ (h >> 16);
}

// Low 16 bits onto [0, 1]: 65537 * 2^-32 is the single nearest to 1/65535, and
// 65535 times it rounds to exactly 1.
inline float HashToUnit(std::uint32_t h) {
  constexpr float kUnitScale = 0x1.0001p-16f;
  return static_cast<float>(h & 0xFFFFu) * kUnitScale;
}

// HashToUnit(HashFinalize(h)), the value of a lattice point.
inline float LatticeUnit(std::uint32_t h) {
  return HashToUnit(HashFinalize(h));
}

}  // namespace qb
