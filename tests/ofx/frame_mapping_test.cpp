#include "ofx/frame_mapping.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

#include "core/control_fields.h"

namespace qb::ofx {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A half-scale preview must be quenvale render --downsample 2's factor 1/2,
// and so on for every whole downsample; odd scales still render.
TEST(OfxDownsample, RenderScaleIsTheRenderersFactor) {
  for (std::uint32_t n = 1; n <= 64; ++n) {
    const ScaleFactor f = DownsampleOf(1.0 / n);
    EXPECT_EQ(f.num, 1) << n;
    EXPECT_EQ(f.den, n) << n;
  }
  struct Case {
    double scale;
    std::int32_t num;
    std::uint32_t den;
    const char* fault;
  } cases[] = {
      {0.75, 3, 4, "a scale that is a small fraction is that fraction"},
      {2.0, 2, 1, "an upscale is not capped at 1"},
      {0.0, 1, 1, "a zero scale would render nothing at all"},
      {-0.5, 1, 1, "a negative scale would mirror the pixel sizes"},
      {kNaN, 1, 1, "a NaN scale would poison every pixel size"},
      {0.123456789, 8091, 65536u, "a scale no small fraction takes goes in 1/65536 steps"},
  };
  for (const Case& c : cases) {
    const ScaleFactor f = DownsampleOf(c.scale);
    EXPECT_EQ(f.num, c.num) << c.fault;
    EXPECT_EQ(f.den, c.den) << c.fault;
  }
}

// Frame N at rate R: the same single as quenvale render --frames N --fps R,
// which forms (N * den) / num from the exact rate.
TEST(OfxTime, FramesAtARateAreTheRenderersSeconds) {
  const struct {
    std::int64_t num, den;
  } rates[] = {{24, 1}, {25, 1}, {30, 1}, {60, 1}, {30000, 1001}, {24000, 1001}, {2997, 100}};
  for (const auto& r : rates) {
    const double rate = static_cast<double>(r.num) / static_cast<double>(r.den);
    for (std::int64_t n : {0, 1, 2, 7, 29, 30, 100, 1001, 86399, 100000, -3}) {
      const float want =
          FrameTimeSeconds(static_cast<std::int32_t>(n * r.den), static_cast<std::int32_t>(r.num));
      EXPECT_EQ(std::bit_cast<std::uint32_t>(SecondsOf(static_cast<double>(n), rate)),
                std::bit_cast<std::uint32_t>(want))
          << "frame " << n << " at " << r.num << "/" << r.den;
    }
  }
}

TEST(OfxTime, WithoutARateOrAWholeFrame) {
  const struct {
    double time, rate;
    float want;
    const char* fault;
  } cases[] = {
      {45.0, 0.0, 1.5f, "a host that gives no rate (MLT) renders at the renderer's 30"},
      {45.0, kNaN, 1.5f, "a NaN rate is no rate"},
      {2.5, 24.0, static_cast<float>(2.5 / 24.0), "a field or retimed frame is time / rate"},
      {3e9, 24.0, static_cast<float>(3e9 / 24.0), "past the 32-bit clock is time / rate"},
      {kNaN, 24.0, 0.0f, "a NaN time is 0, not a NaN melt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(SecondsOf(c.time, c.rate)),
              std::bit_cast<std::uint32_t>(c.want))
        << c.fault;
  }
}

// A canonical point (y up) lands where the renderer puts the same point given
// in layer pixels from the top-left: the host's 25 % / 25 % is the picture's.
TEST(OfxCenter, CanonicalPointIsTheRenderersPoint) {
  const ScaleFactor full{1, 1}, half{1, 2};
  const struct {
    double x, y, par;
    ScaleFactor scale;
    std::int32_t x1, top;
    double wantX, wantY;  // top-down pixels of the rendered frame
    const char* fault;
  } cases[] = {
      {480.0, 810.0, 1.0, full, 0, 1080, 480.0, 270.0,
       "25 % from the left and the top of 1920x1080: y counts up in the host"},
      {960.0, 540.0, 1.0, full, 0, 1080, 960.0, 540.0, "the middle stays the middle"},
      {480.0, 810.0, 1.0, half, 0, 540, 240.0, 135.0,
       "a half-scale preview halves the point, as --downsample 2 does"},
      {300.5, 100.25, 1.0, full, 100, 400, 200.5, 299.75,
       "a frame whose bounds start away from 0 counts from its own corner"},
      {768.0, 288.0, 16.0 / 15.0, full, 0, 576, 720.0, 288.0,
       "canonical x is square pixels: a PAL frame's pixel is PAR wide"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PointXFixed(c.x, c.par, c.scale, c.x1), RoundToFixed(c.wantX * kFixedScale))
        << c.fault;
    EXPECT_EQ(PointYFixed(c.y, c.scale, c.top), RoundToFixed(c.wantY * kFixedScale)) << c.fault;
  }
}

TEST(OfxLayer, FullSizeLayerFromTheCanonicalExtent) {
  EXPECT_EQ(LayerSide(1920.0, 1.0), 1920);
  EXPECT_EQ(LayerSide(768.0, 16.0 / 15.0), 720) << "PAL's canonical width is 768";
  EXPECT_EQ(LayerSide(1919.6, 1.0), 1920) << "to the nearest pixel";
  EXPECT_EQ(LayerSide(0.0, 1.0), 1) << "never an empty layer (a division by 0 later)";
  EXPECT_EQ(LayerSide(100.0, 0.0), 100) << "a PAR of 0 (Fusion) is 1";
}

TEST(OfxLayer, ExtentCheckedAgainstTheImage) {
  const struct {
    double extent, par;
    std::int32_t image;
    double scale;
    std::int32_t want;
    const char* fault;
  } cases[] = {
      {320.0, 1.0, 160, 0.5, 320, "a canonical extent at half scale is the full layer"},
      {321.0, 1.0, 161, 0.5, 321, "an odd side keeps its own size, not the image's twice"},
      {160.0, 1.0, 160, 0.5, 320,
       "MLT gives the scaled image's pixel rectangle: the layer is the image over the scale"},
      {0.0, 1.0, 120, 0.5, 240, "no extent from the host: the image over the scale"},
      {768.0, 16.0 / 15.0, 720, 1.0, 720, "PAL at full scale"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LayerSideOf(c.extent, c.par, c.image, c.scale), c.want) << c.fault;
  }
}

}  // namespace
}  // namespace qb::ofx
