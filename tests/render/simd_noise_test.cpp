// The lane noise of every vector target against the scalar noise, bit for
// bit: value-noise slices and flow vectors of every noise type, at points that
// straddle lattice cells (so that the flow taps of one vector fall in
// different cells), far from the origin, around the reach within which the
// cells' indices are exact and at non-finite positions; and the lane power
// against PowF.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "noise/flow_field.h"
#include "noise/value_noise.h"
#include "numeric/portable_math.h"
#include "render/lane_rows.h"
#include "render/simd_target.h"
#include "tests/noise/test_random.h"
#include "tests/render/test_settings.h"

namespace qb {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::vector<float> Points(std::uint32_t seed, float lo, float hi) {
  testing::FloatSource src(seed);
  std::vector<float> p;
  for (int i = 0; i < 4093; ++i) p.push_back(src.Uniform(lo, hi));  // a partial last vector
  // Just below, at and above cell boundaries, large and non-finite values.
  for (float v : {-0.0f, 0.0f, 0.999999f, 1.0f, -1.0f, -0.0005f, 8388607.5f, 16777216.0f, 3e9f,
                  -3e9f, 1e30f, kNaN, kInf, -kInf}) {
    p.push_back(v);
  }
  return p;
}

std::vector<SimdTarget> VectorTargets() {
  std::vector<SimdTarget> targets;
  for (std::int32_t i = 1; i < kSimdTargetCount; ++i) {
    if (SimdTargetAvailable(static_cast<SimdTarget>(i)))
      targets.push_back(static_cast<SimdTarget>(i));
  }
  return targets;
}

TEST(SimdNoise, ValueNoiseSlicesMatchTheScalarSlice) {
  const std::vector<float> x = Points(11, -40.0f, 40.0f);
  const std::vector<float> y = Points(12, -40.0f, 40.0f);
  const auto n = static_cast<std::int32_t>(x.size());
  for (const SimdTarget target : VectorTargets()) {
    for (std::int32_t k : {0, 7, -3, INT32_MIN}) {
      std::vector<float> got(x.size());
      LaneRowsOf(target)->valueNoiseSlices(x.data(), y.data(), k, n, got.data());
      for (std::size_t i = 0; i < x.size(); ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i]),
                  std::bit_cast<std::uint32_t>(ValueNoiseSlice(x[i], y[i], k)))
            << SimdTargetName(target) << " at (" << x[i] << ", " << y[i] << "), slice " << k;
      }
    }
  }
}

// The lane flow vectors of `target` at (x[i], y[i]) against FlowVector, by bits.
void ExpectFlowVectorsMatch(const std::vector<float>& x, const std::vector<float>& y,
                            const RenderSettings& s, SimdTarget target) {
  std::vector<float> vx(x.size()), vy(x.size());
  LaneRowsOf(target)->flowVectors(x.data(), y.data(), static_cast<std::int32_t>(x.size()), s,
                                  vx.data(), vy.data());
  for (std::size_t i = 0; i < x.size(); ++i) {
    float wx = 0.0f, wy = 0.0f;
    FlowVector(x[i], y[i], s, &wx, &wy);
    ASSERT_EQ(std::bit_cast<std::uint32_t>(vx[i]), std::bit_cast<std::uint32_t>(wx))
        << SimdTargetName(target) << " type " << s.noiseType << " octaves " << s.octaves
        << " scale " << s.flowScale << " at (" << x[i] << ", " << y[i] << ")";
    ASSERT_EQ(std::bit_cast<std::uint32_t>(vy[i]), std::bit_cast<std::uint32_t>(wy))
        << SimdTargetName(target) << " type " << s.noiseType << " octaves " << s.octaves
        << " scale " << s.flowScale << " at (" << x[i] << ", " << y[i] << ")";
  }
}

TEST(SimdNoise, FlowVectorsMatchTheScalarFieldForEveryType) {
  const std::vector<float> x = Points(21, -0.5f, 1.5f);
  const std::vector<float> y = Points(22, -0.5f, 1.5f);
  for (const SimdTarget target : VectorTargets()) {
    for (std::int32_t type = 0; type <= 6; ++type) {
      for (std::int32_t octaves : {0, 1, 4, 8}) {
        RenderSettings s = test::BusySettings(64, 48);
        s.noiseType = type;
        s.octaves = octaves;
        s.flowScale = type == 4 ? 3.0f : 40.0f;  // many cells per frame
        ExpectFlowVectorsMatch(x, y, s, target);
      }
    }
  }
}

