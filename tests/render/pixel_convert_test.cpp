#include "render/pixel_convert.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

namespace qb {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(PixelConvert, EightBitWriteBack) {
  // Values are limited to 0..1, scaled by 255 and rounded to nearest: 0.998 gives 254.49 and
  // stores 254, 0.999 gives 254.75 and stores 255. NaN of either sign stores 0.
  const struct {
    float x;
    int expected;
  } cases[] = {
      {1.0f, 255}, {0.5f, 128},   {0.998f, 254}, {1.5f, 255},  {-0.2f, 0},
      {kNaN, 0},   {-kNaN, 0},    {kInf, 255},   {-kInf, 0},   {0.0f, 0},
      {-0.0f, 0},  {0.00196f, 0}, {0.00197f, 1}, {1e30f, 255}, {0.999f, 255},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StoreChannel<Pixel8>(c.x), c.expected) << c.x;
  }
}

// Full scale is 32768, not 65535: 1e-5 scales to 0.33 and stores 0, 2e-5 scales to 0.66 and stores
// 1.
TEST(PixelConvert, SixteenBitWriteBack) {
  const struct {
    float x;
    int expected;
  } cases[] = {
      {1.0f, 32768}, {0.5f, 16384}, {2.0f, 32768}, {-1.0f, 0}, {kNaN, 0},
      {kInf, 32768}, {-kInf, 0},    {0.0f, 0},     {1e-5f, 0}, {2e-5f, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StoreChannel<Pixel16>(c.x), c.expected) << c.x;
  }
}

TEST(PixelConvert, FloatStoresValuesAsTheyCome) {
  const std::uint32_t payloadNaN = 0x7FC0DEADu;
  const float cases[] = {
      1.5f, -0.25f, kInf, -kInf, -0.0f, 1e-40f, std::bit_cast<float>(payloadNaN)};
  for (float x : cases) {
    // With == a NaN would fail against itself and -0 would pass for 0, so the bits are compared.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(StoreChannel<PixelFloat>(x)),
              std::bit_cast<std::uint32_t>(x));
    const PixelFloat p{x, x, x, x};
    const PixelF f = ToPixelF(p);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(f.r), std::bit_cast<std::uint32_t>(x));
  }
}

TEST(PixelConvert, EveryEightBitValueSurvivesTheRoundTrip) {
  for (int s = 0; s <= 255; ++s) {
    const auto c = static_cast<std::uint8_t>(s);
    const PixelF x = ToPixelF(Pixel8{c, c, c, c});
    // Reading multiplies by a rounded 1/255; the error stays far below half a step, so rounding on
    // the way back recovers s.
    EXPECT_EQ(x.r, static_cast<float>(s) * 0.003921569f);
    const Pixel8 back = FromPixelF<Pixel8>(x);
    ASSERT_EQ(back.red, s);
  }
}

TEST(PixelConvert, EverySixteenBitValueSurvivesTheRoundTrip) {
  for (int s = 0; s <= 32768; ++s) {
    const auto c = static_cast<std::uint16_t>(s);
    const PixelF x = ToPixelF(Pixel16{c, c, c, c});
    // Division by a power of two is exact here, so no tolerance is needed.
    ASSERT_EQ(x.g, static_cast<float>(s) / 32768.0f);
    ASSERT_EQ(FromPixelF<Pixel16>(x).green, s);
  }
  // Stored values beyond the 16-bit range of this depth come back clamped.
  EXPECT_EQ(FromPixelF<Pixel16>(ToPixelF(Pixel16{65535, 40000, 32769, 0})).alpha, 32768);
}

// Pixels that pass through are copied, not converted: the copy must be the
// round trip's bytes for every stored value.
TEST(PixelConvert, KeepPixelIsTheRoundTripForEveryValue) {
  for (int s = 0; s <= 65535; ++s) {
    const auto c = static_cast<std::uint16_t>(s);
    const Pixel16 p{c, static_cast<std::uint16_t>(65535 - s), c,
                    static_cast<std::uint16_t>(s ^ 0x5A5A)};
    const Pixel16 want = FromPixelF<Pixel16>(ToPixelF(p)), got = KeepPixel(p);
    ASSERT_EQ(std::memcmp(&want, &got, sizeof want), 0) << s;
    if (s > 255) continue;
    const auto b = static_cast<std::uint8_t>(s);
    const Pixel8 p8{b, static_cast<std::uint8_t>(255 - s), b, static_cast<std::uint8_t>(s ^ 0x5A)};
    const Pixel8 want8 = FromPixelF<Pixel8>(ToPixelF(p8)), got8 = KeepPixel(p8);
    ASSERT_EQ(std::memcmp(&want8, &got8, sizeof want8), 0) << s;
  }
  const float specials[] = {1.5f,
                            -0.25f,
                            kInf,
                            -0.0f,
                            1e-40f,
                            std::bit_cast<float>(0x7FC0DEADu),
                            std::bit_cast<float>(0xFF800001u)};
  for (float x : specials) {
    const PixelFloat p{x, -x, x, 0.5f};
    const PixelFloat want = FromPixelF<PixelFloat>(ToPixelF(p)), got = KeepPixel(p);
    EXPECT_EQ(std::memcmp(&want, &got, sizeof want), 0) << std::bit_cast<std::uint32_t>(x);
  }
}

// Each channel gets a different value, so that any swap shows.
TEST(PixelConvert, ChannelsKeepTheirPlaces) {
  const Pixel8 p{10, 20, 30, 40};  // alpha, red, green, blue in memory
  const PixelF x = ToPixelF(p);
  EXPECT_EQ(x.a, 10.0f * 0.003921569f);
  EXPECT_EQ(x.r, 20.0f * 0.003921569f);
  EXPECT_EQ(x.g, 30.0f * 0.003921569f);
  EXPECT_EQ(x.b, 40.0f * 0.003921569f);
  const Pixel8 back = FromPixelF<Pixel8>(x);
  EXPECT_EQ(back.alpha, 10);
  EXPECT_EQ(back.red, 20);
  EXPECT_EQ(back.green, 30);
  EXPECT_EQ(back.blue, 40);

  const PixelF y{0.25f, 0.5f, 0.75f, 1.0f};  // r, g, b, a
  const PixelFloat f = FromPixelF<PixelFloat>(y);
  EXPECT_EQ(f.red, 0.25f);
  EXPECT_EQ(f.green, 0.5f);
  EXPECT_EQ(f.blue, 0.75f);
  EXPECT_EQ(f.alpha, 1.0f);
}

}  // namespace
}  // namespace qb
