// Every vector target against the scalar kernel, byte for byte, over seeded
// random settings: the declared ranges, hostile values (NaN, infinities,
// huge and negative numbers), empty and 1x1 frames, odd widths that leave a
// partial vector, padded and bottom-up rows and inputs smaller than the output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "render/render_rows.h"
#include "render/simd_target.h"
#include "tests/noise/test_random.h"
#include "tests/render/test_settings.h"
#include "tests/render/test_world.h"

namespace qb {
namespace {

using test::TestWorld;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One seeded stream of random numbers. Each call consumes from it, so a seed reproduces a case
// only while the calls keep their order and number.
class Draw {
 public:
  explicit Draw(std::uint32_t seed) : src_(seed) {}

  // Int includes both bounds, so Chance(6) is true for 0 to 5, six of a hundred values.
  bool Chance(std::int32_t percent) { return src_.Int(0, 99) < percent; }
  std::int32_t Int(std::int32_t lo, std::int32_t hi) { return src_.Int(lo, hi); }
  float Uniform(float lo, float hi) { return src_.Uniform(lo, hi); }

  // A value from [lo, hi), or now and then a hostile one.
  float Value(float lo, float hi) {
    if (!Chance(6)) return Uniform(lo, hi);
    constexpr float kHostile[] = {kNaN, kInf, -kInf, 1e30f, -1e30f, -0.0f, 0.0f, 3e9f, -5.0f};
    // The index bounds must match the length of the array, here and in IntValue.
    return kHostile[Int(0, 8)];
  }
  std::int32_t IntValue(std::int32_t lo, std::int32_t hi) {
    if (!Chance(4)) return Int(lo, hi);
    constexpr std::int32_t kHostile[] = {0, -1, INT32_MIN, INT32_MAX, 9};
    return kHostile[Int(0, 4)];
  }

