/*
 * Samples small images at three pixel depths and compares the results with values worked out by
 * hand or with a second sample that must agree. The first tests use images whose channels encode
 * their position, so an expected result can be written as a blend of columns and checked bit for
 * bit. The later ones check properties instead: agreement between edge modes and row directions,
 * results within the image's range, and no reads from empty images.
 */
#include "sampling/sample_bilinear.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "tests/render/test_world.h"

namespace qb {
namespace {

using test::TestWorld;

template <class Pixel>
class SampleBilinearTest : public ::testing::Test {};
using Depths = ::testing::Types<Pixel8, Pixel16, PixelFloat>;
TYPED_TEST_SUITE(SampleBilinearTest, Depths);

// Stored channel values that name their pixel: red 10x + y + 1, green 100 + x,
// blue 3y + 1, alpha 40 (x + 1). Small integers, so blends with weights of 0,
// 1/2 and 1 are exact in every depth.
template <class Pixel>
TestWorld<Pixel> NamedWorld(std::int32_t width, std::int32_t height, bool bottomUp = false) {
  TestWorld<Pixel> world(width, height, 12, bottomUp);
  world.ForEach([](std::int32_t x, std::int32_t y, Pixel& p) {
    // MakePixel takes alpha first, then red, green and blue. In the 4 x 3 world the largest value
    // is alpha 160, so everything fits 8 bits.
    p = test::MakePixel<Pixel>(static_cast<float>(40 * (x + 1)), static_cast<float>(10 * x + y + 1),
                               static_cast<float>(100 + x), static_cast<float>(3 * y + 1));
  });
  return world;
}

// Stored values of column x in row y, as floats.
struct Stored {
  float r, g, b, a;
};
// These formulas repeat those in NamedWorld, and the two must change together. Column 3 of row 1
// is red 32, green 103, blue 4, alpha 160.
Stored StoredAt(std::int32_t x, std::int32_t y) {
  return {static_cast<float>(10 * x + y + 1), static_cast<float>(100 + x),
          static_cast<float>(3 * y + 1), static_cast<float>(40 * (x + 1))};
}

// One expected result: a blend of up to two columns of one row, with an extra
// factor on alpha (the Transparent coverage).
struct Blend {
  // A negative colA means an all-zero result, and a negative colB means there is no second column.
  int colA;
  float weightA;
  int colB;
  float weightB;
  float alphaFactor;
};

template <class Pixel>
PixelF Expected(const Blend& b, std::int32_t row) {
  if (b.colA < 0) return PixelF{};
  const Stored p = StoredAt(b.colA, row);
  const Stored q = b.colB >= 0 ? StoredAt(b.colB, row) : Stored{0, 0, 0, 0};
  auto mix = [&](float pa, float qa) {
    // The blend is formed on stored values and scaled afterwards, since scaling first could round
    // differently. Mean(3, 0) on row 1 has red 0.5 * 32 + 0.5 * 2 = 17, which is then scaled.
    return ScaleToUnit<Pixel>(b.weightA * pa + b.weightB * qa);
  };
  // Coverage lowers alpha alone. HalfAlpha(0) on row 1 keeps red at 2 and takes alpha from 40 to
  // 20, in stored units.
  return {mix(p.r, q.r), mix(p.g, q.g), mix(p.b, q.b), mix(p.a, q.a) * b.alphaFactor};
}

void ExpectSame(const PixelF& got, const PixelF& want, const char* what) {
  // Comparing bit patterns catches a difference in the last bit as well as a zero of the wrong
  // sign.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(got.r), std::bit_cast<std::uint32_t>(want.r))
      << what << " r " << got.r << " vs " << want.r;
  EXPECT_EQ(std::bit_cast<std::uint32_t>(got.g), std::bit_cast<std::uint32_t>(want.g))
      << what << " g " << got.g << " vs " << want.g;
  EXPECT_EQ(std::bit_cast<std::uint32_t>(got.b), std::bit_cast<std::uint32_t>(want.b))
      << what << " b " << got.b << " vs " << want.b;
  EXPECT_EQ(std::bit_cast<std::uint32_t>(got.a), std::bit_cast<std::uint32_t>(want.a))
      << what << " a " << got.a << " vs " << want.a;
}

constexpr Blend Col(int c) {
  return {c, 1.0f, -1, 0.0f, 1.0f};
}
constexpr Blend Mean(int a, int b) {
  return {a, 0.5f, b, 0.5f, 1.0f};
}
// Half of the sample lies outside: the colour is that of the inside column alone, not darkened by
// the missing half.
constexpr Blend HalfAlpha(int c) {
  return {c, 1.0f, -1, 0.0f, 0.5f};
}
constexpr Blend Nothing() {
  return {-1, 0.0f, -1, 0.0f, 0.0f};
}

TYPED_TEST(SampleBilinearTest, EdgeModesAcrossAFourPixelRow) {
  using Pixel = TypeParam;
  // Rows: v = 0.5 in a world 3 high puts y exactly on row 1 (fy = 0).
  const struct {
    // The position in pixels is u * 4 - 0.5. At u = 0 it is -0.5, so columns -1 and 0 weigh one
    // half each: Clamp and Mirror turn -1 into 0, Wrap turns it into 3, and Transparent drops it.
    // At u = -0.25 it is -1.5, so columns -2 and -1 become 1 and 0 under Mirror, 2 and 3 under
    // Wrap.
    float u;
    Blend clamp, mirror, wrap, transparent;
  } cases[] = {
      {0.125f, Col(0), Col(0), Col(0), Col(0)},
      {0.375f, Col(1), Col(1), Col(1), Col(1)},
      {0.0f, Col(0), Col(0), Mean(3, 0), HalfAlpha(0)},
      {1.0f, Col(3), Col(3), Mean(3, 0), HalfAlpha(3)},
      {-0.25f, Col(0), Mean(1, 0), Mean(2, 3), Nothing()},
      {1.25f, Col(3), Mean(3, 2), Mean(1, 0), Nothing()},
      {0.25f, Mean(0, 1), Mean(0, 1), Mean(0, 1), Mean(0, 1)},  // all taps inside
      {-1.125f, Col(0), Col(3), Col(3), Nothing()},             // x = -5: mirror -5 -> 3
      {2.125f, Col(3), Col(0), Col(0), Nothing()},              // x = 8: mirror 8 -> 0
  };
  for (bool bottomUp : {false, true}) {
    const TestWorld<Pixel> world = NamedWorld<Pixel>(4, 3, bottomUp);
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << "u = " << c.u << (bottomUp ? " bottom-up" : ""));
      const std::int32_t row = 1;
      ExpectSame(SampleBilinear<Pixel>(world.View(), c.u, 0.5f, Clamp),
                 Expected<Pixel>(c.clamp, row), "clamp");
      ExpectSame(SampleBilinear<Pixel>(world.View(), c.u, 0.5f, Mirror),
                 Expected<Pixel>(c.mirror, row), "mirror");
      ExpectSame(SampleBilinear<Pixel>(world.View(), c.u, 0.5f, Wrap), Expected<Pixel>(c.wrap, row),
                 "wrap");
      ExpectSame(SampleBilinear<Pixel>(world.View(), c.u, 0.5f, Transparent),
                 Expected<Pixel>(c.transparent, row), "transparent");
      // Values that name no edge mode behave as Clamp.
      for (std::int32_t mode : {0, 5, -1, INT32_MIN, INT32_MAX}) {
        // The list holds the neighbours of the valid modes 1 to 4 and both ends of the integer
        // range, which a table lookup or an offset could mishandle.
        ExpectSame(SampleBilinear<Pixel>(world.View(), c.u, 0.5f, mode),
                   Expected<Pixel>(c.clamp, row), "other");
      }
    }
  }
}

