// Cellular noise and the noise chosen by the "Type" parameter.
#pragma once

#include <cstdint>

#include "core/param_id.h"

namespace qb {

// Distance from (x, y) to the nearest feature point, one jittered feature point
// per unit cell; the x jitter comes from slice int(83 z), the y jitter from
// slice int(83 z + 1435.8999). At most sqrt(2) for positions below 2^24.
float CellularNoise(float x, float y, float z);

// The noise of the given NoiseType (any value outside 1..5 acts as Curl) with the given octave
// count (at least 1): value noise in [0, 1] for every type but Cellular, which lies in [0,
// sqrt(2)].
float FlowNoise(float x, float y, float z, std::int32_t octaves, std::int32_t noiseType);

}  // namespace qb
