/*
 * Evaluates one of five octave noises, picked by type. Four are built on value noise, one of them
 * after displacing the position; the other measures the distance to hashed points in the cells
 * around the sample. No state is kept between calls, so the arguments alone decide the result.
 */
#include "noise/flow_noise.h"

#include <cmath>

#include "noise/lattice_hash.h"
#include "noise/value_noise.h"
#include "numeric/float_ops.h"

namespace qb {
namespace {

// Domain warp by two half-frequency value noises, then fractal value noise.
float WarpedNoise(float x, float y, float z, std::int32_t octaves) {
  const float hx = 0.5f * x;
  const float hy = 0.5f * y;
  // The offsets put the two warps 8300 slices apart. With one shared offset wx would equal wy, and
  // every displacement would run along the diagonal.
  const float wx = ValueNoise(hx, hy, z + kWarpTimeX);
  const float wy = ValueNoise(hx, hy, z + kWarpTimeY);
  return FractalValueNoise(x + 2.0f * wx, y + 2.0f * wy, z, octaves);
}

// Octave sum of cellular noise; the time step is added to z before scaling.
float CellularOctaves(float x, float y, float z, std::int32_t octaves) {
  return OctaveMean(octaves, [&](std::int32_t o, float f) {
    // CellularNoise multiplies this step by 83, so octaves lie about 2632 slices apart.
    return CellularNoise(f * x, f * y, static_cast<float>(o) * kCellularOctaveTimeStep + z);
  });
}

}  // namespace

float CellularNoise(float x, float y, float z) {
  const float x0 = FloorF(x);
  const float y0 = FloorF(y);
  const float p = kSlicesPerUnit * z;
  const std::uint32_t tkx = LatticeTermT(TruncToInt32(p));
  // A second slice gives the y jitter its own hash; with tkx in both, each point would sit on its
  // cell's diagonal.
  const std::uint32_t tky = LatticeTermT(TruncToInt32(p + kCellularYSliceOffset));
  const float cx[3] = {x0 - 1.0f, x0, x0 + 1.0f};
  const std::uint32_t tx[3] = {LatticeTermX(TruncToInt32(cx[0])), LatticeTermX(TruncToInt32(cx[1])),
                               LatticeTermX(TruncToInt32(cx[2]))};
  // The sample's own cell already gives a squared distance of at most 2 for positions below 2^24,
  // so this start value is replaced.
  float best = 99.0f;
  for (int dy = -1; dy <= 1; ++dy) {
    const float cy = static_cast<float>(dy) + y0;
    const std::uint32_t ty = LatticeTermY(TruncToInt32(cy));
    const std::uint32_t rowX = ty ^ tkx;
    const std::uint32_t rowY = ty ^ tky;
    for (int c = 0; c < 3; ++c) {
      const float px = LatticeUnit(tx[c] ^ rowX) + cx[c];
      const float py = LatticeUnit(tx[c] ^ rowY) + cy;
      const float ex = x - px;
      const float ey = y - py;
      const float d = ex * ex + ey * ey;
      // Squared distances keep the same order, so one root at the end is enough: offsets 0.3 and
      // 0.4 give 0.25, then 0.5.
      if (d < best) {
        best = d;
      }
    }
  }
  return std::sqrt(best);  // correctly rounded by IEEE 754
}

float FlowNoise(float x, float y, float z, std::int32_t octaves, std::int32_t noiseType) {
  switch (noiseType) {
    case NoiseType::Simplex:
      return WarpedNoise(x, y, z, octaves);
    case NoiseType::Turbulent:
      return TurbulentNoise(x, y, z, octaves);
    case NoiseType::Cellular:
      return CellularOctaves(x, y, z, octaves);
    case NoiseType::Ridged:
      return RidgedNoise(x, y, z, octaves);
    default:
      return FractalValueNoise(x, y, z, octaves);
  }
}

}  // namespace qb