TYPED_TEST(SampleBilinearTest, RowsMapLikeColumns) {
  using Pixel = TypeParam;
  // A world 1 wide and 4 high, read down its column: the same mapping on rows.
  TestWorld<Pixel> world(1, 4);
  world.ForEach([](std::int32_t, std::int32_t y, Pixel& p) {
    p = test::MakePixel<Pixel>(static_cast<float>(10 * (y + 1)), static_cast<float>(y + 1), 0, 0);
  });
  auto red = [&](float v, std::int32_t mode) {
    return SampleBilinear<Pixel>(world.View(), 0.5f, v, mode).r;
  };
  const float s1 = ScaleToUnit<Pixel>(1.0f), s4 = ScaleToUnit<Pixel>(4.0f);
  EXPECT_EQ(red(0.0f, Clamp), s1);
  EXPECT_EQ(red(0.0f, Mirror), s1);
  // v = 0 lies at -0.5, between rows -1 and 0. Wrap reads row 3 for -1, so red is 0.5 * 4 + 0.5 *
  // 1 = 2.5 before scaling.
  EXPECT_EQ(red(0.0f, Wrap), ScaleToUnit<Pixel>(0.5f * 4.0f + 0.5f * 1.0f));
  EXPECT_EQ(red(0.0f, Transparent), s1);
  // Row -1 is outside, so the alpha of 10 is halved while red, checked above, keeps its full
  // value.
  EXPECT_EQ(SampleBilinear<Pixel>(world.View(), 0.5f, 0.0f, Transparent).a,
            ScaleToUnit<Pixel>(10.0f) * 0.5f);
  EXPECT_EQ(red(1.0f, Clamp), s4);
  // v = -0.25 lies at -1.5, so both rows are outside and nothing remains.
  EXPECT_EQ(red(-0.25f, Transparent), 0.0f);
}

