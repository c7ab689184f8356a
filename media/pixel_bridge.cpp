#include "media/pixel_bridge.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "numeric/float_ops.h"

namespace qb::media {

namespace {

using standin::Depth;
using standin::World;

template <typename Channel>
Channel Quantise(float x, float max) {
  float t = x * max + 0.5f;
  if (!(t > 0.0f)) t = 0.0f;
  if (!(t < max)) t = max;
  return static_cast<Channel>(qb::TruncToInt32(t));
}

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

constexpr float kBy255 = 1.0f / 255.0f;

// One straight 8-bit pixel (r, g, b, a) premultiplied and quantised, as
// StraightToImage and then ToWorld compute it.
PF_Pixel8 Premultiplied8(const std::uint8_t* s) {
  const float a = static_cast<float>(s[3]) * kBy255;
  const auto channel = [a](std::uint8_t c) {
    return Quantise<A_u_char>(static_cast<float>(c) * kBy255 * a, 255.0f);
  };
  return {Quantise<A_u_char>(a, 255.0f), channel(s[0]), channel(s[1]), channel(s[2])};
}

// One premultiplied pixel (r, g, b, a floats) as an encoder takes it:
// straight, quantised to 0..max, alpha made opaque unless kept.
void Straight(const float* p, float max, bool keep_alpha, std::uint32_t* out) {
  const auto quantise = [max](float v) {
    float t = v * max + 0.5f;
    if (!(t > 0.0f)) t = 0.0f;
    if (!(t < max)) t = max;
    return static_cast<std::uint32_t>(t);
  };
  const float a = std::clamp(p[3], 0.0f, 1.0f);
  float c[4] = {p[0], p[1], p[2], a};
  if (a < 1.0f) {
    for (int k = 0; k < 3; ++k) c[k] = a > 0.0f ? p[k] / a : 0.0f;
  }
  if (!keep_alpha) c[3] = 1.0f;
  for (int k = 0; k < 4; ++k) out[k] = quantise(c[k]);
}

}  // namespace

Image StraightToImage(const std::uint8_t* rgba, std::size_t stride, std::int32_t width,
                      std::int32_t height, bool deep, bool alpha) {
  Image image;
  image.width = width;
  image.height = height;
  image.depth = deep ? 16 : 8;
  image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  const float scale = deep ? 1.0f / 65535.0f : kBy255;
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = rgba + static_cast<std::size_t>(y) * stride;
    for (std::int32_t x = 0; x < width; ++x) {
      float v[4];
      for (int c = 0; c < 4; ++c) {
        const std::size_t at = static_cast<std::size_t>(x) * 4 + c;
        std::uint16_t wide = 0;
        if (deep) std::memcpy(&wide, row + at * 2, 2);
        v[c] = static_cast<float>(deep ? wide : row[at]) * scale;
      }
      float* d = &image.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      // Decoders give straight alpha; the host's pixels are premultiplied.
      const float a = alpha ? v[3] : 1.0f;
      d[0] = alpha ? v[0] * a : v[0];
      d[1] = alpha ? v[1] * a : v[1];
      d[2] = alpha ? v[2] * a : v[2];
      d[3] = a;
    }
  }
  return image;
}

void StraightToWorld8(const std::uint8_t* rgba, std::size_t stride, bool alpha, World& world) {
  for (std::int32_t y = 0; y < world.height(); ++y) {
    const std::uint8_t* s = rgba + static_cast<std::size_t>(y) * stride;
    auto* d = reinterpret_cast<PF_Pixel8*>(world.Row(y));
    if (!alpha) {
      // Opaque: every level s comes back from s / 255 unchanged.
      for (std::int32_t x = 0; x < world.width(); ++x, s += 4) d[x] = {255, s[0], s[1], s[2]};
    } else {
      for (std::int32_t x = 0; x < world.width(); ++x, s += 4) d[x] = Premultiplied8(s);
    }
  }
}