 private:
  testing::FloatSource src_;
};

struct Case {
  RenderSettings s;
  // pad is in bytes per row. Input and output share it, as they share the row direction.
  std::int32_t inWidth = 0, inHeight = 0, pad = 0;
  bool bottomUp = false;
  std::uint32_t pixelSeed = 0;
};

// Builds the whole case from the seed alone, so the number printed on failure is enough to repeat
// it. A draw added in the middle changes everything drawn after it.
Case RandomCase(std::uint32_t seed) {
  Draw d(seed);
  Case c;
  const std::int32_t w = d.Chance(5) ? d.Int(0, 1) : d.Int(1, 37);
  const std::int32_t h = d.Chance(5) ? d.Int(0, 1) : d.Int(1, 21);
  // The input is never larger than the output, and may be empty in either direction.
  c.inWidth = d.Chance(20) ? d.Int(0, w) : w;
  c.inHeight = d.Chance(20) ? d.Int(0, h) : h;
  // Between 4 and 20 bytes, in steps of the size of a float channel.
  c.pad = d.Chance(30) ? 4 * d.Int(1, 5) : 0;
  c.bottomUp = d.Chance(25);
  // The pixels get a seed of their own, so filling them takes no draws from the settings: case 3
  // uses 22.
  c.pixelSeed = seed * 7u + 1u;

  RenderSettings& s = c.s;
  s.width = w;
  s.height = h;
  // Normally the longer side, 37 for a frame of 37 x 21.
  s.referenceSize = d.Chance(5) ? d.Value(0, 100) : static_cast<float>(std::max(w, h));
  s.centerX = d.Value(-0.5f, 1.5f);
  s.centerY = d.Value(-0.5f, 1.5f);
  s.amount = d.Chance(5) ? 0.005f : d.Value(0.0f, 40.0f);
  s.radius = d.Value(0.0f, 40.0f);
  s.falloff = d.Value(0.0f, 1.0f);
  s.aspect = d.Value(0.1f, 10.0f);
  s.rotation = d.Value(-7.0f, 7.0f);
  s.inward = d.Chance(50);
  s.unpremultiply = d.Chance(25) ? 0.0f : d.Value(0.0f, 1.0f);
  // Mostly 16 to 48. One case in ten draws from 1 to 256 and may also get a hostile count such as
  // INT32_MIN.
  s.maxSteps = d.Chance(10) ? d.IntValue(1, 256) : d.Int(16, 48);
  // An exact 0 is forced in some cases, here and for other strengths, because a uniform draw would
  // hardly ever land on it.
  s.mix = d.Chance(5) ? 0.0f : d.Value(0.0f, 1.0f);
  s.edgeMode = d.Chance(5) ? d.IntValue(-3, 9) : d.Int(1, 4);
  s.noiseType = d.Chance(5) ? d.IntValue(-3, 9) : d.Int(1, 5);
  s.flowStrength = d.Chance(10) ? 0.0f : d.Value(0.0f, 1.0f);
  s.flowScale = d.Value(0.01f, 10.0f);
  // Int is used rather than IntValue, so the count stays within -1 to 9 and never reaches
  // INT32_MAX.
  s.octaves = d.Chance(5) ? d.Int(-1, 9) : d.Int(1, 4);
  s.evolution = d.Value(-7.0f, 7.0f);
  s.speed = d.Value(-100.0f, 100.0f);
  s.seed = d.IntValue(-10000, 10000);
  s.timeSeconds = d.Value(-10.0f, 10.0f);
  s.scatter = d.Chance(40) ? 0.0f : d.Value(0.0f, 1.0f);
  s.diffusion = d.IntValue(1, 256);
  s.fade = d.Value(0.0f, 1.0f);
  s.windStrength = d.Chance(40) ? 0.0f : d.Value(0.0f, 1.0f);
  s.windAngle = d.Value(-7.0f, 7.0f);
  return c;
}

std::string Describe(const RenderSettings& s) {
  std::ostringstream o;
  // Nine significant digits identify every float exactly, so the printed finite settings can be
  // entered again without changing a bit.
  o.precision(9);
  o << "center " << s.centerX << "," << s.centerY << " amount " << s.amount << " radius "
    << s.radius << " falloff " << s.falloff << " aspect " << s.aspect << " rotation " << s.rotation
    << " inward " << s.inward << " unpremultiply " << s.unpremultiply << " maxSteps " << s.maxSteps
    << " mix " << s.mix << " edge " << s.edgeMode << " type " << s.noiseType << " flowStrength "
    << s.flowStrength << " flowScale " << s.flowScale << " octaves " << s.octaves << " evolution "
    << s.evolution << " speed " << s.speed << " seed " << s.seed << " time " << s.timeSeconds
    << " scatter " << s.scatter << " diffusion " << s.diffusion << " fade " << s.fade << " wind "
    << s.windStrength << "@" << s.windAngle << " size " << s.width << "x" << s.height
    << " reference " << s.referenceSize;
  return o.str();
}

template <class Pixel>
void FillCase(TestWorld<Pixel>& world, std::uint32_t seed) {
  test::FillBusy(world, seed);
  // The size picks out the float depth, the only one whose samples can hold NaN or infinity.
  if constexpr (sizeof(Pixel) == sizeof(PixelFloat)) {
    // Out-of-range and non-finite samples in a float world.
    Draw d(seed);
    world.ForEach([&](std::int32_t, std::int32_t, Pixel& p) {
      if (d.Chance(3)) p.red = d.Chance(50) ? kNaN : kInf;
      if (d.Chance(3)) p.alpha = d.Uniform(-2.0f, 3.0f);
    });
  }
}

// The output storage of the case rendered through `target`.
template <class Pixel>
std::vector<std::byte> Render(const Case& c, const TestWorld<Pixel>& input, SimdTarget target) {
  TestWorld<Pixel> out(c.s.width, c.s.height, c.pad, c.bottomUp);
  // The whole storage is compared, padding included. The marker gives it the same content before
  // each render, so a write into the padding shows up as a difference.
  out.FillBytes(std::byte{0xA5});
  RenderRowsOn<Pixel>(input.View(), out.MutableView(), c.s, target);
  return out.Storage();
}

// The index of the first differing byte, or -1.
template <class Pixel>
std::int64_t FirstDifference(const std::vector<std::byte>& a, const std::vector<std::byte>& b) {
  // Both vectors must have the same size, which holds as they come from the same case.
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) {
      if (std::getenv("QB_PARITY_DUMP") != nullptr) {
        const std::size_t at = i & ~std::size_t{sizeof(Pixel) - 1};
        for (std::size_t k = 0; k < sizeof(Pixel); ++k) {
          std::fprintf(stderr, "%02x/%02x ", static_cast<unsigned>(a[at + k]),
                       static_cast<unsigned>(b[at + k]));
        }
        std::fprintf(stderr, "\n");
      }
      return static_cast<std::int64_t>(i);
    }
  }
  return -1;
}

