/*
 * Checks how FlowVector turns a position and render settings into a direction. A fixed table pins
 * exact components, then a random sweep checks two general rules: the vector has unit length
 * unless the field is nearly flat, and passing in the result of MakeFlowDrift gives the same bits
 * as the settings alone. Both tests build their settings through the Flow helper and then set the
 * time-related fields they need.
 */
#include "noise/flow_field.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "core/param_id.h"
#include "tests/noise/test_random.h"

namespace {

using qb::testing::FloatSource;

// Fields not passed in keep the defaults of RenderSettings, so a change of those defaults can
// reach the exact values in the table below.
qb::RenderSettings Flow(float flowScale, std::int32_t octaves, std::int32_t noiseType,
                        std::int32_t seed) {
  qb::RenderSettings s;
  s.flowScale = flowScale;
  s.octaves = octaves;
  s.noiseType = noiseType;
  s.seed = seed;
  return s;
}

TEST(FlowVector, KnownDirectionsAtTimeZero) {
  struct Case {
    float x, y;
    qb::RenderSettings settings;
    float vx, vy;
  };
  // The second row repeats the first with speed 50 and expects the same direction: speed must not
  // move the field before time has passed.
  qb::RenderSettings withSpeed = Flow(1.0f, 3, qb::Curl, 0);
  withSpeed.speed = 50.0f;
  const Case cases[] = {
      {0.5f, 0.5f, Flow(1.0f, 3, qb::Curl, 0), -0.531891704f, 0.846812367f},
      {0.5f, 0.5f, withSpeed, -0.531891704f, 0.846812367f},
      {0.25f, 0.75f, Flow(2.5f, 2, qb::Turbulent, 7), 0.900097549f, -0.435688108f},
      {0.25f, 0.75f, Flow(2.5f, 2, qb::Cellular, 7), 0.760403395f, 0.649450958f},
      {0.25f, 0.75f, Flow(2.5f, 2, qb::Simplex, 7), 0.541781545f, -0.840519428f},
      {0.25f, 0.75f, Flow(2.5f, 2, qb::Ridged, 7), -0.56829232f, 0.822826743f},
      {0.25f, 0.75f, Flow(2.5f, 8, qb::Curl, 7), 0.619199753f, 0.785233498f},
      // Scale 0: one sample point, one direction for the whole image.
      {0.0f, 0.0f, Flow(0.0f, 3, qb::Curl, 0), 0.0f, -1.0f},
      {0.9f, 0.1f, Flow(0.0f, 3, qb::Curl, 0), 0.0f, -1.0f},
      // (3, 0) is a lattice point: the fade is flat, all three samples agree.
      {0.0f, 0.0f, Flow(0.0f, 1, qb::Curl, 0), 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    // Starting from 1 shows that FlowVector writes the zeros of the flat row itself instead of
    // leaving its outputs alone.
    float vx = 1.0f;
    float vy = 1.0f;
    qb::FlowVector(c.x, c.y, c.settings, &vx, &vy);
    EXPECT_EQ(vx, c.vx) << c.x << ' ' << c.y << " type " << c.settings.noiseType;
    EXPECT_EQ(vy, c.vy) << c.x << ' ' << c.y << " type " << c.settings.noiseType;
  }
}

TEST(FlowVector, UnitLengthUnlessFlatAndDriftOverloadAgrees) {
  FloatSource rng(4242u);
  int normalised = 0;
  for (int n = 0; n < 20000; ++n) {
    qb::RenderSettings s =
        Flow(rng.Uniform(0.0f, 10.0f), rng.Int(1, 8), rng.Int(0, 6), rng.Int(-50, 50));
    s.timeSeconds = rng.Uniform(0.0f, 1000.0f);
    s.speed = rng.Uniform(-100.0f, 100.0f);
    s.evolution = rng.Uniform(-20.0f, 20.0f);
    const float x = rng.Uniform(-0.5f, 1.5f);
    const float y = rng.Uniform(-0.5f, 1.5f);
    float vx = 0.0f;
    float vy = 0.0f;
    qb::FlowVector(x, y, s, &vx, &vy);
    // Forming the drift once per frame changes nothing.
    float dx = 0.0f;
    float dy = 0.0f;
    qb::FlowVector(x, y, s, qb::MakeFlowDrift(s), &dx, &dy);
    ASSERT_EQ(std::bit_cast<std::uint32_t>(dx), std::bit_cast<std::uint32_t>(vx)) << n;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(dy), std::bit_cast<std::uint32_t>(vy)) << n;
    const double length = std::sqrt(static_cast<double>(vx) * vx + static_cast<double>(vy) * vy);
    // Lengths between about 1e-6 and 1.5e-6 fail in the else branch: 1.2e-6 is neither normalised
    // nor short enough to count as flat.
    if (length > 1.5e-6) {
      ++normalised;
      ASSERT_NEAR(length, 1.0, 1e-6) << n;
    } else {
      ASSERT_LE(length, 1.0e-6 * 1.0001) << n;
    }
  }
  // Without this count, a FlowVector that returned zero for every input would pass the loop.
  EXPECT_GT(normalised, 19000);
}

}  // namespace
