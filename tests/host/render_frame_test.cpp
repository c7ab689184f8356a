#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "core/param_id.h"
#include "host/effect_entry.h"

namespace qb {
namespace {

// A minimal host: an SP Basic Suite whose World Suite reports a chosen pixel
// format, with counters. Test-only state; the effect itself keeps none.
struct FakeHost {
  SPErr acquireResult = 0;
  bool nullSuite = false;
  bool nullGetPixelFormat = false;
  PF_PixelFormat format = PF_PixelFormat_ARGB32;
  PF_Err formatResult = PF_Err_NONE;
  int acquires = 0;
  int granted = 0;  // acquisitions answered with success, null suite included
  int releases = 0;
  int formatQueries = 0;
  const PF_EffectWorld* queriedWorld = nullptr;
};
FakeHost* g_host = nullptr;

PF_Err GetPixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format) {
  ++g_host->formatQueries;
  g_host->queriedWorld = world;
  *format = g_host->format;
  return g_host->formatResult;
}

SPErr AcquireSuite(const char* name, std::int32_t version, const void** suite) {
  static const PF_WorldSuite2 worldSuite{nullptr, nullptr, &GetPixelFormat};
  static const PF_WorldSuite2 worldSuiteWithoutQuery{nullptr, nullptr, nullptr};
  if (std::strcmp(name, kPFWorldSuite) != 0 || version != kPFWorldSuiteVersion2) return 1;
  ++g_host->acquires;
  if (g_host->acquireResult != 0) return g_host->acquireResult;
  ++g_host->granted;
  *suite = g_host->nullSuite            ? nullptr
           : g_host->nullGetPixelFormat ? &worldSuiteWithoutQuery
                                        : &worldSuite;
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

// An established format decides the depth, whatever the deep flag says.
TEST(RenderFrame, PixelFormatPicksTheDepth) {
  const struct {
    PF_PixelFormat format;
    bool deep;
    int bytes;
  } cases[] = {
      {PF_PixelFormat_ARGB128, true, 16}, {PF_PixelFormat_ARGB128, false, 16},
      {PF_PixelFormat_ARGB64, true, 8},   {PF_PixelFormat_ARGB64, false, 8},
      {PF_PixelFormat_ARGB32, false, 4},  {PF_PixelFormat_ARGB32, true, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "format " << c.format << (c.deep ? " deep" : ""));
    Frame f;
    f.host.format = c.format;
    f.output.world_flags = c.deep ? PF_WorldFlag_DEEP | PF_WorldFlag_WRITEABLE : 0;
    EXPECT_EQ(f.Render(), PF_Err_NONE);
    EXPECT_EQ(f.DepthCopied(), c.bytes);
    EXPECT_EQ(f.host.acquires, 1);
    EXPECT_EQ(f.host.formatQueries, 1);
    EXPECT_EQ(f.host.queriedWorld, &f.output);
    EXPECT_EQ(f.host.releases, 1);
  }
}

// When the format cannot be established, the world's own deep flag decides:
// without it the frame is 8-bit, with it the call fails and writes nothing.
// Every acquisition the host granted is released, also on the failing path.
TEST(RenderFrame, UnestablishedFormatFallsBackOnlyForEightBitWorlds) {
  enum class Fault {
    kNoBasicSuite,
    kNoAcquireFunction,
    kNoReleaseFunction,
    kAcquireRefused,
    kNullSuite,
    kNullQueryFunction,
    kQueryFails,
    kInvalidFormat,
    kZeroFormat,
    kForeignFormat,
  };
  const struct {
    const char* what;
    Fault fault;
    int queries;
  } cases[] = {
      {"no basic suite", Fault::kNoBasicSuite, 0},
      {"no AcquireSuite", Fault::kNoAcquireFunction, 0},
      {"no ReleaseSuite, format INVALID", Fault::kNoReleaseFunction, 1},
      {"acquisition refused", Fault::kAcquireRefused, 0},
      {"null suite", Fault::kNullSuite, 0},
      {"null PF_GetPixelFormat", Fault::kNullQueryFunction, 0},
      {"query fails after naming a deep format", Fault::kQueryFails, 1},
      {"format INVALID", Fault::kInvalidFormat, 1},
      {"format 0", Fault::kZeroFormat, 1},
      {"format of another kind", Fault::kForeignFormat, 1},
  };
  for (const auto& c : cases) {
    for (bool deep : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.what << (deep ? ", deep world" : ", 8-bit world"));
      Frame f;
      f.output.world_flags =
          deep ? PF_WorldFlag_DEEP | PF_WorldFlag_WRITEABLE : PF_WorldFlag_WRITEABLE;
      switch (c.fault) {
        case Fault::kNoBasicSuite:
          f.in_data.pica_basicP = nullptr;
          break;
        case Fault::kNoAcquireFunction:
          f.basic.AcquireSuite = nullptr;
          break;
        case Fault::kNoReleaseFunction:
          f.basic.ReleaseSuite = nullptr;
          f.host.format = PF_PixelFormat_INVALID;
          break;
        case Fault::kAcquireRefused:
          f.host.acquireResult = 42;
          break;
        case Fault::kNullSuite:
          f.host.nullSuite = true;
          break;
        case Fault::kNullQueryFunction:
          f.host.nullGetPixelFormat = true;
          break;
        case Fault::kQueryFails:
          f.host.format = PF_PixelFormat_ARGB128;
          f.host.formatResult = PF_Err_BAD_CALLBACK_PARAM;
          break;
        case Fault::kInvalidFormat:
          f.host.format = PF_PixelFormat_INVALID;
          break;
        case Fault::kZeroFormat:
          f.host.format = 0;
          break;
        case Fault::kForeignFormat:
          f.host.format = PF_FourCC("BGRA");
          break;
      }
      EXPECT_EQ(f.Render(), deep ? PF_Err_BAD_CALLBACK_PARAM : PF_Err_NONE);
      EXPECT_EQ(f.DepthCopied(), deep ? 0 : 4);
      EXPECT_EQ(f.host.formatQueries, c.queries);
      if (c.fault != Fault::kNoReleaseFunction) {
        EXPECT_EQ(f.host.releases, f.host.granted);
      }
    }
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