void ToStraightViaFloat(const World& world, bool deep, bool keep_alpha, std::uint8_t* rgba) {
  const auto width = static_cast<std::size_t>(world.width());
  std::vector<float> row(width * 4);
  const float max = deep ? 65535.0f : 255.0f;
  for (std::int32_t y = 0; y < world.height(); ++y) {
    LoadRows(world, y, 1, row.data());
    for (std::size_t x = 0; x < width; ++x) {
      std::uint32_t v[4];
      Straight(&row[x * 4], max, keep_alpha, v);
      const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4;
      for (int k = 0; k < 4; ++k) {
        if (deep) {
          const auto wide = static_cast<std::uint16_t>(v[k]);
          std::memcpy(rgba + (at + k) * 2, &wide, 2);
        } else {
          rgba[at + k] = static_cast<std::uint8_t>(v[k]);
        }
      }
    }
  }
}

void ToStraight(const World& world, bool deep, bool keep_alpha, std::uint8_t* rgba) {
  if (deep || world.depth() != Depth::k8) {
    ToStraightViaFloat(world, deep, keep_alpha, rgba);
    return;
  }
  for (std::int32_t y = 0; y < world.height(); ++y) {
    const auto* s = reinterpret_cast<const PF_Pixel8*>(world.Row(y));
    std::uint8_t* d = rgba + static_cast<std::size_t>(y) * world.width() * 4;
    for (std::int32_t x = 0; x < world.width(); ++x, d += 4) {
      const PF_Pixel8 p = s[x];
      if (p.alpha == 255) {
        d[0] = p.red, d[1] = p.green, d[2] = p.blue, d[3] = 255;
      } else {
        const float f[4] = {
            static_cast<float>(p.red) * kBy255, static_cast<float>(p.green) * kBy255,
            static_cast<float>(p.blue) * kBy255, static_cast<float>(p.alpha) * kBy255};
        std::uint32_t v[4];
        Straight(f, 255.0f, keep_alpha, v);
        for (int k = 0; k < 4; ++k) d[k] = static_cast<std::uint8_t>(v[k]);
      }
    }
  }
}

Depth DepthFromBits(int bits) {
  return bits == 8 ? Depth::k8 : bits == 16 ? Depth::k16 : Depth::kFloat;
}

World ToWorld(const Image& image, Depth depth) {
  World world(image.width, image.height, depth);
  ToWorld(image, world);
  return world;
}

void ToWorld(const Image& image, World& world) {
  switch (world.depth()) {
    case Depth::k8:
      Store<PF_Pixel8, A_u_char>(world, image, 255.0f);
      break;
    case Depth::k16:
      Store<PF_Pixel16, A_u_short>(world, image, 32768.0f);
      break;
    case Depth::kFloat:
      for (std::int32_t y = 0; y < image.height; ++y) {
        for (std::int32_t x = 0; x < image.width; ++x) {
          const float* p = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
          world.At<PF_PixelFloat>(x, y) = {p[3], p[0], p[1], p[2]};
        }
      }
      break;
  }
}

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
      if (!(row[i] >= 1.0f)) return true;
    }
  }
  return false;
}

bool IsGrey(const World& world) {
  std::vector<float> row(static_cast<std::size_t>(world.width()) * 4);
  for (std::int32_t y = 0; y < world.height(); ++y) {
    LoadRows(world, y, 1, row.data());
    for (std::size_t i = 0; i < row.size(); i += 4) {
      if (row[i] != row[i + 1] || row[i + 1] != row[i + 2]) return false;
    }
  }
  return true;
}

Image Downsample(const Image& full, int factor) {
  if (factor <= 1) return full;
  const auto scale = PF_RationalScale{1, static_cast<A_u_long>(factor)};
  const auto floor_div = [&](std::int32_t v) {
    return v >= 0 ? v / factor : -((-v + factor - 1) / factor);
  };
  // The windows scale as the layer does: origins down, sizes up.
  Image proxy = GeometryOf(full);
  proxy.width = standin::DownsampledSize(full.width, scale);
  proxy.height = standin::DownsampledSize(full.height, scale);
  proxy.x = floor_div(full.x);
  proxy.y = floor_div(full.y);
  if (full.full_width > 0) {
    proxy.full_x = floor_div(full.full_x);
    proxy.full_y = floor_div(full.full_y);
    proxy.full_width = standin::DownsampledSize(full.full_width, scale);
    proxy.full_height = standin::DownsampledSize(full.full_height, scale);
  }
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

}  // namespace qb::media
