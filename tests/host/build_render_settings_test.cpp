/*
 * Checks how BuildRenderSettings turns a host's parameter array, output layer and frame data into
 * the numbers a render uses. The Frame fixture supplies a plausible full set, a test overrides the
 * one or two inputs it is about, and Build runs the conversion. Most tests are tables that pair an
 * input with the RenderSettings member it should reach. Float results are largely compared bit by
 * bit, because the order of rounding and the precision of each step are part of what is being
 * fixed.
 */
#include "host/build_render_settings.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/param_id.h"

namespace qb {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A full parameter array with ordinary values, a 1920 x 1080 output and a
// 30 fps frame at full resolution; each test overrides what it looks at.
struct Frame {
  std::array<PF_ParamDef, kParamCount> defs{};
  std::array<PF_ParamDef*, kParamCount> params{};
  PF_LayerDef output{};
  PF_InData in_data{};

  Frame() {
    // BuildRenderSettings takes an array of pointers, and these point into this object's own defs.
    // A copied Frame would still point at the original, so build each one in place.
    for (std::size_t i = 0; i < defs.size(); ++i) params[i] = &defs[i];
    for (ParamId id : {Amount, Radius, Falloff, Aspect, Preserve, Mix, FlowStrength, Scale, Speed,
                       Seed, Scatter, Fade, WindStrength}) {
      defs[id].param_type = PF_Param_FLOAT_SLIDER;
      Float(id, 50.0);
    }
    for (ParamId id : {Detail, Complexity, Diffusion}) {
      defs[id].param_type = PF_Param_SLIDER;
      // The 4 is in range for Complexity and Diffusion, but Detail has a floor of 16, so an
      // untouched Frame builds with 16 steps.
      Int(id, 4);
    }
    defs[Edge].param_type = PF_Param_POPUP;
    defs[Type].param_type = PF_Param_POPUP;
    Int(Edge, 1);
    Int(Type, 1);
    defs[Mode].param_type = PF_Param_CHECKBOX;
    defs[Rotation].param_type = PF_Param_ANGLE;
    defs[Evolution].param_type = PF_Param_ANGLE;
    defs[Direction].param_type = PF_Param_ANGLE;
    defs[Center].param_type = PF_Param_POINT;
    output.width = 1920;
    output.height = 1080;
    in_data.width = 1920;
    in_data.height = 1080;
    in_data.time_scale = 30;
    in_data.downsample_x = {1, 1};
    in_data.downsample_y = {1, 1};
  }

  void Float(ParamId id, double v) { defs[id].u.fs_d.value = v; }
  // Also used for the popups and the checkbox, whose value shares the slider's place in the union.
  void Int(ParamId id, std::int32_t v) { defs[id].u.sd.value = v; }
  void Angle(ParamId id, PF_Fixed v) { defs[id].u.ad.value = v; }