std::vector<SimdTarget> VectorTargets() {
  std::vector<SimdTarget> targets;
  // The scalar target comes first and serves as the reference, so the list starts after it.
  // Targets the processor lacks are skipped, as their instructions could not run; if none remain,
  // the comparisons have nothing to do.
  for (std::int32_t i = 1; i < kSimdTargetCount; ++i) {
    const auto t = static_cast<SimdTarget>(i);
    if (SimdTargetAvailable(t)) targets.push_back(t);
  }
  return targets;
}

// QB_PARITY_CASES lowers the count for the slow instrumented and emulated runs.
std::uint32_t CaseCount() {
  const char* env = std::getenv("QB_PARITY_CASES");
  // Text that isn't a number reads as 0, and then no case runs.
  return env != nullptr ? static_cast<std::uint32_t>(std::strtoul(env, nullptr, 10)) : 2000u;
}

template <class Pixel>
void CompareRandomCases(const char* depth) {
  const std::vector<SimdTarget> targets = VectorTargets();
  const std::uint32_t cases = CaseCount();
  for (std::uint32_t seed = 1; seed <= cases; ++seed) {
    const Case c = RandomCase(seed);
    TestWorld<Pixel> input(c.inWidth, c.inHeight, c.pad, c.bottomUp);
    FillCase(input, c.pixelSeed);
    // The scalar result is rendered once per case, and every vector target is compared with it.
    const std::vector<std::byte> want = Render(c, input, SimdTarget::Scalar);
    for (const SimdTarget target : targets) {
      const std::int64_t at = FirstDifference<Pixel>(want, Render(c, input, target));
      if (at >= 0) {
        // Turns the byte index into a row and a column. With 10 pixels of 4 bytes and a pad of 4
        // the stride is 44, so byte 100 is row 2, column 3. An empty row without padding has
        // stride 0, which the checks below keep out of the division.
        const std::int64_t stride =
            (c.s.width > 0 ? c.s.width : 0) * std::int64_t{sizeof(Pixel)} + c.pad;
        ADD_FAILURE() << depth << " " << SimdTargetName(target) << " case " << seed
                      << ": first difference at byte " << at << " (row "
                      << (stride > 0 ? at / stride : 0) << ", column "
                      << (stride > 0 ? (at % stride) / std::int64_t{sizeof(Pixel)} : 0)
                      << ", storage order" << (c.bottomUp ? " bottom-up" : "") << "), input "
                      << c.inWidth << "x" << c.inHeight << ", " << Describe(c.s);
        // The first mismatch ends the run for this depth; later seeds are not tried.
        return;
      }
    }
  }
}

TEST(SimdParity, EveryTargetMatchesTheScalarKernel8) {
  CompareRandomCases<Pixel8>("8-bit");
}
TEST(SimdParity, EveryTargetMatchesTheScalarKernel16) {
  CompareRandomCases<Pixel16>("16-bit");
}
TEST(SimdParity, EveryTargetMatchesTheScalarKernelFloat) {
  CompareRandomCases<PixelFloat>("float");
}

