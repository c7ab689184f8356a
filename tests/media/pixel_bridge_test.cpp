// The boundary between image files and the host's worlds: channel ranges
// (8-bit 0..255, 16-bit 0..32768), quantisation, straight pixels of movies and
// the proxy for downsampling.
#include "media/pixel_bridge.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

namespace qb::media {
namespace {

using standin::Depth;

Image Row(const std::vector<float>& rgba) {
  Image image;
  image.width = static_cast<std::int32_t>(rgba.size() / 4);
  image.height = 1;
  image.rgba = rgba;
  return image;
}

TEST(PixelBridge, EveryStoredValueSurvivesTheRoundTrip) {
  // As the values of a file come in: s / 255 and s / 32768 in single precision.
  std::vector<float> eight, sixteen;
  for (int s = 0; s <= 255; ++s) eight.insert(eight.end(), 4, static_cast<float>(s) / 255.0f);
  for (int s = 0; s <= 32768; ++s) {
    sixteen.insert(sixteen.end(), 4, static_cast<float>(s) / 32768.0f);
  }
  const standin::World w8 = ToWorld(Row(eight), Depth::k8);
  const standin::World w16 = ToWorld(Row(sixteen), Depth::k16);
  for (int s = 0; s <= 255; ++s) {
    const auto& p = w8.At<PF_Pixel8>(s, 0);
    ASSERT_TRUE(p.alpha == s && p.red == s && p.green == s && p.blue == s) << s;
  }
  for (int s = 0; s <= 32768; ++s) {
    const auto& p = w16.At<PF_Pixel16>(s, 0);
    ASSERT_TRUE(p.alpha == s && p.red == s && p.green == s && p.blue == s) << s;
  }
  // And out and in again: the same stored values.
  EXPECT_EQ(ToWorld(FromWorld(w8), Depth::k8).PixelBytes(), w8.PixelBytes());
  EXPECT_EQ(FromWorld(w16).rgba, sixteen);  // s / 32768 is exact
}

TEST(PixelBridge, QuantisesAndClampsLikeTheEffectsWriteBack) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // r, g, b, a of one pixel each.
  const Image in = Row({1.0f, 0.5f, 0.998f, 1.5f, -0.2f, nan, 2.0f, -1.0f});
  const standin::World w8 = ToWorld(in, Depth::k8);
  const auto& a8 = w8.At<PF_Pixel8>(0, 0);
  const auto& b8 = w8.At<PF_Pixel8>(1, 0);
  EXPECT_EQ(a8.red, 255);
  EXPECT_EQ(a8.green, 128);
  EXPECT_EQ(a8.blue, 254);
  EXPECT_EQ(a8.alpha, 255);
  EXPECT_EQ(b8.red, 0);
  EXPECT_EQ(b8.green, 0);
  EXPECT_EQ(b8.blue, 255);
  EXPECT_EQ(b8.alpha, 0);

  const standin::World w16 = ToWorld(in, Depth::k16);
  const auto& a16 = w16.At<PF_Pixel16>(0, 0);
  const auto& b16 = w16.At<PF_Pixel16>(1, 0);
  EXPECT_EQ(a16.red, 32768);  // full is 32768, not 65535
  EXPECT_EQ(a16.green, 16384);
  EXPECT_EQ(a16.alpha, 32768);
  EXPECT_EQ(b16.red, 0);
  EXPECT_EQ(b16.green, 0);
  EXPECT_EQ(b16.blue, 32768);
  EXPECT_EQ(b16.alpha, 0);
}

TEST(PixelBridge, FloatPassesBitForBitInTheHostsChannelOrder) {
  const float payload = std::bit_cast<float>(0x7FC01234u);
  const Image in = Row({1.5f, -0.25f, payload, 0.75f});
  const standin::World w = ToWorld(in, Depth::kFloat);
  const auto& p = w.At<PF_PixelFloat>(0, 0);
  EXPECT_EQ(p.alpha, 0.75f);
  EXPECT_EQ(p.red, 1.5f);
  EXPECT_EQ(p.green, -0.25f);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(p.blue), 0x7FC01234u);
  const Image out = FromWorld(w);
  ASSERT_EQ(out.rgba.size(), 4u);
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(out.rgba[c]), std::bit_cast<std::uint32_t>(in.rgba[c]));
  }
  EXPECT_EQ(out.depth, 32);
}

