// Properties and correctly rounded reference values of our sine, cosine and
// power. These run on every platform: the results must not depend on it.
#include "numeric/portable_math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "tests/noise/test_random.h"

namespace {

using qb::testing::FloatSource;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Tells 0.0f from -0.0f, which compare equal as floats.
std::uint32_t Bits(float v) {
  return std::bit_cast<std::uint32_t>(v);
}
// Relies on NaN being unequal to itself; compiler options that assume there are no NaNs could turn
// this into a constant false.
bool IsNaN(float v) {
  return v != v;
}

TEST(SinCos, CorrectlyRoundedValues) {
  // Correctly rounded sin and cos of each single, from 400-bit arithmetic.
  struct Case {
    float x, sin, cos;
  };
  // Near multiples of pi / 2 the result is the tiny distance to the multiple: the single
  // 1.57079637 lies about 4.37e-8 above pi / 2, so its cosine is -4.37e-8 and not 0. The large
  // arguments test the reduction by many turns. Singles near 1e10 are 1024 apart, so the expected
  // values hold for the exact value of the single and not for its neighbours.
  const Case cases[] = {
      {1.0f, 0.841470957f, 0.540302277f},
      {0.5f, 0.47942555f, 0.87758255f},
      {-2.0f, -0.909297407f, -0.416146845f},
      {3.0f, 0.141120002f, -0.989992499f},
      {10.0f, -0.54402113f, -0.839071512f},
      {100.0f, -0.506365657f, 0.862318873f},
      {1000.5f, 0.995273948f, 0.0971069038f},
      {1.57079637f, 1.0f, -4.37113883e-08f},
      {3.14159274f, -8.74227766e-08f, -1.0f},
      {6.28318548f, 1.74845553e-07f, 1.0f},
      {12345.6777f, -0.704269886f, 0.709932327f},
      {1000000.0f, -0.349993497f, 0.936752141f},
      {16777215.0f, -0.948232651f, -0.317576468f},
      {1e+10f, -0.487506032f, 0.873119652f},
      {9.99999978e+21f, -0.734081507f, 0.679061353f},
      {3.39999995e+38f, -0.24408488f, 0.969753861f},
      {-7.00000026e+30f, 0.999730527f, -0.0232130047f},
      {0.000244140625f, 0.000244140625f, 1.0f},
      {0.785398185f, 0.707106769f, 0.707106769f},
      {-1048575.88f, -0.21024546f, 0.977648616f},
      {1048576.0f, 0.330493152f, 0.943808377f},
      // Results lying very close to a halfway point between two singles.
      {0.000443632976f, 0.000443632947f, 0.999999881f},
      {0.000955778232f, 0.000955778116f, 0.999999523f},
      {0.00298011722f, 0.0029801128f, 0.99999553f},
      {0.00465150783f, 0.00465149106f, 0.999989152f},
      {0.0195492618f, 0.0195480175f, 0.999808908f},
      {0.0528878346f, 0.0528631806f, 0.998601794f},
      {0.214912131f, 0.213261589f, 0.976995111f},
      {0.376558989f, 0.36772272f, 0.929935455f},
      {0.474853545f, 0.457208216f, 0.889359713f},
      {0.784620881f, 0.706556976f, 0.707656205f},
      {1.25763869f, 0.95136553f, 0.308064222f},
      {1.30129235e+31f, 0.289508939f, -0.957175314f},
      {1.72699834e+20f, -0.246833339f, 0.969057977f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qb::SinF(c.x), c.sin) << c.x;
    EXPECT_EQ(qb::CosF(c.x), c.cos) << c.x;
    float s = 0.0f;
    float co = 0.0f;
    // The combined call meets the same table, so callers can swap it for the two separate calls
    // without changing a result.
    qb::SinCosF(c.x, &s, &co);
    EXPECT_EQ(s, c.sin) << c.x;
    EXPECT_EQ(co, c.cos) << c.x;
  }
}

TEST(SinCos, SpecialArguments) {
  // Sine keeps the sign of zero, which shows only in the bits; cosine is 1 for either zero.
  EXPECT_EQ(Bits(qb::SinF(0.0f)), Bits(0.0f));
  EXPECT_EQ(Bits(qb::SinF(-0.0f)), Bits(-0.0f));
  EXPECT_EQ(qb::CosF(0.0f), 1.0f);
  EXPECT_EQ(qb::CosF(-0.0f), 1.0f);
  // For tiny x the next term of the sine, x^3 / 6, is far below the last place, so x itself is the
  // rounded result.
  EXPECT_EQ(qb::SinF(1e-45f), 1e-45f);
  EXPECT_EQ(qb::SinF(-1e-30f), -1e-30f);
  EXPECT_EQ(qb::CosF(1e-30f), 1.0f);
  // Sine and cosine have no limit at infinity, hence NaN. NaN equals nothing, so EXPECT_EQ could
  // not check it.
  for (const float v : {kInf, -kInf, kNaN}) {
    EXPECT_TRUE(IsNaN(qb::SinF(v))) << v;
    EXPECT_TRUE(IsNaN(qb::CosF(v))) << v;
  }
}

TEST(SinCos, OddEvenSymmetryRangeAndSinCosAgreement) {
  // Bit patterns spread over every exponent, positive side.
  for (std::uint32_t b = 0x00000001u; b < 0x7F800000u; b += 0x000F4243u) {
    // b stays below 0x7F800000, the pattern of infinity, so x is finite and positive. The step is
    // 1000003 against 2^23 patterns per exponent, which gives about eight arguments for each.
    const float x = std::bit_cast<float>(b);
    const float s = qb::SinF(x);
    const float c = qb::CosF(x);
    float both[2] = {0.0f, 0.0f};
    qb::SinCosF(x, &both[0], &both[1]);
    ASSERT_EQ(Bits(both[0]), Bits(s)) << x;
    ASSERT_EQ(Bits(both[1]), Bits(c)) << x;
    ASSERT_EQ(Bits(qb::SinF(-x)), Bits(-s)) << x;
    ASSERT_EQ(Bits(qb::CosF(-x)), Bits(c)) << x;
    // 1 is itself a single, so correct rounding cannot carry a result past it.
    ASSERT_LE(std::fabs(s), 1.0f) << x;
    ASSERT_LE(std::fabs(c), 1.0f) << x;
  }
}

TEST(PowF, CorrectlyRoundedValues) {
  // Correctly rounded b^e, from 400-bit arithmetic. The e = 1.5, 2 and 1.25
  // cases are exact halfway points between two singles: ties go to even.
  struct Case {
    float b, e, expected;
  };
  // The row 0.50012207 ^ 2 is such a tie: the base is 4097 / 8192 and its square 16785409 / 2^26.
  // That numerator needs 25 bits; the 24-bit neighbours are 8392704 and 8392705 over 2^25, and the
  // even one gives 0.25012207. An error just above the tie before the last rounding would give the
  // other.
  const Case cases[] = {
      {0.5f, 0.100000001f, 0.93303299f},
      {0.300000012f, 2.20000005f, 0.0707402825f},
      {0.899999976f, 4.0f, 0.656099916f},
      {0.00100000005f, 0.5f, 0.0316227786f},
      {0.75f, 3.9000001f, 0.325640887f},
      {1e-30f, 4.0f, 0.0f},
      {1e-30f, 0.100000001f, 0.000999999931f},
      {0.99999994f, 0.100000001f, 1.0f},
      {0.123456791f, 1.23450005f, 0.075591892f},
      {1.40129846e-45f, 0.5f, 3.74339207e-23f},
      {1.40129846e-45f, 1.0f, 1.40129846e-45f},
      {1.00000001e-10f, 3.70000005f, 9.99998982e-38f},
      {0.999000013f, 3.0f, 0.997003019f},
      {0.25195694f, 1.5f, 0.126470566f},
      {0.255893707f, 1.5f, 0.129446238f},
      {0.345615387f, 1.5f, 0.203184038f},
      {0.393070221f, 1.5f, 0.246436596f},
      {0.50012207f, 2.0f, 0.25012207f},
      {0.674515724f, 1.25f, 0.611279845f},
      {0.880738258f, 1.25f, 0.853215218f},
      // Results lying very close to a halfway point between two singles.
      {0.00938891713f, 2.29999995f, 2.17278011e-05f},
      {0.0125517035f, 2.29999995f, 4.23658785e-05f},
      {0.0176974237f, 0.100000001f, 0.668022394f},
      {0.0181370117f, 1.10000002f, 0.0121456925f},
      {0.0234015342f, 1.10000002f, 0.0160756558f},
      {0.0521932133f, 1.10000002f, 0.0388486013f},
      {0.32425499f, 0.370000005f, 0.659216464f},
      {0.352147251f, 3.70000005f, 0.0210319683f},
  };
  for (const Case& c : cases) {
    // Two rows end at a limit: 1e-30 ^ 4 is 1e-120, far below the smallest subnormal, so 0;
    // 0.99999994 ^ 0.1 is about 1 - 6e-9, closer to 1 than to the next single below.
    EXPECT_EQ(qb::PowF(c.b, c.e), c.expected) << c.b << " ^ " << c.e;
  }
}

TEST(PowF, SpecialArguments) {
  for (const float e : {0.1f, 0.5f, 1.0f, 2.5f, 4.0f}) {
    EXPECT_EQ(Bits(qb::PowF(0.0f, e)), Bits(0.0f)) << e;
    EXPECT_EQ(qb::PowF(1.0f, e), 1.0f) << e;
  }
  // A zero exponent wins over the base, even NaN, and a base of 1 wins over a NaN exponent, as in
  // the C library's pow.
  for (const float b : {0.0f, 0.25f, 1.0f, 3.0f, -2.0f, kInf, kNaN}) {
    EXPECT_EQ(qb::PowF(b, 0.0f), 1.0f) << b;
    EXPECT_EQ(qb::PowF(b, -0.0f), 1.0f) << b;
  }
  EXPECT_EQ(qb::PowF(1.0f, kNaN), 1.0f);
  EXPECT_TRUE(IsNaN(qb::PowF(kNaN, 2.0f)));
  EXPECT_TRUE(IsNaN(qb::PowF(0.5f, kNaN)));
  // A finite negative base has a real power only for integer exponents; there an odd one keeps the
  // sign and an even one drops it. The zeros below follow the same rule.
  EXPECT_TRUE(IsNaN(qb::PowF(-8.0f, 0.5f)));
  EXPECT_EQ(qb::PowF(-2.0f, 3.0f), -8.0f);
  EXPECT_EQ(qb::PowF(-2.0f, 2.0f), 4.0f);
  EXPECT_EQ(Bits(qb::PowF(-0.0f, 3.0f)), Bits(-0.0f));
  EXPECT_EQ(qb::PowF(0.0f, -1.0f), kInf);
  EXPECT_EQ(qb::PowF(-0.0f, -1.0f), -kInf);
  EXPECT_EQ(qb::PowF(0.5f, kInf), 0.0f);
  EXPECT_EQ(qb::PowF(0.5f, -kInf), kInf);
  EXPECT_EQ(qb::PowF(-1.0f, kInf), 1.0f);
  EXPECT_EQ(qb::PowF(kInf, 0.5f), kInf);
  EXPECT_EQ(qb::PowF(kInf, -0.5f), 0.0f);
  // 2^128 is the first power of two past the largest finite single, so it overflows to infinity.
  EXPECT_EQ(qb::PowF(2.0f, 128.0f), kInf);
  EXPECT_EQ(qb::PowF(2.0f, 127.0f), 0x1p127f);
  EXPECT_EQ(qb::PowF(2.0f, -149.0f), 0x1p-149f);
  // 2^-150 lies exactly halfway between 0 and the smallest subnormal, 2^-149, and the tie goes to
  // the even one, 0.
  EXPECT_EQ(qb::PowF(2.0f, -150.0f), 0.0f);
  EXPECT_EQ(qb::PowF(0.5f, 2.0f), 0.25f);
}

TEST(PowF, ExactExponentsMatchCorrectlyRoundedArithmetic) {
  // b^1 = b, b^2 = b*b and b^0.5 = sqrt(b) are correctly rounded in IEEE
  // arithmetic too, so a correctly rounded power agrees with them exactly.
  FloatSource rng(31337u);
  // These references take at most one rounded operation and no high-precision library, so many
  // random bases can be checked wherever the tests run.
  for (int n = 0; n < 100000; ++n) {
    const float b = rng.Uniform(0.0f, 1.0f);
    ASSERT_EQ(qb::PowF(b, 1.0f), b) << b;
    ASSERT_EQ(qb::PowF(b, 2.0f), b * b) << b;
    ASSERT_EQ(qb::PowF(b, 0.5f), std::sqrt(b)) << b;
  }
}

}  // namespace
