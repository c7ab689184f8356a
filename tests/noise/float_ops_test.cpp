/*
 * Pins TruncToInt32 and FloorF to exact results at the points where singles change behaviour:
 * signed zero, the smallest subnormal, the last values with a fraction, the ends of the 32-bit
 * range, infinities and NaN.
 */
#include "numeric/float_ops.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

TEST(TruncToInt32, TruncatesTowardZeroAndMapsEverythingElseToMin) {
  struct Case {
    float v;
    std::int32_t expected;
  };
  // The minimum stands both for the true result of -2^31 and for NaN or out-of-range input, so the
  // result alone does not tell them apart.
  const Case cases[] = {
      {0.0f, 0},
      {-0.0f, 0},
      {-0.5f, 0},
      {0.99999994f, 0},
      {12.9f, 12},
      {-12.9f, -12},
      {-1.0f, -1},
      {1e-45f, 0},
      {16777215.0f, 16777215},
      {2147483520.0f, 2147483520},  // largest single below 2^31
      {-2147483648.0f, kMin},       // -2^31 itself is in range
      {2147483648.0f, kMin},        // 2^31 is not
      {-2147483904.0f, kMin},       // next single below -2^31
      {3.4e38f, kMin},
      {-3.4e38f, kMin},
      {kInf, kMin},
      {-kInf, kMin},
      {kNaN, kMin},
      {-kNaN, kMin},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qb::TruncToInt32(c.v), c.expected) << c.v;
  }
}

TEST(FloorF, RoundsDownAndPassesNonFiniteThrough) {
  struct Case {
    float v;
    float expected;
  };
  // From 2^23 = 8388608 on singles have no fraction bits, so 8388607.5 is the largest one that
  // floor changes.
  const Case cases[] = {
      {0.0f, 0.0f},
      {0.5f, 0.0f},
      {1e-45f, 0.0f},
      {-1e-45f, -1.0f},
      {-0.5f, -1.0f},
      {-1.0f, -1.0f},
      {1.99999988f, 1.0f},
      {-1.00000012f, -2.0f},
      {-0.25f, -1.0f},
      {3.0f, 3.0f},
      {8388607.5f, 8388607.0f},
      {-8388607.5f, -8388608.0f},
      {8388608.0f, 8388608.0f},
      {-16777216.0f, -16777216.0f},
      {1e30f, 1e30f},
      {-1e30f, -1e30f},
      {kInf, kInf},
      {-kInf, -kInf},
  };
  for (const Case& c : cases) {
    // Bits are compared because 0.0f == -0.0f would let a wrong zero sign pass.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(qb::FloorF(c.v)),
              std::bit_cast<std::uint32_t>(c.expected))
        << c.v;
  }
  EXPECT_EQ(std::bit_cast<std::uint32_t>(qb::FloorF(-0.0f)), std::bit_cast<std::uint32_t>(-0.0f));
  // Two NaN results compare unequal; an ordinary number returned twice would be equal and fail.
  EXPECT_NE(qb::FloorF(kNaN), qb::FloorF(kNaN));
}

}  // namespace