// Every colour level against every alpha level, colours above alpha included:
// pixel (x, y) holds colour x and alpha y.
constexpr int kLevels = 256;

// Straight 8-bit frames skip the float image on the way in and 8-bit worlds
// skip it on the way out; both give the float route's bytes exactly, into and
// out of a world with row padding and rows ascending in memory.
TEST(PixelBridge, EightBitRoutesGiveTheFloatRoutesBytes) {
  const std::size_t stride = kLevels * 4 + 12;
  std::vector<std::uint8_t> straight(stride * kLevels);
  standin::World world(standin::WorldLayout{kLevels, kLevels, Depth::k8, 16, true});
  for (int y = 0; y < kLevels; ++y) {
    for (int x = 0; x < kLevels; ++x) {
      const auto c = static_cast<std::uint8_t>(x), a = static_cast<std::uint8_t>(y);
      const std::uint8_t other = 255 - c, third = c ^ 0x5A;
      std::uint8_t* s = &straight[y * stride + x * 4];
      s[0] = c, s[1] = other, s[2] = third, s[3] = a;
      world.At<PF_Pixel8>(x, y) = {a, c, other, third};
    }
  }
  for (const bool alpha : {false, true}) {
    standin::World direct(standin::WorldLayout{kLevels, kLevels, Depth::k8, 4, true});
    StraightToWorld8(straight.data(), stride, alpha, direct);
    const Image via = StraightToImage(straight.data(), stride, kLevels, kLevels, false, alpha);
    EXPECT_EQ(direct.PixelBytes(), ToWorld(via, Depth::k8).PixelBytes()) << alpha;

    std::vector<std::uint8_t> fast(kLevels * kLevels * 4), reference(fast.size());
    ToStraight(world, false, alpha, fast.data());
    ToStraightViaFloat(world, false, alpha, reference.data());
    EXPECT_EQ(fast, reference) << alpha;
  }
  // An opaque pixel passes unchanged; the rest are divided by their alpha.
  std::vector<std::uint8_t> out(kLevels * kLevels * 4);
  ToStraight(world, false, true, out.data());
  const std::uint8_t* opaque = &out[(255 * kLevels + 200) * 4];
  EXPECT_EQ(std::vector<int>(opaque, opaque + 4), (std::vector<int>{200, 55, 200 ^ 0x5A, 255}));
  const std::uint8_t* half = &out[(128 * kLevels + 64) * 4];
  EXPECT_EQ(half[0], 128);
  EXPECT_EQ(half[3], 128);
}

TEST(PixelBridge, ProxyIsCeilOfSizeOverFactorAndAveragesBlocks) {
  Image full;
  full.width = 5;
  full.height = 3;
  for (int i = 0; i < 15; ++i) full.rgba.insert(full.rgba.end(), 4, static_cast<float>(i));
  const Image half = Downsample(full, 2);
  EXPECT_EQ(half.width, 3);
  EXPECT_EQ(half.height, 2);
  ASSERT_EQ(half.rgba.size(), 3u * 2u * 4u);
  EXPECT_EQ(half.rgba[0], (0.0f + 1 + 5 + 6) / 4);  // a full block
  EXPECT_EQ(half.rgba[2 * 4], (4.0f + 9) / 2);      // clipped at the right
  EXPECT_EQ(half.rgba[(1 * 3 + 2) * 4], 14.0f);     // the corner alone
  const Image quarter = Downsample(full, 4);
  EXPECT_EQ(quarter.width, 2);
  EXPECT_EQ(quarter.height, 1);
  const Image same = Downsample(full, 1);
  EXPECT_EQ(same.rgba, full.rgba);
}

}  // namespace
}  // namespace qb::media
