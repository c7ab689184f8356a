// The effect's only source of randomness: a hash of three lattice coordinates.
#pragma once

#include <cstdint>

namespace qb {

std::uint32_t LatticeHash(std::int32_t i, std::int32_t j, std::int32_t k);
std::uint32_t HashFinalize(std::uint32_t h);
float HashToUnit(std::uint32_t h);

}  // namespace qb