TYPED_TEST(SampleBilinearTest, OnePixelWideWorldGivesItsColumnEverywhere) {
  using Pixel = TypeParam;
  const TestWorld<Pixel> world = NamedWorld<Pixel>(1, 3);
  for (float u : {-7.3f, -1.0f, -0.5f, 0.0f, 0.2f, 0.5f, 0.9f, 1.0f, 1.5f, 12.75f}) {
    // Each tap maps to column 0, so the column is blended with itself and must come back bit for
    // bit. Transparent is left out because taps outside would lower its alpha.
    for (std::int32_t mode : {Clamp, Mirror, Wrap}) {
      ExpectSame(SampleBilinear<Pixel>(world.View(), u, 0.5f, mode), Expected<Pixel>(Col(0), 1),
                 "1 wide");
    }
  }
}

TYPED_TEST(SampleBilinearTest, FullWorldReadsAsOne) {
  using Pixel = TypeParam;
  TestWorld<Pixel> world(5, 4);
  float full = 1.0f;
  // The stored value that stands for 1 depends on the depth: 255 in 8 bits, 32768 in 16 bits and
  // 1.0 in float.
  if constexpr (std::is_same_v<Pixel, Pixel8>) full = 255.0f;
  if constexpr (std::is_same_v<Pixel, Pixel16>) full = 32768.0f;
  world.ForEach([&](std::int32_t, std::int32_t, Pixel& p) {
    p = test::MakePixel<Pixel>(full, full, full, full);
  });
  // The steps keep every tap inside the 5 x 4 world, so Transparent has full coverage too. The
  // last v reached is about 0.864, which is row position 2.95, still below row 3.
  for (float u = 0.1f; u < 0.9f; u += 0.0731f) {
    for (float v = 0.13f; v < 0.9f; v += 0.0917f) {
      for (std::int32_t mode : {Clamp, Mirror, Wrap, Transparent}) {
        const PixelF p = SampleBilinear<Pixel>(world.View(), u, v, mode);
        for (float c : {p.r, p.g, p.b, p.a}) EXPECT_NEAR(c, 1.0f, 1e-6f) << u << ", " << v;
      }
    }
  }
}

TYPED_TEST(SampleBilinearTest, TransparentInsideEqualsOtherModes) {
  using Pixel = TypeParam;
  TestWorld<Pixel> world(6, 5);
  test::FillBusy(world, 7);
  // In a 6 x 5 world these bounds give columns 0.04 to 4.96 and rows 0.05 to 3.95. Closer to the
  // edge a tap would fall outside and Transparent would rightly differ.
  for (float u = 0.09f; u < 0.91f; u += 0.0377f) {
    for (float v = 0.11f; v < 0.89f; v += 0.0419f) {
      const PixelF t = SampleBilinear<Pixel>(world.View(), u, v, Transparent);
      ExpectSame(t, SampleBilinear<Pixel>(world.View(), u, v, Clamp), "inside");
    }
  }
}

