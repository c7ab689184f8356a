#include "render/render_frame.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "core/param_id.h"

namespace qb {
namespace {

// A minimal host: an SP Basic Suite whose World Suite reports a chosen pixel
// format, with counters. Test-only state; the effect itself keeps none.
struct FakeHost {
  SPErr acquireResult = 0;
  bool nullSuite = false;
  PF_PixelFormat format = PF_PixelFormat_ARGB32;
  int acquires = 0;
  int releases = 0;
  int formatQueries = 0;
  const PF_EffectWorld* queriedWorld = nullptr;
};
FakeHost* g_host = nullptr;

PF_Err GetPixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format) {
  ++g_host->formatQueries;
  g_host->queriedWorld = world;
  *format = g_host->format;
  return 7;  // ignored by the effect
}

SPErr AcquireSuite(const char* name, std::int32_t version, const void** suite) {
  static const PF_WorldSuite2 worldSuite{nullptr, nullptr, &GetPixelFormat};
  if (std::strcmp(name, kPFWorldSuite) != 0 || version != kPFWorldSuiteVersion2) return 1;
  ++g_host->acquires;
  if (g_host->acquireResult != 0) return g_host->acquireResult;
  *suite = g_host->nullSuite ? nullptr : &worldSuite;
  return 0;
}

SPErr ReleaseSuite(const char* name, std::int32_t version) {
  if (std::strcmp(name, kPFWorldSuite) == 0 && version == kPFWorldSuiteVersion2) ++g_host->releases;
  return 0;
}

// A 6 x 4 frame whose buffers are big enough for float pixels. With Amount 0
// every depth copies its pixels unchanged, so the number of bytes copied per
// row tells which depth ran. Input bytes stay below 0x80, so every 16-bit
// value is storable and every float is finite.
struct Frame {
  static constexpr std::int32_t kWidth = 6, kHeight = 4, kStride = kWidth * 16 + 8;
  FakeHost host;
  SPBasicSuite basic{};
  std::array<PF_ParamDef, kParamCount> defs{};
  std::array<PF_ParamDef*, kParamCount> params{};
  std::vector<std::uint8_t> in = std::vector<std::uint8_t>(kStride * kHeight);
  std::vector<std::uint8_t> out = std::vector<std::uint8_t>(kStride * kHeight, 0xEE);
  PF_LayerDef output{};
  PF_InData in_data{};

  Frame() {
    g_host = &host;
    basic.AcquireSuite = &AcquireSuite;
    basic.ReleaseSuite = &ReleaseSuite;
    in_data.pica_basicP = &basic;
    in_data.time_scale = 30;
    in_data.width = kWidth;
    in_data.height = kHeight;
    in_data.downsample_x = {1, 1};
    in_data.downsample_y = {1, 1};
    for (std::size_t i = 0; i < defs.size(); ++i) params[i] = &defs[i];
    defs[Amount].u.fs_d.value = 0.0;
    defs[Mix].u.fs_d.value = 100.0;
    for (std::size_t i = 0; i < in.size(); ++i)
      in[i] = static_cast<std::uint8_t>((i * 37 + 11) % 0x80);
    PF_LayerDef& layer = defs[Input].u.ld;
    layer.data = in.data();
    layer.rowbytes = kStride;
    layer.width = kWidth;
    layer.height = kHeight;
    output.data = out.data();
    output.rowbytes = kStride;
    output.width = kWidth;
    output.height = kHeight;
  }
  ~Frame() { g_host = nullptr; }

  PF_Err Render() { return RenderFrame(&in_data, nullptr, params.data(), &output); }

