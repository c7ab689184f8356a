#include "render/melt_kernel.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "render/pixel_convert.h"
#include "render/render_rows.h"
#include "tests/render/test_settings.h"
#include "tests/render/test_world.h"

namespace qb {
namespace {

using test::TestWorld;

std::uint32_t Bits(float f) {
  return std::bit_cast<std::uint32_t>(f);
}

void ExpectSame(const PixelF& got, const PixelF& want) {
  EXPECT_EQ(Bits(got.r), Bits(want.r)) << got.r << " vs " << want.r;
  EXPECT_EQ(Bits(got.g), Bits(want.g)) << got.g << " vs " << want.g;
  EXPECT_EQ(Bits(got.b), Bits(want.b)) << got.b << " vs " << want.b;
  EXPECT_EQ(Bits(got.a), Bits(want.a)) << got.a << " vs " << want.a;
}

bool Same(const PixelF& x, const PixelF& y) {
  return Bits(x.r) == Bits(y.r) && Bits(x.g) == Bits(y.g) && Bits(x.b) == Bits(y.b) &&
         Bits(x.a) == Bits(y.a);
}

// The pixel centre of column j in a world `size` wide, as the row loop forms it.
float Centre(std::int32_t j, std::int32_t size) {
  return (static_cast<float>(j) + 0.5f) * (1.0f / static_cast<float>(size));
}

template <class Pixel>
class MeltKernelTest : public ::testing::Test {};
using Depths = ::testing::Types<Pixel8, Pixel16, PixelFloat>;
TYPED_TEST_SUITE(MeltKernelTest, Depths);

TYPED_TEST(MeltKernelTest, EarlyExitsPassEveryPixelThroughBitForBit) {
  using Pixel = TypeParam;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  TestWorld<Pixel> input(16, 12, 8);
  test::FillBusy(input, 5);
  if constexpr (std::is_same_v<Pixel, PixelFloat>) {
    // Values no integer depth can hold come back untouched as well.
    input.At(0, 0) = {nan, -0.0f, inf, -inf};
    input.At(1, 0) = {std::bit_cast<float>(0x7FC0DEADu), 1e-40f, -3.5f, 7.25f};
  }
  struct Variant {
    float amount, mix;
  };
  const Variant variants[] = {{0.0099f, 1.0f},  {0.0f, 1.0f},  {-5.0f, 1.0f}, {-inf, 1.0f},
                              {50.0f, 0.0009f}, {50.0f, 0.0f}, {50.0f, -inf}, {0.0f, 0.0f}};
  for (const Variant& variant : variants) {
    RenderSettings s = test::BusySettings(16, 12);
    s.amount = variant.amount;
    s.mix = variant.mix;
    s.rotation = nan;  // nothing past the exits may matter
    s.radius = inf;
    TestWorld<Pixel> output(16, 12, 4, true);
    output.FillBytes(std::byte{0xA5});
    RenderRows<Pixel>(input.View(), output.MutableView(), s);
    EXPECT_EQ(output.PixelBytes(), input.PixelBytes()) << variant.amount << " " << variant.mix;
  }
}

TEST(MeltKernel, RimWithoutRougheningKeepsOutsidePixelsExactly) {
  TestWorld<PixelFloat> input(16, 12);
  test::FillBusy(input, 9);
  RenderSettings s = test::BusySettings(16, 12);
  s.flowStrength = 0.0f;
  s.aspect = 1.0f;
  s.rotation = 0.0f;
  s.radius = 4.5f;
  int changed = 0, kept = 0;
  for (std::int32_t i = 0; i < 12; ++i) {
    for (std::int32_t j = 0; j < 16; ++j) {
      const float u = Centre(j, 16), v = Centre(i, 12);
      const double dx = (static_cast<double>(u) - s.centerX) * 16.0;
      const double dy = (static_cast<double>(v) - s.centerY) * 12.0;
      const double d = std::sqrt(dx * dx + dy * dy);
      const PixelF in = ToPixelF(input.At(j, i));
      const PixelF out = MeltPixel<PixelFloat>(u, v, s, input.View(), in);
      if (d >= s.radius + 1e-3) {
        ExpectSame(out, in);
        ++kept;
      } else if (!Same(out, in)) {
        ++changed;
      }
    }
  }
  EXPECT_GT(kept, 50);
  EXPECT_GT(changed, 30);  // the inside melts
}

// With the mask below 2/maxSteps the path has one point, the pixel itself:
// the result is that sample after the alpha handling, mixed with `in`.
TYPED_TEST(MeltKernelTest, SingleSampleAtThePixel) {
  using Pixel = TypeParam;
  TestWorld<Pixel> input(16, 8);
  test::FillBusy(input, 21);
  RenderSettings s = test::BusySettings(16, 8);
  s.centerX = Centre(3, 16);
  s.centerY = Centre(3, 8);
  s.flowStrength = 0.0f;  // no roughening: the mask is a plain function of distance
  s.rotation = 0.0f;
  s.aspect = 1.0f;
  s.radius = 10.0f;
  s.falloff = 0.5f;  // pixel (10, 3) is 7 pixels out: m = 0.216^2.05, about 0.043
  s.maxSteps = 16;
  s.amount = 20.0f;
  s.windStrength = 1.0f;  // would move a second point well away
  s.scatter = 0.5f;

  const float u = Centre(10, 16), v = Centre(3, 8);
  const PixelF in{0.1f, 0.2f, 0.3f, 0.4f};
  const struct {
    float alpha;  // stored alpha as a fraction of full
    float unpremultiply;
    float mix;
  } cases[] = {{0.6f, 0.0f, 1.0f},  {0.6f, 0.0f, 0.5f},   {0.6f, 0.75f, 1.0f},
               {0.6f, 0.75f, 0.3f}, {0.04f, 0.75f, 1.0f}, {0.0f, 0.75f, 1.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "alpha " << c.alpha << " unpremultiply " << c.unpremultiply
                                      << " mix " << c.mix);
    float full = 1.0f;
    if constexpr (std::is_same_v<Pixel, Pixel8>) full = 255.0f;
    if constexpr (std::is_same_v<Pixel, Pixel16>) full = 32768.0f;
    input.At(10, 3).alpha = static_cast<decltype(Pixel::alpha)>(c.alpha * full);
    s.unpremultiply = c.unpremultiply;
    s.mix = c.mix;

    const PixelF p = ToPixelF(input.At(10, 3));  // the sample at a pixel centre
    PixelF avg = p;
    if (c.unpremultiply > 0.001f && p.a > 0.05f) {
      const float iota = 1.0f / p.a;
      avg.r = p.r + (((iota * p.r) - p.r) * c.unpremultiply);
      avg.g = p.g + (((iota * p.g) - p.g) * c.unpremultiply);
      avg.b = p.b + (((iota * p.b) - p.b) * c.unpremultiply);
    }
    if (c.unpremultiply > 0.001f && avg.a > 1e-6f) {
      const float keep = 1.0f - c.unpremultiply;
      avg.r = ((avg.a * avg.r) * c.unpremultiply) + (keep * avg.r);
      avg.g = ((avg.a * avg.g) * c.unpremultiply) + (keep * avg.g);
      avg.b = ((avg.a * avg.b) * c.unpremultiply) + (keep * avg.b);
    }
    const float rest = 1.0f - c.mix;
    const PixelF want{(c.mix * avg.r) + (rest * in.r), (c.mix * avg.g) + (rest * in.g),
                      (c.mix * avg.b) + (rest * in.b), (c.mix * avg.a) + (rest * in.a)};
    ExpectSame(MeltPixel<Pixel>(u, v, s, input.View(), in), want);
  }
}

// A path that moves exactly one pixel to the left per step and lands on pixel
// centres: settings with no flow, no scatter, the pixel at the melt center in
// inward mode (no radial push), and wind of one pixel per step.
RenderSettings OnePixelPerStep(std::int32_t column, std::int32_t row) {
  RenderSettings s = test::BusySettings(16, 16);
  s.centerX = Centre(column, 16);
  s.centerY = Centre(row, 16);
  s.inward = true;
  s.flowStrength = 0.0f;
  s.scatter = 0.0f;
  s.maxSteps = 5;    // the mask is 1 at the center, so N = 5
  s.amount = 80.0f;  // L = 80 / (5 * 16) = 1
  s.windStrength = 0.0625f;
  s.windAngle = 0.0f;  // windX = 1/16: one pixel
  s.unpremultiply = 0.0f;
  s.mix = 1.0f;
  s.fade = 1.0f;
  return s;
}

TEST(MeltKernel, FadeWeightsAlongFiveSteps) {
  const float weights[] = {1.0f, 1.0f, 0.75f, 0.5f, 0.25f};
  const float omega = 1.0f / 3.5f;
  for (int k = 0; k < 5; ++k) {
    // Red marks the column that step k reads; green and alpha are 1 everywhere.
    TestWorld<PixelFloat> input(16, 16);
    input.ForEach([&](std::int32_t x, std::int32_t, PixelFloat& p) {
      p = {1.0f, x == 12 - k ? 1.0f : 0.0f, 1.0f, 0.0f};
    });
    const RenderSettings s = OnePixelPerStep(12, 8);
    const PixelF out = MeltPixel<PixelFloat>(Centre(12, 16), Centre(8, 16), s, input.View(),
                                             ToPixelF(input.At(12, 8)));
    EXPECT_EQ(out.r, omega * weights[k]) << "step " << k;
    EXPECT_EQ(out.g, omega * 3.5f);
    EXPECT_EQ(out.a, omega * 3.5f);
  }
}

TEST(MeltKernel, FadeMattersOnlyBeyondTwoSteps) {
  TestWorld<PixelFloat> input(16, 16);
  test::FillBusy(input, 4);
  const PixelF in = ToPixelF(input.At(12, 8));
  auto run = [&](std::int32_t steps, float fade) {
    RenderSettings s = OnePixelPerStep(12, 8);
    s.maxSteps = steps;
    s.amount = 16.0f * static_cast<float>(steps);
    s.fade = fade;
    return MeltPixel<PixelFloat>(Centre(12, 16), Centre(8, 16), s, input.View(), in);
  };
  EXPECT_TRUE(Same(run(1, 0.0f), run(1, 1.0f)));
  EXPECT_TRUE(Same(run(2, 0.0f), run(2, 1.0f)));
  EXPECT_FALSE(Same(run(3, 0.0f), run(3, 1.0f)));
}

TEST(MeltKernel, TimeCoordinateUsesTheLowerFactor) {
  RenderSettings s = test::BusySettings(16, 16);
  s.timeSeconds = 2.0f;
  s.speed = 20.0f;
  s.evolution = 0.0f;
  s.seed = 0;
  const float z = melt_detail::RougheningTime(s);
  EXPECT_EQ(z, 0.99999994f);  // the single nearest 0.025 would give exactly 1
  EXPECT_EQ(FloorF(z), 0.0f);
  EXPECT_EQ(z - FloorF(z), 0.99999994f);
}

TEST(MeltKernel, JitterSliceUsesTheHigherFactor) {
  EXPECT_EQ(melt_detail::JitterSlice(4269), 131101);  // the single nearest 30.71 gives 131100
  EXPECT_EQ(melt_detail::JitterSlice(0), 0);
  EXPECT_EQ(melt_detail::JitterSlice(INT32_MAX), INT32_MIN);  // beyond the 32-bit range
}

TEST(MeltKernel, ScatterOffSilencesDiffusion) {
  TestWorld<PixelFloat> input(16, 8);
  test::FillBusy(input, 13);
  auto frame = [&](float scatter, std::int32_t diffusion) {
    RenderSettings s = test::BusySettings(16, 8);
    s.scatter = scatter;
    s.diffusion = diffusion;
    TestWorld<PixelFloat> out(16, 8);
    RenderRows<PixelFloat>(input.View(), out.MutableView(), s);
    return out.PixelBytes();
  };
  EXPECT_EQ(frame(0.0f, 1), frame(0.0f, 256));
  EXPECT_NE(frame(0.5f, 1), frame(0.5f, 256));
}

// The depth only changes how the sampler reads: a 16-bit world and a float
// world holding the same values (s / 32768, exact) agree on every pixel for
// any path, since the 16-bit scale is a power of two.
TEST(MeltKernel, SixteenBitAndFloatAgreeOnTheSameValues) {
  TestWorld<Pixel16> deep(16, 8);
  test::FillBusy(deep, 17);
  TestWorld<PixelFloat> flt(16, 8);
  flt.ForEach([&](std::int32_t x, std::int32_t y, PixelFloat& p) {
    const PixelF f = ToPixelF(deep.At(x, y));
    p = {f.a, f.r, f.g, f.b};
  });
  for (std::int32_t edge : {Clamp, Mirror, Wrap, Transparent}) {
    for (bool inward : {false, true}) {
      RenderSettings s = test::BusySettings(16, 8);
      s.edgeMode = edge;
      s.inward = inward;
      s.amount = 14.0f;  // paths leave the frame
      for (std::int32_t i = 0; i < 8; ++i) {
        for (std::int32_t j = 0; j < 16; ++j) {
          const float u = Centre(j, 16), v = Centre(i, 8);
          const PixelF a = MeltPixel<Pixel16>(u, v, s, deep.View(), ToPixelF(deep.At(j, i)));
          const PixelF b = MeltPixel<PixelFloat>(u, v, s, flt.View(), ToPixelF(flt.At(j, i)));
          ASSERT_TRUE(Same(a, b)) << "edge " << edge << " inward " << inward << " at " << j << ","
                                  << i;
        }
      }
    }
  }
}

// The 8-bit scale is not a power of two, so its blends agree with a float
// world only where every sample lands on a pixel centre: the one-pixel-per-step
// path, with alpha handling and fade on.
TEST(MeltKernel, EightBitAndFloatAgreeOnTheSameValues) {
  TestWorld<Pixel8> narrow(16, 16);
  test::FillBusy(narrow, 23);
  TestWorld<PixelFloat> flt(16, 16);
  flt.ForEach([&](std::int32_t x, std::int32_t y, PixelFloat& p) {
    const PixelF f = ToPixelF(narrow.At(x, y));
    p = {f.a, f.r, f.g, f.b};
  });
  for (std::int32_t column : {0, 2, 9, 15}) {
    for (std::int32_t edge : {Clamp, Mirror, Wrap, Transparent}) {
      RenderSettings s = OnePixelPerStep(column, 5);
      s.edgeMode = edge;
      s.unpremultiply = 0.6f;
      s.fade = 0.3f;
      s.mix = 0.8f;
      const float u = Centre(column, 16), v = Centre(5, 16);
      const PixelF a = MeltPixel<Pixel8>(u, v, s, narrow.View(), ToPixelF(narrow.At(column, 5)));
      const PixelF b = MeltPixel<PixelFloat>(u, v, s, flt.View(), ToPixelF(flt.At(column, 5)));
      EXPECT_TRUE(Same(a, b)) << "column " << column << " edge " << edge;
      if (column == 9) {
        EXPECT_FALSE(Same(a, ToPixelF(narrow.At(column, 5))));  // it did melt
      }
    }
  }
}

// No settings value may crash, hang or read outside the input.
TYPED_TEST(MeltKernelTest, HostileSettingsAreHarmless) {
  using Pixel = TypeParam;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float big = 3e38f;
  TestWorld<Pixel> input(4, 3);
  test::FillBusy(input, 2);
  std::vector<RenderSettings> cases;
  for (float value : {nan, inf, -inf, big, -big, 1e-38f}) {
    for (int field = 0; field < 19; ++field) {
      RenderSettings s = test::BusySettings(4, 3);
      s.maxSteps = 256;
      s.octaves = 8;
      s.scatter = 0.4f;
      float* fields[] = {&s.centerX,      &s.centerY,      &s.amount,       &s.radius,
                         &s.falloff,      &s.aspect,       &s.rotation,     &s.unpremultiply,
                         &s.mix,          &s.flowStrength, &s.flowScale,    &s.evolution,
                         &s.speed,        &s.timeSeconds,  &s.scatter,      &s.fade,
                         &s.windStrength, &s.windAngle,    &s.referenceSize};
      *fields[field] = value;
      cases.push_back(s);
    }
  }
  for (std::int32_t v : {INT32_MIN, -1, 0, INT32_MAX}) {
    RenderSettings s = test::BusySettings(4, 3);
    s.seed = v;
    s.edgeMode = v;
    s.noiseType = v;
    cases.push_back(s);
    s = test::BusySettings(4, 3);
    s.width = v == INT32_MAX ? 5 : v;  // settings that disagree with the world
    s.height = v;
    cases.push_back(s);
  }
  for (const RenderSettings& s : cases) {
    for (std::int32_t i = 0; i < 3; ++i) {
      for (std::int32_t j = 0; j < 4; ++j) {
        const PixelF in = ToPixelF(input.At(j, i));
        (void)MeltPixel<Pixel>(Centre(j, 4), Centre(i, 3), s, input.View(), in);
      }
    }
  }
  SUCCEED();
}

}  // namespace
}  // namespace qb