// A layer whose rows lie so far apart that the byte offsets of its lower rows
// do not fit a 32-bit gather index: every target must still read the right
// pixels. Only the few pages holding pixels of the reserved span are touched.
TEST(SimdParity, RowsTooFarApartForAGatherIndex) {
#if !defined(__linux__)
  GTEST_SKIP() << "reserves address space with mmap";
#else
  // 21 is no multiple of 4, 8 or 16, so vectors of those widths leave a partial one at the end of
  // each row.
  constexpr std::int32_t kWidth = 21, kHeight = 4;
  constexpr std::int32_t kRowbytes = 0x50000000;  // row 2 starts 2.5 GiB in
  // The product, 5 GiB, needs 64 bits, so the first factor is widened before multiplying.
  const std::size_t span = std::size_t{kRowbytes} * kHeight;
  void* mem = mmap(nullptr, span, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mem == MAP_FAILED) GTEST_SKIP() << "no address space for the layer";
  auto* const base = static_cast<std::byte*>(mem);
  for (std::int32_t row = 0; row < kHeight; ++row) {
    for (std::int32_t col = 0; col < kWidth; ++col) {
      const auto v = static_cast<std::uint8_t>(row * 60 + col * 11);
      // The last byte is 0, 80, 160 or 240 depending on the row, and the others vary with the
      // column, so a read from a wrong row brings in other values. The casts wrap: row 3, column
      // 20 gives 400, stored as 144.
      const Pixel8 p{static_cast<std::uint8_t>(255 - col), v, static_cast<std::uint8_t>(v * 3),
                     static_cast<std::uint8_t>(row * 80)};
      std::memcpy(base + std::size_t{kRowbytes} * row + std::size_t{4} * col, &p, sizeof p);
    }
  }
  const ImageView input{base, kRowbytes, kWidth, kHeight};
  RenderSettings s = test::BusySettings(kWidth, kHeight);
  s.radius = 2000.0f;  // every pixel marches
  auto render = [&](SimdTarget target) {
    // The output is compact, so only reads from the input involve large offsets.
    std::vector<Pixel8> out(std::size_t{kWidth} * kHeight);
    const MutableImageView view{reinterpret_cast<std::byte*>(out.data()), kWidth * 4, kWidth,
                                kHeight};
    RenderRowsOn<Pixel8>(input, view, s, target);
    std::vector<std::uint8_t> bytes(out.size() * sizeof(Pixel8));
    std::memcpy(bytes.data(), out.data(), bytes.size());
    return bytes;
  };
  const std::vector<std::uint8_t> want = render(SimdTarget::Scalar);
  for (const SimdTarget target : VectorTargets()) {
    // A failed EXPECT carries on, so the remaining targets are still tried and the mapping is
    // released below; an ASSERT would return before that.
    EXPECT_EQ(render(target), want) << SimdTargetName(target);
  }
  munmap(mem, span);
#endif
}

// Under an emulated processor the test is told which target it must pick.
TEST(SimdTargets, BestTargetIsTheOneTheProcessorWarrants) {
  const char* expected = std::getenv("QB_EXPECT_BEST_SIMD");
  if (expected == nullptr) GTEST_SKIP() << "QB_EXPECT_BEST_SIMD names no target";
  EXPECT_STREQ(SimdTargetName(BestSimdTarget()), expected);
  // Asking for "avx512" must end at the same target as asking for the best, whether the processor
  // has it or the request falls back.
  EXPECT_STREQ(SimdTargetName(ChooseSimdTarget("avx512")), expected);
}

TEST(SimdTargets, RequestsFallBackToWhatTheProcessorHas) {
  const SimdTarget best = BestSimdTarget();
  EXPECT_EQ(ChooseSimdTarget(nullptr), best);
  EXPECT_EQ(ChooseSimdTarget(""), best);
  EXPECT_EQ(ChooseSimdTarget("auto"), best);
  EXPECT_EQ(ChooseSimdTarget("no-such-target"), best);
  EXPECT_EQ(ChooseSimdTarget("scalar"), SimdTarget::Scalar);
  // This target is expected by name, so the test needs a machine where it is available.
  EXPECT_EQ(ChooseSimdTarget("sse2"), SimdTarget::Sse2);
  for (std::int32_t i = 0; i < kSimdTargetCount; ++i) {
    const auto t = static_cast<SimdTarget>(i);
    const SimdTarget chosen = ChooseSimdTarget(SimdTargetName(t));
    // Targets are ordered from scalar upwards, and a request may only move down: one that is not
    // available gives a lower one that is, never a higher one.
    EXPECT_LE(static_cast<std::int32_t>(chosen), i);
    EXPECT_TRUE(SimdTargetAvailable(chosen));
    if (SimdTargetAvailable(t)) {
      EXPECT_EQ(chosen, t);
    }
  }
}

}  // namespace
}  // namespace qb
