/*
 * Pins the lattice hash, the fade curve, single-slice value noise and its octave sums to recorded
 * numbers, from the smallest building block upward. Float results are compared for exact equality,
 * so even a change in the last bit of a result fails here. A seeded sweep at the end rebuilds one-
 * and two-octave sums from ValueNoise and ValueNoiseSlice and expects the same floats.
 */
#include "noise/value_noise.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "noise/lattice_hash.h"
#include "tests/noise/test_random.h"

namespace {

using qb::testing::FloatSource;

TEST(LatticeHash, KnownValuesWrapModulo2To32) {
  struct Case {
    std::int32_t i, j, k;
    std::uint32_t hash, finalized;
  };
  const Case cases[] = {
      {0, 0, 0, 3035502496u, 3005119549u},
      {-500000, -500000, -500000, 0u, 0u},
      {123, -456, 789, 3219302916u, 274221976u},
      {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), -500000,
       1822808801u, 2985567555u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qb::LatticeHash(c.i, c.j, c.k), c.hash) << c.i << ' ' << c.j << ' ' << c.k;
    // Fed from the table rather than from LatticeHash, so an error in the hash does not fail the
    // finalizer too.
    EXPECT_EQ(qb::HashFinalize(c.hash), c.finalized) << c.hash;
  }
  // Each coordinate meets its own multiplier.
  EXPECT_NE(qb::LatticeHash(1, 2, 3), qb::LatticeHash(2, 1, 3));
  EXPECT_NE(qb::LatticeHash(1, 2, 3), qb::LatticeHash(1, 3, 2));
}

// The divisor is 65535, not 65536, which lets 0xFFFF reach exactly 1; 31805 / 65535 gives
// 0.485313177. The input 3005119549 is the finalized hash of (0, 0, 0), so the same value returns
// below as the noise at the origin.
TEST(HashToUnit, MapsLow16BitsOntoClosedUnitInterval) {
  EXPECT_EQ(3005119549u & 0xFFFFu, 31805u);
  EXPECT_EQ(qb::HashToUnit(3005119549u), 0.485313177f);
  EXPECT_EQ(qb::HashToUnit(0xFFFFu), 1.0f);
  EXPECT_EQ(qb::HashToUnit(0xABCDFFFFu), 1.0f);
  EXPECT_EQ(qb::HashToUnit(0x12340000u), 0.0f);
  EXPECT_EQ(qb::HashToUnit(1u), 1.5259022e-5f);
}

// The curve is 6t^5 - 15t^4 + 10t^3: at 0.25 that is 0.005859375 - 0.05859375 + 0.15625 =
// 0.103515625.
TEST(QuinticFade, KnownValues) {
  EXPECT_EQ(qb::QuinticFade(0.0f), 0.0f);
  EXPECT_EQ(qb::QuinticFade(0.25f), 0.103515625f);
  EXPECT_EQ(qb::QuinticFade(0.5f), 0.5f);
  EXPECT_EQ(qb::QuinticFade(0.75f), 0.896484375f);
  EXPECT_EQ(qb::QuinticFade(1.0f), 1.0f);
}

TEST(ValueNoise, KnownValues) {
  struct Case {
    float x, y, z, expected;
  };
  // Time picks a slice by truncating 83 * z toward zero: 0.012 gives 0.996 and slice 0, 0.0121
  // gives 1.0043 and slice 1, -0.0121 gives slice -1.
  const Case cases[] = {
      // Lattice points give the corner value.
      {0.0f, 0.0f, 0.0f, 0.485313177f},
      {1.0f, 0.0f, 0.0f, 0.862775624f},
      {0.0f, 1.0f, 0.0f, 0.872999132f},
      {1.0f, 1.0f, 0.0f, 0.439734489f},
      {-1.0f, -1.0f, 0.0f, 0.507133603f},
      // Between lattice points; negative positions floor downward.
      {0.5f, 0.5f, 0.0f, 0.665205598f},
      {0.25f, 0.75f, 0.0f, 0.796705246f},
      {-0.25f, 0.0f, 0.0f, 0.498459756f},
      // Slice 0 spans (-1/83, 1/83); 0.0121 is past its edge on either side.
      {0.3f, 0.6f, 0.0f, 0.72124511f},
      {0.3f, 0.6f, 0.012f, 0.72124511f},
      {0.3f, 0.6f, -0.012f, 0.72124511f},
      {0.3f, 0.6f, 0.0121f, 0.289826155f},
      {0.3f, 0.6f, -0.0121f, 0.584005237f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qb::ValueNoise(c.x, c.y, c.z), c.expected) << c.x << ' ' << c.y << ' ' << c.z;
  }
  EXPECT_EQ(qb::ValueNoiseSlice(0.3f, 0.6f, 1), 0.289826155f);
  EXPECT_EQ(qb::ValueNoiseSlice(0.3f, 0.6f, -1), 0.584005237f);
}