  // Bytes per pixel of the depth that ran, or 0 when nothing was written.
  int DepthCopied() const {
    for (int size : {16, 8, 4}) {
      bool copied = true;
      for (int row = 0; row < kHeight && copied; ++row) {
        copied = std::memcmp(&out[row * kStride], &in[row * kStride], kWidth * size) == 0;
      }
      if (copied) {
        const bool restUntouched =
            size == 16 || out[static_cast<std::size_t>(kWidth * size)] == 0xEE;
        return restUntouched ? size : -1;
      }
    }
    for (std::uint8_t b : out) {
      if (b != 0xEE) return -1;
    }
    return 0;
  }
};

TEST(RenderFrame, PixelFormatPicksTheDepth) {
  const struct {
    PF_PixelFormat format;
    int bytes;
  } cases[] = {
      {PF_PixelFormat_ARGB128, 16},
      {PF_PixelFormat_ARGB64, 8},
      {PF_PixelFormat_ARGB32, 4},
      {PF_PixelFormat_INVALID, 4},
      {0, 4},
      {-1, 4},
  };
  for (const auto& c : cases) {
    Frame f;
    f.host.format = c.format;
    EXPECT_EQ(f.Render(), PF_Err_NONE);
    EXPECT_EQ(f.DepthCopied(), c.bytes) << c.format;
    EXPECT_EQ(f.host.acquires, 1);
    EXPECT_EQ(f.host.formatQueries, 1);
    EXPECT_EQ(f.host.queriedWorld, &f.output);
    EXPECT_EQ(f.host.releases, 1);
  }
}

TEST(RenderFrame, WithoutTheWorldSuiteTheFrameIsEightBit) {
  {
    Frame f;  // acquisition refused: no query, no release
    f.host.format = PF_PixelFormat_ARGB128;
    f.host.acquireResult = 42;
    EXPECT_EQ(f.Render(), PF_Err_NONE);
    EXPECT_EQ(f.DepthCopied(), 4);
    EXPECT_EQ(f.host.formatQueries, 0);
    EXPECT_EQ(f.host.releases, 0);
  }
  {
    Frame f;  // acquired, but the suite came back null: released all the same
    f.host.format = PF_PixelFormat_ARGB128;
    f.host.nullSuite = true;
    EXPECT_EQ(f.Render(), PF_Err_NONE);
    EXPECT_EQ(f.DepthCopied(), 4);
    EXPECT_EQ(f.host.formatQueries, 0);
    EXPECT_EQ(f.host.releases, 1);
  }
  {
    Frame f;  // no basic suite at all
    f.host.format = PF_PixelFormat_ARGB128;
    f.in_data.pica_basicP = nullptr;
    EXPECT_EQ(f.Render(), PF_Err_NONE);
    EXPECT_EQ(f.DepthCopied(), 4);
    EXPECT_EQ(f.host.acquires, 0);
  }
}

TEST(RenderFrame, MissingPiecesRenderNothing) {
  {
    Frame f;
    EXPECT_EQ(RenderFrame(nullptr, nullptr, f.params.data(), &f.output), PF_Err_NONE);
    EXPECT_EQ(RenderFrame(&f.in_data, nullptr, nullptr, &f.output), PF_Err_NONE);
    EXPECT_EQ(RenderFrame(&f.in_data, nullptr, f.params.data(), nullptr), PF_Err_NONE);
    EXPECT_EQ(f.DepthCopied(), 0);
  }
  for (ParamId id : {Input, Amount, Seed, Direction, Center}) {
    Frame f;
    f.params[id] = nullptr;
    EXPECT_EQ(f.Render(), PF_Err_NONE);
    EXPECT_EQ(f.DepthCopied(), 0) << id;
  }
  {
    Frame f;
    f.output.data = nullptr;
    EXPECT_EQ(f.Render(), PF_Err_NONE);
  }
  {
    Frame f;
    f.defs[Input].u.ld.data = nullptr;
    EXPECT_EQ(f.Render(), PF_Err_NONE);
    EXPECT_EQ(f.DepthCopied(), 0);
  }
  {
    Frame f;  // an empty output with no buffer
    f.output.data = nullptr;
    f.output.width = 0;
    f.output.height = 0;
    EXPECT_EQ(f.Render(), PF_Err_NONE);
  }
}

// No parameter value may crash, hang or read outside a world: every slider at
// NaN, an infinity or an enormous value, integers and angles at their
// extremes, popups out of range, in each depth. Once with the melt forced on
// (sane Amount, Mix and Radius) so that the march runs on the hostile rest.
TEST(RenderFrame, HostileParameterValuesAreHarmless) {
  const double inf = std::numeric_limits<double>::infinity();
  const double values[] = {std::numeric_limits<double>::quiet_NaN(), inf, -inf, 1e300, -1e300, 3e9};
  const ParamId floats[] = {Amount, Radius, Falloff, Aspect,  Preserve, Mix,         FlowStrength,
                            Scale,  Speed,  Seed,    Scatter, Fade,     WindStrength};
  for (PF_PixelFormat format :
       {PF_PixelFormat_ARGB32, PF_PixelFormat_ARGB64, PF_PixelFormat_ARGB128}) {
    for (double v : values) {
      for (bool meltOn : {false, true}) {
        Frame f;
        f.host.format = format;
        const std::int32_t extreme = v > 0.0 ? INT32_MAX : INT32_MIN;
        for (ParamId id : floats) f.defs[id].u.fs_d.value = v;
        for (ParamId id : {Detail, Complexity, Diffusion, Edge, Type, Mode}) {
          f.defs[id].u.sd.value = extreme;
        }
        for (ParamId id : {Rotation, Evolution, Direction}) f.defs[id].u.ad.value = extreme;
        f.defs[Center].u.td.x_value = extreme;
        f.defs[Center].u.td.y_value = extreme == INT32_MAX ? INT32_MIN : INT32_MAX;
        f.in_data.current_time = extreme;
        f.in_data.time_scale = 1;
        f.in_data.downsample_x = {extreme, 3};
        f.in_data.width = extreme;
        if (meltOn) {
          f.defs[Amount].u.fs_d.value = 50.0;
          f.defs[Mix].u.fs_d.value = 100.0;
          f.defs[Radius].u.fs_d.value = 1000.0;
          f.in_data.downsample_x = {1, 1};
          f.defs[Center].u.td.x_value = 3 << 16;
          f.defs[Center].u.td.y_value = 2 << 16;
        }
        EXPECT_EQ(f.Render(), PF_Err_NONE);
      }
    }
  }
}

}  // namespace
}  // namespace qb
