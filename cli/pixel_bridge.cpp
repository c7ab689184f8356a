#include "cli/pixel_bridge.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "numeric/float_ops.h"

namespace qb::cli {

namespace {

using standin::Depth;
using standin::World;

// Adding a half before truncating rounds to the nearest level: 0.5 at max 255 gives 128.0 and so
// 128. The clamp comes before the conversion to keep it in range, and the negated comparisons send
// NaN to 0, since every comparison with NaN is false.
template <typename Channel>
Channel Quantise(float x, float max) {
  float t = x * max + 0.5f;
  if (!(t > 0.0f)) t = 0.0f;
  if (!(t < max)) t = max;
  return static_cast<Channel>(qb::TruncToInt32(t));
}

// The world must be at least as large as the image. Values outside 0 to 1 are clamped here, so
// only a float world preserves them.
template <typename Pixel, typename Channel>
void Store(World& world, const Image& image, float max) {
  for (std::int32_t y = 0; y < image.height; ++y) {
    for (std::int32_t x = 0; x < image.width; ++x) {
      const float* p = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
      auto& d = world.At<Pixel>(x, y);
      d.alpha = Quantise<Channel>(p[3], max);
      d.red = Quantise<Channel>(p[0], max);
      d.green = Quantise<Channel>(p[1], max);
      d.blue = Quantise<Channel>(p[2], max);
    }
  }
}

// Row y0 lands at the start of rgba, which must hold rows * width * 4 floats.
template <typename Pixel>
void Load(const World& world, std::int32_t y0, std::int32_t rows, float* rgba, float scale) {
  for (std::int32_t y = y0; y < y0 + rows; ++y) {
    for (std::int32_t x = 0; x < world.width(); ++x) {
      const auto& s = world.At<Pixel>(x, y);
      float* d = &rgba[(static_cast<std::size_t>(y - y0) * world.width() + x) * 4];
      d[0] = static_cast<float>(s.red) * scale;
      d[1] = static_cast<float>(s.green) * scale;
      d[2] = static_cast<float>(s.blue) * scale;
      d[3] = static_cast<float>(s.alpha) * scale;
    }
  }
}

}  // namespace

// Anything other than 8 or 16 selects float.
Depth DepthFromBits(int bits) {
  return bits == 8 ? Depth::k8 : bits == 16 ? Depth::k16 : Depth::kFloat;
}

World ToWorld(const Image& image, Depth depth) {
  World world(image.width, image.height, depth);
  switch (depth) {
    case Depth::k8:
      Store<PF_Pixel8, A_u_char>(world, image, 255.0f);
      break;
    case Depth::k16:
      // Full scale in a 16-bit world is 32768, not the 65535 of the straight 16-bit buffers, so
      // 1.0 is stored as 32768. LoadRows has to divide by the same number.
      Store<PF_Pixel16, A_u_short>(world, image, 32768.0f);
      break;
    case Depth::kFloat:
      for (std::int32_t y = 0; y < image.height; ++y) {
        for (std::int32_t x = 0; x < image.width; ++x) {
          const float* p = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
          // Copied without clamping, so values above 1 or below 0 survive at this depth.
          world.At<PF_PixelFloat>(x, y) = {p[3], p[0], p[1], p[2]};
        }
      }
      break;
  }
  return world;
}

// The caller provides the buffer and keeps y to y + rows within the world; nothing here checks
// either.
void LoadRows(const World& world, std::int32_t y, std::int32_t rows, float* rgba) {
  switch (world.depth()) {
    case Depth::k8:
      Load<PF_Pixel8>(world, y, rows, rgba, 1.0f / 255.0f);
      break;
    case Depth::k16:
      Load<PF_Pixel16>(world, y, rows, rgba, 1.0f / 32768.0f);
      break;
    case Depth::kFloat:
      for (std::int32_t row = y; row < y + rows; ++row) {
        for (std::int32_t x = 0; x < world.width(); ++x) {
          const auto& s = world.At<PF_PixelFloat>(x, row);
          float* d = &rgba[(static_cast<std::size_t>(row - y) * world.width() + x) * 4];
          d[0] = s.red, d[1] = s.green, d[2] = s.blue, d[3] = s.alpha;
        }
      }
      break;
  }
}

// Fills in size, depth and pixels only; the other Image fields keep their initial values, so a
// caller that needs a position must set it.
Image FromWorld(const World& world) {
  Image image;
  image.width = world.width();
  image.height = world.height();
  image.depth = world.depth() == Depth::k8 ? 8 : world.depth() == Depth::k16 ? 16 : 32;
  image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
  LoadRows(world, 0, image.height, image.rgba.data());
  return image;
}

bool HasTransparency(const World& world) {
  std::vector<float> row(static_cast<std::size_t>(world.width()) * 4);
  for (std::int32_t y = 0; y < world.height(); ++y) {
    LoadRows(world, y, 1, row.data());
    for (std::size_t i = 3; i < row.size(); i += 4) {
      // Written as a negation so that a NaN alpha counts as transparent, while alpha above 1
      // counts as opaque.
      if (!(row[i] >= 1.0f)) return true;
    }
  }
  return false;
}

Image Downsample(const Image& full, int factor) {
  if (factor <= 1) return full;
  const auto scale = PF_RationalScale{1, static_cast<A_u_long>(factor)};
  Image proxy;
  proxy.depth = full.depth;
  proxy.width = standin::DownsampledSize(full.width, scale);
  proxy.height = standin::DownsampledSize(full.height, scale);
  proxy.rgba.assign(static_cast<std::size_t>(proxy.width) * proxy.height * 4, 0.0f);
  for (std::int32_t y = 0; y < proxy.height; ++y) {
    for (std::int32_t x = 0; x < proxy.width; ++x) {
      double sum[4] = {0, 0, 0, 0};
      int count = 0;
      for (std::int32_t sy = y * factor; sy < std::min(full.height, (y + 1) * factor); ++sy) {
        for (std::int32_t sx = x * factor; sx < std::min(full.width, (x + 1) * factor); ++sx) {
          const float* p = &full.rgba[(static_cast<std::size_t>(sy) * full.width + sx) * 4];
          for (int c = 0; c < 4; ++c) sum[c] += p[c];
          ++count;
        }
      }
      float* d = &proxy.rgba[(static_cast<std::size_t>(y) * proxy.width + x) * 4];
      for (int c = 0; c < 4; ++c) d[c] = static_cast<float>(sum[c] / std::max(count, 1));
    }
  }
  return proxy;
}

}  // namespace qb::cli
