// Cellular noise and the noise chosen by the "Type" parameter.
#pragma once

#include <cstdint>

namespace qb {

float CellularNoise(float x, float y, float z);
float FlowNoise(float x, float y, float z, std::int32_t octaves, std::int32_t noiseType);

}  // namespace qb