TEST(ValueNoise, NonFiniteInputs) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // NaN is the only value unequal to itself, so EXPECT_NE on two identical calls asserts a NaN
  // result.
  EXPECT_NE(qb::ValueNoise(nan, 0.5f, 0.0f), qb::ValueNoise(nan, 0.5f, 0.0f));
  EXPECT_NE(qb::ValueNoise(0.5f, inf, 0.0f), qb::ValueNoise(0.5f, inf, 0.0f));
  // A non-finite time selects slice INT32_MIN and still gives noise.
  const float v = qb::ValueNoise(0.5f, 0.5f, nan);
  EXPECT_EQ(v, qb::ValueNoiseSlice(0.5f, 0.5f, std::numeric_limits<std::int32_t>::min()));
  EXPECT_GE(v, 0.0f);
  EXPECT_LE(v, 1.0f);
  // An octave's offset leaves an infinity infinite, so both signs end up in the same slices.
  EXPECT_EQ(qb::FractalValueNoise(0.5f, 0.5f, inf, 3), qb::FractalValueNoise(0.5f, 0.5f, -inf, 3));
}

TEST(OctaveSums, KnownValues) {
  struct Case {
    std::int32_t octaves;
    float fractal, turbulent, ridged;
  };
  // The one-octave row follows from v = 0.73346287: turbulent is |2v - 1| = 0.46692574, and ridged
  // is (1 - 0.46692574)^2 = 0.284168.
  const Case cases[] = {
      {1, 0.73346287f, 0.46692574f, 0.284168154f},
      {3, 0.709119976f, 0.418240041f, 0.351236045f},
      {8, 0.657462299f, 0.428343296f, 0.349958569f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qb::FractalValueNoise(0.37f, 1.91f, 2.5f, c.octaves), c.fractal) << c.octaves;
    EXPECT_EQ(qb::TurbulentNoise(0.37f, 1.91f, 2.5f, c.octaves), c.turbulent) << c.octaves;
    EXPECT_EQ(qb::RidgedNoise(0.37f, 1.91f, 2.5f, c.octaves), c.ridged) << c.octaves;
  }
  EXPECT_EQ(qb::TruncToInt32(83.0f * 2.5f), 207);
}

TEST(OctaveSums, OctaveSlicesForTimeZero) {
  // The offset o * 2631.93 is truncated only after the multiplication: octave 2 gives 5263.86 and
  // slice 5263, where doubling a truncated 2631 would give 5262.
  const std::int32_t expected[8] = {0, 2631, 5263, 7895, 10527, 13159, 15791, 18423};
  for (std::int32_t o = 0; o < 8; ++o) {
    EXPECT_EQ(qb::OctaveSlice(83.0f * 0.0f, o), expected[o]) << o;
  }
}

TEST(OctaveSums, SingleOctaveIsValueNoiseAndOctavesAreWeightedSlices) {
  FloatSource rng(20240611u);
  for (int n = 0; n < 20000; ++n) {
    // Separate statements fix the order of the draws; as arguments of one call their order would
    // be unspecified.
    const float x = rng.Uniform(-300.0f, 300.0f);
    const float y = rng.Uniform(-300.0f, 300.0f);
    const float z = rng.Uniform(-50.0f, 50.0f);
    const float v = qb::ValueNoise(x, y, z);
    const float t = 2.0f * v - 1.0f;
    const float abs = t < 0.0f ? -t : t;
    const float r = 1.0f - abs;
    ASSERT_EQ(qb::FractalValueNoise(x, y, z, 1), v) << x << ' ' << y << ' ' << z;
    ASSERT_EQ(qb::TurbulentNoise(x, y, z, 1), abs) << x << ' ' << y << ' ' << z;
    ASSERT_EQ(qb::RidgedNoise(x, y, z, 1), r * r) << x << ' ' << y << ' ' << z;
    // Two octaves: slice of octave 1 lies 2631.93 slices on, at double frequency.
    const float p = 83.0f * z;
    const float n0 = qb::ValueNoiseSlice(x, y, qb::TruncToInt32(p));
    const float n1 = qb::ValueNoiseSlice(2.0f * x, 2.0f * y, qb::TruncToInt32(p + 2631.93f));
    // Weights halve with each octave, and dividing by their sum, 0.75, keeps the result in the
    // range of a single slice.
    ASSERT_EQ(qb::FractalValueNoise(x, y, z, 2), (n0 * 0.5f + n1 * 0.25f) / 0.75f)
        << x << ' ' << y << ' ' << z;
    ASSERT_GE(v, 0.0f);
    ASSERT_LE(v, 1.0f);
  }
}

}  // namespace
