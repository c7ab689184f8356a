#include "ofx/pixel_routes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/control_fields.h"
#include "frei0r/straight_alpha.h"
#include "render/render_rows.h"
#include "render/settings_from_values.h"

namespace qb::ofx {
namespace {

// Every short code comes back from the float path unchanged.
TEST(OfxShortRoute, EveryCodeRoundTrips) {
  for (std::uint32_t v = 0; v <= 65535; ++v) {
    ASSERT_EQ(UnitToShort(ShortToUnit(static_cast<std::uint16_t>(v))), v);
  }
  EXPECT_EQ(UnitToShort(-0.5f), 0);
  EXPECT_EQ(UnitToShort(7.0f), 65535);
  EXPECT_EQ(UnitToShort(std::numeric_limits<float>::quiet_NaN()), 0);
}

// The effect's defaults with a strong, off-centre melt on a small frame, so
// every pixel moves.
RenderSettings Settings(std::int32_t w, std::int32_t h) {
  ControlValues v;
  for (const ParamDecl& d : kParamDecls) {
    const ControlField* f = FieldOf(d.id);
    if (f == nullptr) continue;
    switch (d.kind) {
      case ParamKind::FloatSlider:
        v.*f->real = d.floatSlider.dephault;
        break;
      case ParamKind::IntSlider:
        v.*f->whole = d.intSlider.dephault;
        break;
      case ParamKind::Popup:
        v.*f->whole = d.popup.dephault;
        break;
      default:
        break;
    }
  }
  v.amount = 9.0;
  v.radius = 8.0;
  v.centerX = RoundToFixed(w * 0.3 * kFixedScale);
  v.centerY = RoundToFixed(h * 0.6 * kFixedScale);
  FrameFacts frame;
  frame.outputWidth = frame.layerWidth = w;
  frame.outputHeight = frame.layerHeight = h;
  frame.timeSeconds = 0.5f;
  return SettingsFromValues(v, frame);
}

// One picture as the host holds it (RGBA, rows going up from `data`) and as
// the core's reference render reads it (alpha first, top-down).
template <class Channel>
Channel Code(std::uint32_t k) {
  if constexpr (sizeof(Channel) == 1) {
    return static_cast<Channel>(k % 256);
  } else if constexpr (sizeof(Channel) == 2) {
    return static_cast<Channel>((k * 2654435761u) >> 16);
  } else {
    return static_cast<float>(k % 1000) / 999.0f;
  }
}

template <class Channel>
struct Picture {
  std::int32_t w, h;
  std::vector<Channel> rgba;  // top-down, 4 channels a pixel
  Picture(std::int32_t width, std::int32_t height) : w(width), h(height), rgba(width * height * 4) {
    for (std::int32_t i = 0; i < w * h; ++i) {
      const Channel a = Code<Channel>(static_cast<std::uint32_t>(i) * 37u + 11u);
      rgba[i * 4 + 3] = a;
      for (int c = 0; c < 3; ++c) {
        const Channel v = Code<Channel>(static_cast<std::uint32_t>(i * 3 + c) * 101u + 5u);
        rgba[i * 4 + c] = v < a ? v : a;  // premultiplied: colour never above alpha
      }
    }
  }
};

// A host image over a buffer with `pad` spare channels a row, bottom-up in
// memory (positive row bytes) or top-down memory seen bottom-up (negative).
template <class Channel>
struct Buffer {
  std::int32_t stride;  // channels a memory row
  std::vector<Channel> memory;
  HostImage image;
  Buffer(const PixelRect& bounds, bool negative, std::int32_t pad, Channel fill) {
    const std::int32_t w = WidthOf(bounds), h = HeightOf(bounds);
    stride = w * 4 + pad;
    memory.assign(static_cast<std::size_t>(stride) * h + 2 * pad, fill);
    std::byte* base = reinterpret_cast<std::byte*>(memory.data() + pad);
    const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(stride * sizeof(Channel));
    image.bounds = bounds;
    image.rowBytes = negative ? -rowBytes : rowBytes;
    image.data = negative ? base + (h - 1) * rowBytes : base;
  }
  Channel* At(std::int32_t x, std::int32_t y) {
    return reinterpret_cast<Channel*>(image.data + (y - image.bounds.y1) * image.rowBytes) +
           (x - image.bounds.x1) * 4;
  }
};

template <class Channel>
void Store(Buffer<Channel>& b, const Picture<Channel>& p) {
  for (std::int32_t r = 0; r < p.h; ++r) {
    std::memcpy(b.At(b.image.bounds.x1, b.image.bounds.y2 - 1 - r), &p.rgba[r * p.w * 4],
                p.w * 4 * sizeof(Channel));
  }
}

// The core's own render of the picture, premultiplied or straight, in the
// host's channel values: what every OFX pixel must equal.
template <class Channel>
std::vector<Channel> Reference(const Picture<Channel>& p, bool straight, const RenderSettings& s) {
  std::vector<Channel> out(p.rgba.size());
  const std::int32_t n = p.w * p.h;
  if constexpr (sizeof(Channel) == 1) {
    std::vector<Pixel8> in(n), done(n);
    for (std::int32_t i = 0; i < n; ++i) {
      const std::uint8_t* c = &p.rgba[i * 4];
      in[i] = straight ? frei0r::Associate(c) : Pixel8{c[3], c[0], c[1], c[2]};
    }
    const std::int32_t rb = p.w * 4;
    RenderRows<Pixel8>({reinterpret_cast<const std::byte*>(in.data()), rb, p.w, p.h},
                       {reinterpret_cast<std::byte*>(done.data()), rb, p.w, p.h}, s);
    for (std::int32_t i = 0; i < n; ++i) {
      std::uint8_t* c = &out[i * 4];
      if (straight) {
        frei0r::Dissociate(done[i], c);
      } else {
        c[0] = done[i].red, c[1] = done[i].green, c[2] = done[i].blue, c[3] = done[i].alpha;
      }
    }
  } else {
    std::vector<PixelFloat> in(n), done(n);
    auto unit = [](Channel v) {
      if constexpr (sizeof(Channel) == 2) {
        return static_cast<float>(v) * (1.0f / 65535.0f);
      } else {
        return v;
      }
    };
    for (std::int32_t i = 0; i < n; ++i) {
      const Channel* c = &p.rgba[i * 4];
      const float a = unit(c[3]);
      const float k = straight ? a : 1.0f;
      in[i] = {a, straight ? unit(c[0]) * k : unit(c[0]), straight ? unit(c[1]) * k : unit(c[1]),
               straight ? unit(c[2]) * k : unit(c[2])};
    }
    const std::int32_t rb = p.w * 16;
    RenderRows<PixelFloat>({reinterpret_cast<const std::byte*>(in.data()), rb, p.w, p.h},
                           {reinterpret_cast<std::byte*>(done.data()), rb, p.w, p.h}, s);
    for (std::int32_t i = 0; i < n; ++i) {
      PixelFloat q = done[i];
      const float a = q.alpha < 0.0f ? 0.0f : q.alpha > 1.0f ? 1.0f : q.alpha;
      if (straight && a < 1.0f) {
        q.red = a > 0.0f ? q.red / a : 0.0f;
        q.green = a > 0.0f ? q.green / a : 0.0f;
        q.blue = a > 0.0f ? q.blue / a : 0.0f;
      }
      const float f[4] = {q.red, q.green, q.blue, q.alpha};
      for (int c = 0; c < 4; ++c) {
        if constexpr (sizeof(Channel) == 2) {
          out[i * 4 + c] = UnitToShort(f[c]);
        } else {
          out[i * 4 + c] = f[c];
        }
      }
    }
  }
  return out;
}

template <class Channel>
bool SameBits(const Channel* a, const Channel* b) {
  return std::memcmp(a, b, 4 * sizeof(Channel)) == 0;
}

struct Layout {
  PixelRect source, output, window;
  bool sourceNegative, outputNegative;
  const char* fault;
};

// Source 13x9 at (40, -7): bounds away from 0, below it too.
constexpr PixelRect kSource{40, -7, 53, 2};
const Layout kLayouts[] = {
    {kSource, kSource, kSource, false, false, "rows going up: the picture must not be mirrored"},
    {kSource, kSource, kSource, true, true, "negative row bytes (MLT): the same picture"},
    {kSource, kSource, kSource, true, false, "source and output laid out differently"},
    {kSource,
     kSource,
     {43, -5, 50, 0},
     false,
     true,
     "a window inside the image: nothing outside it written"},
    {kSource,
     kSource,
     {0, -100, 100, 100},
     true,
     true,
     "a window beyond the output: only the output's bounds written"},
    {kSource,
     {36, -9, 57, 4},
     {36, -9, 57, 4},
     false,
     false,
     "output larger than the source: beyond the source transparent"},
};

template <class Channel>
void CheckRoute(Depth depth, bool straight) {
  const Picture<Channel> picture(WidthOf(kSource), HeightOf(kSource));
  const RenderSettings s = Settings(picture.w, picture.h);
  const std::vector<Channel> want = Reference(picture, straight, s);
  const Channel marker = Code<Channel>(7u);
  for (const Layout& l : kLayouts) {
    Buffer<Channel> src(l.source, l.sourceNegative, 8, Channel{});
    Store(src, picture);
    Buffer<Channel> dst(l.output, l.outputNegative, 8, marker);
    std::vector<float> in(FrameBufferBytes(depth, l.source) / sizeof(float));
    std::vector<float> out(in.size());
    RenderWindow(depth, straight, &src.image, dst.image, l.window, s, {in.data(), out.data()});
    const PixelRect written = Intersect(l.window, l.output);
    const Channel transparent[4] = {};
    for (std::int32_t y = l.output.y1; y < l.output.y2; ++y) {
      for (std::int32_t x = l.output.x1; x < l.output.x2; ++x) {
        const Channel* got = dst.At(x, y);
        const bool inWindow =
            x >= written.x1 && x < written.x2 && y >= written.y1 && y < written.y2;
        const bool inSource =
            x >= l.source.x1 && x < l.source.x2 && y >= l.source.y1 && y < l.source.y2;
        const Channel untouched[4] = {marker, marker, marker, marker};
        const Channel* expect =
            !inWindow   ? untouched
            : !inSource ? transparent
                        : &want[((l.source.y2 - 1 - y) * picture.w + (x - l.source.x1)) * 4];
        ASSERT_TRUE(SameBits(got, expect)) << l.fault << " at " << x << "," << y;
      }
    }
    // The row padding and the memory around the image stay as they were.
    for (std::int32_t k = 0; k < 8; ++k) ASSERT_TRUE(dst.memory[k] == marker) << l.fault;
  }
}

TEST(OfxPixelRoutes, EveryDepthAndLayoutGivesTheCoresPicture) {
  for (bool straight : {false, true}) {
    SCOPED_TRACE(straight ? "straight source" : "premultiplied source");
    CheckRoute<std::uint8_t>(Depth::Byte, straight);
    CheckRoute<std::uint16_t>(Depth::Short, straight);
    CheckRoute<float>(Depth::Float, straight);
  }
}

// Without a source image (a host's "no image here") the window is
// transparent black, never the output's old contents.
TEST(OfxPixelRoutes, NoSourceIsTransparent) {
  const PixelRect bounds{0, 0, 4, 3};
  Buffer<float> dst(bounds, true, 0, 0.25f);
  RenderWindow(Depth::Float, false, nullptr, dst.image, bounds, RenderSettings{}, {});
  for (float v : dst.memory) ASSERT_EQ(std::bit_cast<std::uint32_t>(v), 0u);
}

}  // namespace
}  // namespace qb::ofx