  RenderSettings Build() const { return BuildRenderSettings(params.data(), output, in_data); }
};

// Comparing bit patterns shows a difference of one unit in the last place and tells 0 from -0,
// which a float comparison does not.
std::uint32_t Bits(float f) {
  return std::bit_cast<std::uint32_t>(f);
}

// One row: write value to the parameter, build, then read the result through the member pointer.
struct IntCase {
  ParamId id;
  std::int32_t value;
  std::int32_t RenderSettings::*field;
  std::int32_t expected;
};

// Detail is held to 16..256, Complexity to 1..8 and Diffusion to 1..256, so 10 becomes 16 and 300
// becomes 256. The extremes of the integer type show that the clamp does not wrap.
TEST(BuildRenderSettings, IntegerClampsLowerBoundFirst) {
  const IntCase cases[] = {
      {Detail, 10, &RenderSettings::maxSteps, 16},
      {Detail, 16, &RenderSettings::maxSteps, 16},
      {Detail, 100, &RenderSettings::maxSteps, 100},
      {Detail, 256, &RenderSettings::maxSteps, 256},
      {Detail, 300, &RenderSettings::maxSteps, 256},
      {Detail, INT32_MIN, &RenderSettings::maxSteps, 16},
      {Detail, INT32_MAX, &RenderSettings::maxSteps, 256},
      {Complexity, 0, &RenderSettings::octaves, 1},
      {Complexity, 5, &RenderSettings::octaves, 5},
      {Complexity, 9, &RenderSettings::octaves, 8},
      {Complexity, -7, &RenderSettings::octaves, 1},
      {Diffusion, 0, &RenderSettings::diffusion, 1},
      {Diffusion, 1000, &RenderSettings::diffusion, 256},
      {Diffusion, 37, &RenderSettings::diffusion, 37},
      // Popups come through unclamped.
      {Edge, 0, &RenderSettings::edgeMode, 0},
      {Edge, 4, &RenderSettings::edgeMode, 4},
      {Edge, 99, &RenderSettings::edgeMode, 99},
      {Type, -3, &RenderSettings::noiseType, -3},
      {Type, 5, &RenderSettings::noiseType, 5},
      {Type, INT32_MAX, &RenderSettings::noiseType, INT32_MAX},
  };
  for (const IntCase& c : cases) {
    // A new Frame for each row, so no override carries over into the next.
    Frame f;
    f.Int(c.id, c.value);
    EXPECT_EQ(f.Build().*c.field, c.expected) << "param " << c.id << " value " << c.value;
  }
}

struct FloatCase {
  ParamId id;
  double value;
  float RenderSettings::*field;
  float expected;
};

// Percentages are multiplied by 0.01 and Scale by 0.1, while Preserve is turned round: 100 gives 0
// and 0 gives 1. Aspect has a floor of 0.1 that also catches NaN but no ceiling, so infinity
// passes through. A Speed too large for single precision becomes infinite.
TEST(BuildRenderSettings, FractionsAreFormedInDoubleAndRoundedOnce) {
  // 33.3 * 0.01 in double rounds to 0.333000004; in single it would give 0.33299997.
  // 57.1 in 1 - v * 0.01 gives 0.42899999 (0.42900002 in single); 1.1 * 0.1 gives
  // 0.109999999 (0.110000007 in single).
  const FloatCase cases[] = {
      {Falloff, 50.0, &RenderSettings::falloff, 0.5f},
      {Falloff, 33.3, &RenderSettings::falloff, 0.333000004f},
      {Mix, 100.0, &RenderSettings::mix, 1.0f},
      {Mix, 12.7, &RenderSettings::mix, 0.127000004f},
      {FlowStrength, 77.7, &RenderSettings::flowStrength, 0.777000010f},
      {Scatter, 14.3, &RenderSettings::scatter, 0.143000007f},
      {Fade, 0.7, &RenderSettings::fade, 0.00700000022f},
      {WindStrength, 33.3, &RenderSettings::windStrength, 0.333000004f},
      {Aspect, 250.0, &RenderSettings::aspect, 2.5f},
      {Aspect, 10.0, &RenderSettings::aspect, 0.1f},
      {Aspect, 5.0, &RenderSettings::aspect, 0.1f},
      {Aspect, -50.0, &RenderSettings::aspect, 0.1f},
      {Aspect, kNaN, &RenderSettings::aspect, 0.1f},
      {Aspect, -kInf, &RenderSettings::aspect, 0.1f},
      {Aspect, kInf, &RenderSettings::aspect, std::numeric_limits<float>::infinity()},
      {Preserve, 100.0, &RenderSettings::unpremultiply, 0.0f},
      {Preserve, 0.0, &RenderSettings::unpremultiply, 1.0f},
      {Preserve, 57.1, &RenderSettings::unpremultiply, 0.428999990f},
      {Scale, 10.0, &RenderSettings::flowScale, 1.0f},
      {Scale, 1.1, &RenderSettings::flowScale, 0.109999999f},
      {Speed, 20.0, &RenderSettings::speed, 20.0f},
      {Speed, 0.1, &RenderSettings::speed, 0.1f},
      {Speed, -1e300, &RenderSettings::speed, -std::numeric_limits<float>::infinity()},
  };
  for (const FloatCase& c : cases) {
    Frame f;
    f.Float(c.id, c.value);
    // The expected values differ from the single-precision route only in the last bits, so a
    // tolerance would hide the very error this looks for.
    EXPECT_EQ(Bits(f.Build().*c.field), Bits(c.expected))
        << "param " << c.id << " value " << c.value;
  }
}

TEST(BuildRenderSettings, AnglesUseTheFixedPointFactor) {
  struct Case {
    ParamId id;
    PF_Fixed value;
    float RenderSettings::*field;
    float expected;
  };
  // PF_Fixed holds degrees times 65536, and one factor, about pi / 180 / 65536, takes it straight
  // to radians. Direction is also turned back by a quarter turn, so 0 gives -pi/2. At 90 degrees
  // the two parts do not cancel exactly: the product is one step above pi/2, which leaves 1.19e-7
  // and not 0.
  const Case cases[] = {
      // 90 degrees lands one ulp above pi/2.
      {Rotation, 90 << 16, &RenderSettings::rotation, 1.57079649f},
      {Rotation, 0, &RenderSettings::rotation, 0.0f},
      {Rotation, -(45 << 16), &RenderSettings::rotation, -0.785398245f},
      {Evolution, 90 << 16, &RenderSettings::evolution, 1.57079649f},
      {Direction, 0, &RenderSettings::windAngle, -1.57079637f},
      {Direction, 90 << 16, &RenderSettings::windAngle, 1.19209290e-7f},
      // The extremes of PF_Fixed convert without wrapping.
      {Rotation, INT32_MAX, &RenderSettings::rotation, 2147483648.0f * 2.6631614e-7f},
      {Rotation, INT32_MIN, &RenderSettings::rotation, -2147483648.0f * 2.6631614e-7f},
  };
  for (const Case& c : cases) {
    Frame f;
    f.Angle(c.id, c.value);
    EXPECT_EQ(Bits(f.Build().*c.field), Bits(c.expected))
        << "param " << c.id << " value " << c.value;
  }
}

TEST(BuildRenderSettings, SeedTruncatesTheDoubleTowardZero) {
  // The fraction is dropped before the range matters: 2147483647.9 still fits as INT32_MAX, while
  // 2147483648.0 does not. Everything out of range, NaN and both infinities give INT32_MIN. C++
  // leaves such a conversion undefined, so this result must not be left to a plain cast.
  const struct {
    double value;
    std::int32_t expected;
  } cases[] = {
      {12.9, 12},
      {-12.9, -12},
      {0.0, 0},
      {2147483647.9, INT32_MAX},
      {-2147483648.0, INT32_MIN},
      {-2147483647.5, -2147483647},
      {2147483648.0, INT32_MIN},
      {-2147483649.0, INT32_MIN},
      {3e9, INT32_MIN},
      {kNaN, INT32_MIN},
      {kInf, INT32_MIN},
      {-kInf, INT32_MIN},
  };
  for (const auto& c : cases) {
    Frame f;
    f.Float(Seed, c.value);
    EXPECT_EQ(f.Build().seed, c.expected) << c.value;
    // Checks the helper directly as well, so a failure shows whether the conversion or its use for
    // the seed is at fault.
    EXPECT_EQ(TruncDoubleToInt32(c.value), c.expected) << c.value;
  }
}

TEST(BuildRenderSettings, DownsamplingScalesAmountAndRadiusByTheSmallerFactor) {
  // The smaller of the two factors applies to both lengths: with 1/2 across and 1/4 down, an
  // Amount of 100 becomes 25. Swapping the axes must not change that.
  const struct {
    PF_RationalScale x, y;
    float scale;
  } cases[] = {
      {{1, 1}, {1, 1}, 1.0f}, {{1, 2}, {1, 4}, 0.25f},       {{1, 4}, {1, 2}, 0.25f},
      {{1, 0}, {1, 2}, 0.5f},  // a zero denominator counts as a factor of 1
      {{3, 0}, {1, 0}, 1.0f}, {{1, 3}, {1, 1}, 1.0f / 3.0f},
  };
  for (const auto& c : cases) {
    Frame f;
    f.Float(Amount, 100.0);
    f.Float(Radius, 0.1);
    f.in_data.downsample_x = c.x;
    f.in_data.downsample_y = c.y;
    const RenderSettings s = f.Build();
    EXPECT_EQ(Bits(s.amount), Bits(100.0f * c.scale));
    EXPECT_EQ(Bits(s.radius), Bits(0.1f * c.scale));  // the value rounded to single first
  }
}

TEST(BuildRenderSettings, FrameTime) {
  // Time is current over scale, so 45 / 30 gives 1.5, and times before zero are kept. A scale of 0
  // gives 0 instead of a division by zero, and 0x80000000 gives 0 too because it is negative when
  // read as signed.
  const struct {
    A_long current;
    A_u_long scale;
    float expected;
  } cases[] = {
      {30, 0, 0.0f},       {-30, 30, -1.0f},         {45, 30, 1.5f},
      {1, 3, 1.0f / 3.0f}, {100, 0x80000000u, 0.0f},  // a negative time scale as a signed value
  };
  for (const auto& c : cases) {
    Frame f;
    f.in_data.current_time = c.current;
    f.in_data.time_scale = c.scale;
    EXPECT_EQ(Bits(f.Build().timeSeconds), Bits(c.expected)) << c.current << "/" << c.scale;
  }
}

TEST(BuildRenderSettings, CenterSizesAndFlags) {
  Frame f;
  // Centres arrive as fixed-point pixels and leave as fractions of the output: 960 of 1920 is 0.5,
  // and 270 of 1080 is 0.25.
  f.defs[Center].u.td.x_value = 960 * 65536;
  f.defs[Center].u.td.y_value = 270 * 65536;
  f.Int(Mode, 0);
  RenderSettings s = f.Build();
  EXPECT_EQ(s.centerX, 0.5f);
  EXPECT_EQ(s.centerY, 0.25f);
  EXPECT_FALSE(s.inward);
  EXPECT_EQ(s.width, 1920);
  EXPECT_EQ(s.height, 1080);
  EXPECT_EQ(s.referenceSize, 1920.0f);

  // Anything but 0 means inward, so negative values and values above 1 count as ticked.
  for (std::int32_t mode : {1, -1, 7, INT32_MIN}) {
    f.Int(Mode, mode);
    EXPECT_TRUE(f.Build().inward) << mode;
  }

  f.in_data.width = 720;
  f.in_data.height = 1280;
  // The reference size is the larger side of the input frame, not of the output, which is still
  // 1920 x 1080 here.
  EXPECT_EQ(f.Build().referenceSize, 1280.0f);
  f.in_data.width = -5;
  f.in_data.height = -9;
  EXPECT_EQ(f.Build().referenceSize, -5.0f);  // signed comparison

  // An empty output gives infinite or NaN centres, which the kernel tolerates.
  f.output.width = 0;
  f.output.height = 0;
  s = f.Build();
  // The centre set above is not zero, so dividing it by a width of 0 gives infinity; a centre of 0
  // would give NaN.
  EXPECT_TRUE(std::isinf(s.centerX));
  EXPECT_EQ(s.width, 0);
}

}  // namespace
}  // namespace qb