TYPED_TEST(SampleBilinearTest, BottomUpWorldReadsTheSame) {
  using Pixel = TypeParam;
  TestWorld<Pixel> down(7, 5);
  TestWorld<Pixel> up(7, 5, 20, true);
  test::FillBusy(down, 3);
  test::FillBusy(up, 3);
  // The comparisons below mean something only if both worlds hold the same pixels, so the test
  // stops here if they don't.
  ASSERT_EQ(down.PixelBytes(), up.PixelBytes());
  for (float u = -0.3f; u < 1.3f; u += 0.061f) {
    for (float v = -0.3f; v < 1.3f; v += 0.077f) {
      for (std::int32_t mode : {Clamp, Mirror, Wrap, Transparent}) {
        ExpectSame(SampleBilinear<Pixel>(up.View(), u, v, mode),
                   SampleBilinear<Pixel>(down.View(), u, v, mode), "bottom-up");
      }
    }
  }
}

// Positions that no path should reach but any settings could produce: never a
// read outside the world (the sanitizer builds watch), and for finite
// positions in the reading modes the result stays within the world's range.
TYPED_TEST(SampleBilinearTest, WildPositionsStayInsideTheWorld) {
  using Pixel = TypeParam;
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // 3e9 is beyond the 32-bit integer range, while 2.1e9 leaves it only once multiplied by a size
  // of 2 or more. Near 16777216 = 2^24 a float no longer holds halves, so the fraction between two
  // pixels is lost.
  const float positions[] = {nan,   -nan, inf,      -inf,  1e30f,      -1e30f,  3e9f,
                             -3e9f, 5e8f, -5e8f,    1e7f,  -1e7f,      2.1e9f,  -2.1e9f,
                             0.0f,  1.0f, 0.49999f, -0.0f, 1.0000001f, -1e-30f, 16777216.0f};
  const std::int32_t sizes[][2] = {{1, 1}, {4, 3}, {3, 1}, {1, 5}, {2, 2}};
  for (const auto& size : sizes) {
    TestWorld<Pixel> world(size[0], size[1]);
    test::FillBusy(world, 11);
    // Starting from reversed infinities lets the first channel set both bounds. The range covers
    // all four channels together.
    float lo = inf, hi = -inf;
    world.ForEach([&](std::int32_t, std::int32_t, Pixel& p) {
      for (float c : {static_cast<float>(p.red), static_cast<float>(p.green),
                      static_cast<float>(p.blue), static_cast<float>(p.alpha)}) {
        lo = std::min(lo, ScaleToUnit<Pixel>(c));
        hi = std::max(hi, ScaleToUnit<Pixel>(c));
      }
    });
    for (float u : positions) {
      for (float v : positions) {
        for (std::int32_t mode : {0, 1, 2, 3, 4, 5, INT32_MIN, INT32_MAX}) {
          const PixelF p = SampleBilinear<Pixel>(world.View(), u, v, mode);
          // The sample is taken in every case, but its value is checked only here. Transparent is
          // excluded since it may go down to 0, below the smallest stored value.
          if (std::isfinite(u) && std::isfinite(v) && mode != Transparent) {
            for (float c : {p.r, p.g, p.b, p.a}) {
              EXPECT_GE(c, lo - 1e-5f) << u << ", " << v << " mode " << mode;
              EXPECT_LE(c, hi + 1e-5f) << u << ", " << v << " mode " << mode;
            }
          }
        }
      }
    }
  }
}

TYPED_TEST(SampleBilinearTest, EmptyWorldsAreNeverRead) {
  using Pixel = TypeParam;
  const std::int32_t sizes[][2] = {{0, 0}, {0, 5}, {5, 0}, {-3, 4}, {4, -3}};
  for (const auto& size : sizes) {
    // The null pointer makes a read fail, and the position is the centre, so only the size can
    // tell the sampler that there is nothing to read.
    const ImageView world{nullptr, 64, size[0], size[1]};
    for (std::int32_t mode : {Clamp, Mirror, Wrap, Transparent}) {
      const PixelF p = SampleBilinear<Pixel>(world, 0.5f, 0.5f, mode);
      EXPECT_EQ(p.r, 0.0f);
      EXPECT_EQ(p.g, 0.0f);
      EXPECT_EQ(p.b, 0.0f);
      EXPECT_EQ(p.a, 0.0f);
    }
  }
}

}  // namespace
}  // namespace qb
