/*
 * Checks cellular noise and FlowNoise, which selects a noise by type number and combines octaves.
 * The cellular tests rebuild feature points from the lattice hash and expect a distance of exactly
 * zero there, so they depend on the slice numbers derived from z. Two of the FlowNoise tests
 * rebuild its result from the simpler noise functions and compare exactly, which fixes the
 * rounding steps as well as the formula.
 */
#include "noise/flow_noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "noise/lattice_hash.h"
#include "noise/value_noise.h"
#include "tests/noise/test_random.h"

namespace {

using qb::testing::FloatSource;

// Feature point of cell (i, j) for the given jitter slices.
float FeatureX(std::int32_t i, std::int32_t j, std::int32_t kx) {
  // The hash gives the offset inside the cell and the cell index is added last: cell (3, -2) has
  // its x at 3 plus the offset.
  return qb::HashToUnit(qb::HashFinalize(qb::LatticeHash(i, j, kx))) + static_cast<float>(i);
}
float FeatureY(std::int32_t i, std::int32_t j, std::int32_t ky) {
  return qb::HashToUnit(qb::HashFinalize(qb::LatticeHash(i, j, ky))) + static_cast<float>(j);
}

TEST(CellularNoise, KnownValues) {
  EXPECT_EQ(qb::CellularNoise(0.5f, 0.5f, 0.0f), 0.241547108f);
  // 83 z just past 0.1001: the y jitters move to slice 1436, the x jitters stay.
  EXPECT_EQ(qb::CellularNoise(0.5f, 0.5f, 0.00121f), 0.0442782789f);
  EXPECT_EQ(qb::CellularNoise(0.37f, 1.91f, 2.5f), 0.400139242f);
}

TEST(CellularNoise, ZeroOnFeaturePointsOfBothJitterSlices) {
  // Slice 0: feature point of cell (0, 0) from slices 0 and 1435.
  EXPECT_EQ(FeatureX(0, 0, 0), 0.485313177f);
  EXPECT_EQ(FeatureY(0, 0, 1435), 0.741100192f);
  EXPECT_EQ(qb::CellularNoise(0.485313177f, 0.741100192f, 0.0f), 0.0f);

  // z = 0.7: 83 z = 58.0999985, so the y slice is int(58.0999985 + 1435.8999) =
  // 1493; the single nearest to 1435.9 would give 1494.
  EXPECT_EQ(83.0f * 0.7f, 58.0999985f);
  EXPECT_EQ(qb::TruncToInt32(83.0f * 0.7f + 1435.8999f), 1493);
  EXPECT_EQ(qb::TruncToInt32(83.0f * 0.7f + 1435.9f), 1494);
  const struct { std::int32_t i, j; } cells[] = {{0, 0}, {3, -2}, {-7, 5}};
  for (const auto& c : cells) {
    const float px = FeatureX(c.i, c.j, 58);
    EXPECT_EQ(qb::CellularNoise(px, FeatureY(c.i, c.j, 1493), 0.7f), 0.0f) << c.i << ' ' << c.j;
    // A point built from the neighbouring slice has to miss, which shows that the zero above comes
    // from slice 1493 and not from a result that is zero everywhere.
    EXPECT_GT(qb::CellularNoise(px, FeatureY(c.i, c.j, 1494), 0.7f), 0.0f) << c.i << ' ' << c.j;
  }
}

TEST(CellularNoise, NeverExceedsSqrt2) {
  // The sample's own cell holds a feature point, and no two points of a unit cell are further
  // apart than its diagonal, sqrt(2).
  const float sqrt2 = std::sqrt(2.0f);
  FloatSource rng(7u);
  // Near 8e6 neighbouring singles are 0.5 apart, so this range puts the coarsest coordinates
  // through the cell arithmetic.
  const float ranges[] = {4.0f, 1000.0f, 8.0e6f};
  for (const float range : ranges) {
    for (int n = 0; n < 30000; ++n) {
      const float x = rng.Uniform(-range, range);
      const float y = rng.Uniform(-range, range);
      const float z = rng.Uniform(-100.0f, 100.0f);
      const float c = qb::CellularNoise(x, y, z);
      ASSERT_GE(c, 0.0f) << x << ' ' << y << ' ' << z;
      ASSERT_LE(c, sqrt2) << x << ' ' << y << ' ' << z;
    }
  }
}

TEST(FlowNoise, EveryTypeAtKnownPoint) {
  struct Case {
    std::int32_t type;
    float expected;
  };
  const Case cases[] = {
      {qb::Curl, 0.709119976f},
      {qb::Simplex, 0.583772004f},
      {qb::Turbulent, 0.418240041f},
      {qb::Cellular, 0.510700822f},
      {qb::Ridged, 0.351236045f},
      // Anything outside 1..5 is Curl.
      {0, 0.709119976f},
      {6, 0.709119976f},
      {-1, 0.709119976f},
      {std::numeric_limits<std::int32_t>::min(), 0.709119976f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qb::FlowNoise(0.37f, 1.91f, 2.5f, 3, c.type), c.expected) << c.type;
  }
  // One octave gives plain CellularNoise: same point and value as in KnownValues.
  EXPECT_EQ(qb::FlowNoise(0.37f, 1.91f, 2.5f, 1, qb::Cellular), 0.400139242f);
}

TEST(FlowNoise, SimplexWarpsThenSumsOctaves) {
  // Simplex is value noise read at a shifted point: two samples at half scale, taken 100 and 200
  // further along z, move x and y by twice their value. Here x becomes 0.37 + 2 * 0.0828 = 0.5356,
  // while z stays 2.5 for the octaves.
  const float hx = 0.5f * 0.37f;
  const float hy = 0.5f * 1.91f;
  EXPECT_EQ(qb::TruncToInt32(83.0f * (2.5f + 100.0f)), 8507);
  EXPECT_EQ(qb::TruncToInt32(83.0f * (2.5f + 200.0f)), 16807);
  const float wx = qb::ValueNoise(hx, hy, 2.5f + 100.0f);
  const float wy = qb::ValueNoise(hx, hy, 2.5f + 200.0f);
  EXPECT_EQ(wx, 0.0827978253f);
  EXPECT_EQ(wy, 0.207009017f);
  EXPECT_EQ(0.37f + 2.0f * wx, 0.535595655f);
  EXPECT_EQ(1.91f + 2.0f * wy, 2.324018f);
  for (std::int32_t octaves = 1; octaves <= 8; ++octaves) {
    EXPECT_EQ(qb::FlowNoise(0.37f, 1.91f, 2.5f, octaves, qb::Simplex),
              qb::FractalValueNoise(0.535595655f, 2.324018f, 2.5f, octaves))
        << octaves;
  }
}

TEST(FlowNoise, CellularOctavesAddTimeStepBeforeScaling) {
  FloatSource rng(99u);
  for (int n = 0; n < 5000; ++n) {
    const float x = rng.Uniform(-100.0f, 100.0f);
    const float y = rng.Uniform(-100.0f, 100.0f);
    const float z = rng.Uniform(-10.0f, 10.0f);
    const float c0 = qb::CellularNoise(x, y, z);
    // The second octave doubles x and y, but z gets a fixed step and is not doubled.
    const float c1 = qb::CellularNoise(2.0f * x, 2.0f * y, 31.71f + z);
    ASSERT_EQ(qb::FlowNoise(x, y, z, 1, qb::Cellular), c0);
    // Dividing by the weight sum 0.5 + 0.25 keeps the result an average: two octaves of 0.3 give
    // 0.3 again.
    ASSERT_EQ(qb::FlowNoise(x, y, z, 2, qb::Cellular), (c0 * 0.5f + c1 * 0.25f) / 0.75f);
  }
}

}  // namespace
