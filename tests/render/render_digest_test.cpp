// One digest over small frames rendered in every depth with a spread of
// settings (both modes, every noise type and edge mode, scatter, diffusion,
// fade, wind, alpha handling, rotation with aspect, negative time). Every
// build on every platform must produce the same constant: a change in the
// order of operations, in contraction or in a constant shows here. Change the
// constant only for a deliberate change of the rendered result.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "render/render_rows.h"
#include "tests/render/test_settings.h"
#include "tests/render/test_world.h"

namespace qb {
namespace {

using test::TestWorld;

// FNV-1a, 64 bits.
class Digest {
 public:
  void Add(const std::vector<std::byte>& bytes) {
    for (std::byte b : bytes) {
      hash_ ^= static_cast<std::uint64_t>(b);
      hash_ *= 0x100000001B3ull;
    }
  }
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = 0xCBF29CE484222325ull;
};

std::vector<RenderSettings> Looks() {
  std::vector<RenderSettings> looks;
  RenderSettings s = test::BusySettings(16, 12);
  looks.push_back(s);

  s = test::BusySettings(16, 12);
  s.inward = true;
  s.noiseType = Simplex;
  s.edgeMode = Clamp;
  s.aspect = 0.6f;
  s.rotation = -1.1f;
  looks.push_back(s);

  s = test::BusySettings(16, 12);
  s.noiseType = Turbulent;
  s.edgeMode = Wrap;
  s.scatter = 0.6f;
  s.diffusion = 200;
  looks.push_back(s);

  s = test::BusySettings(16, 12);
  s.noiseType = Cellular;
  s.edgeMode = Transparent;
  s.fade = 1.0f;
  s.windStrength = 0.8f;
  s.windAngle = -2.0f;
  looks.push_back(s);

  s = test::BusySettings(16, 12);
  s.noiseType = Ridged;
  s.edgeMode = 0;
  s.unpremultiply = 0.0f;
  s.mix = 0.5f;
  s.inward = true;
  looks.push_back(s);

  s = test::BusySettings(16, 12);
  s.noiseType = 9;
  s.timeSeconds = -1.5f;
  s.speed = -30.0f;
  s.seed = -7;
  s.octaves = 3;
  s.unpremultiply = 1.0f;
  looks.push_back(s);

  s = test::BusySettings(16, 12);
  s.maxSteps = 40;
  s.amount = 30.0f;
  s.radius = 12.0f;
  s.flowStrength = 1.0f;
  s.flowScale = 4.0f;
  s.falloff = 0.0f;
  s.edgeMode = Transparent;
  looks.push_back(s);
  return looks;
}

template <class Pixel>
void AddFrames(Digest& digest) {
  TestWorld<Pixel> input(16, 12);
  test::FillBusy(input, 2024);
  for (const RenderSettings& s : Looks()) {
    TestWorld<Pixel> output(16, 12);
    RenderRows<Pixel>(input.View(), output.MutableView(), s);
    digest.Add(output.PixelBytes());
  }
}

TEST(RenderDigest, FramesInEveryDepthMatchTheRecordedDigest) {
  Digest d8, d16, dFloat;
  AddFrames<Pixel8>(d8);
  AddFrames<Pixel16>(d16);
  AddFrames<PixelFloat>(dFloat);
  EXPECT_EQ(d8.value(), 0xed187ea90ef44b0cull) << std::hex << d8.value();
  EXPECT_EQ(d16.value(), 0x1c186bd4db6c7f23ull) << std::hex << d16.value();
  EXPECT_EQ(dFloat.value(), 0x483e51ddfa45e18aull) << std::hex << dFloat.value();
}

}  // namespace
}  // namespace qb
