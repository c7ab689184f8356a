// Cellular noise and the noise chosen by the "Type" parameter.
#pragma once

#include <cstdint>

#include "core/param_id.h"

namespace qb {

// Offset of the cellular noise's y-jitter slice. Deliberately the single
// 1435.89990234375, one unit in the last place below the single nearest to
// 1435.9: it decides where along z the y jitters switch slice.
constexpr float kCellularYSliceOffset = 1435.8999f;
static_assert(kCellularYSliceOffset == 1435.89990234375f);
// Time step between the octaves of the cellular sum, added before scaling.
constexpr float kCellularOctaveTimeStep = 31.71f;
static_assert(kCellularOctaveTimeStep == 31.709999084472656f);
// Time offsets of the two warp noises of the Simplex type.
constexpr float kWarpTimeX = 100.0f;
constexpr float kWarpTimeY = 200.0f;

// Distance from (x, y) to the nearest feature point, one jittered feature point
// per unit cell; the x jitter comes from slice int(83 z), the y jitter from
// slice int(83 z + 1435.8999). At most sqrt(2) for positions below 2^24.
float CellularNoise(float x, float y, float z);

// The noise of the given NoiseType (any value outside 1..5 acts as Curl) with the given octave
// count (at least 1): value noise in [0, 1] for every type but Cellular, which lies in [0,
// sqrt(2)].
float FlowNoise(float x, float y, float z, std::int32_t octaves, std::int32_t noiseType);

}  // namespace qb