// Taps from inside the reach within which every octave's cell index stays
// exact with a margin (2^(24 - octaves) lattice units from the origin) to
// beyond where the top octave's next cell index rounds (twice as far), in
// order, so that whole vectors lie on either side and some straddle the reach.
TEST(SimdNoise, FlowVectorsMatchTheScalarFieldAroundTheReachOfExactCells) {
  std::vector<float> x, y;
  for (int i = 0; i < 4096; ++i) {
    x.push_back(-2.5f + 5.0f * (static_cast<float>(i) / 4095.0f));
    y.push_back(x.back() * 0.75f);
  }
  for (const SimdTarget target : VectorTargets()) {
    for (std::int32_t type = 0; type <= 6; ++type) {
      for (std::int32_t octaves : {1, 4, 8}) {
        RenderSettings s = test::BusySettings(64, 48);
        s.noiseType = type;
        s.octaves = octaves;
        s.flowScale = std::bit_cast<float>(static_cast<std::uint32_t>(151 - octaves) << 23);
        ExpectFlowVectorsMatch(x, y, s, target);
      }
    }
  }
}

// Taps at the ends of the 32-bit cell index range, just inside and just
// outside [-2^31, 2^31) at every octave: where the integer of a cell comes
// from a conversion that rounds down rather than from the floor, the two
// must agree there too (INT32_MIN outside).
TEST(SimdNoise, FlowVectorsMatchTheScalarFieldAtTheEndsOfTheCellIndexRange) {
  RenderSettings s = test::BusySettings(64, 48);
  s.flowScale = 1.0f;
  const FlowDrift drift = MakeFlowDrift(s);
  std::vector<float> x, y;
  for (const float end : {-0x1p31f, 0x1p31f, -0x1p30f, 0x1p30f}) {
    for (int k = -24; k <= 24; ++k) {
      const float at = end + static_cast<float>(k) * 128.0f;
      x.push_back(at - drift.x);
      y.push_back(0.3f + static_cast<float>(k) * 0.01f);
      x.push_back(0.3f + static_cast<float>(k) * 0.01f);
      y.push_back(at - drift.y);
    }
  }
  for (const SimdTarget target : VectorTargets()) {
    for (std::int32_t type = 0; type <= 6; ++type) {
      for (std::int32_t octaves : {1, 2, 8}) {
        s.noiseType = type;
        s.octaves = octaves;
        ExpectFlowVectorsMatch(x, y, s, target);
      }
    }
  }
}

// The mask's bases in [0, 1] (with the results nearest a halfway point between
// two singles, where the fast path must defer), subnormal, special and
// out-of-range bases, at the falloff's exponents and beyond the fast range.
TEST(SimdNoise, LanePowerMatchesPowF) {
  testing::FloatSource src(2024);
  std::vector<float> base;
  for (int i = 0; i < 20011; ++i) base.push_back(src.Uniform(0.0f, 1.0f));
  for (int i = 0; i < 200; ++i) base.push_back(src.Uniform(0.0f, 1e-6f));
  for (float b :
       {0.0f,          -0.0f,       1.0f,         0.99999994f, 0x1p-126f,    0x1.fffffcp-127f,
        1.4e-45f,      1e-30f,      0.25195694f,  0.50012207f, 0.674515724f, 0.00938891713f,
        0.0176974237f, 0.32425499f, 0.352147251f, 2.0f,        3e38f,        -0.5f,
        -2.0f,         kNaN,        kInf,         -kInf}) {
    base.push_back(b);
  }
  const auto n = static_cast<std::int32_t>(base.size());
  std::vector<float> got(base.size());
  for (const SimdTarget target : VectorTargets()) {
    for (const float e : {0.1f, 0.37f, 0.5f, 1.0f, 1.1f,  1.25f, 1.5f, 2.0f,   2.2f, 2.3f, 3.7f,
                          3.9f, 4.0f,  8.0f, 8.5f, -1.0f, -8.0f, 0.0f, 1e-30f, kNaN, kInf}) {
      LaneRowsOf(target)->powers(base.data(), e, n, got.data());
      for (std::size_t i = 0; i < base.size(); ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i]),
                  std::bit_cast<std::uint32_t>(PowF(base[i], e)))
            << SimdTargetName(target) << ": " << base[i] << " ^ " << e;
      }
    }
  }
}

}  // namespace
}  // namespace qb
