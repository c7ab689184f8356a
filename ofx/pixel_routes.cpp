#include "ofx/pixel_routes.h"

#include "core/pixel.h"
#include "frei0r/straight_alpha.h"
#include "render/render_rows.h"

namespace qb::ofx {
namespace {

// Each host channel type with the core pixel it renders through.
template <class Channel>
struct Route;

template <>
struct Route<std::uint8_t> {
  using Pixel = Pixel8;
  static Pixel In(const std::uint8_t* c, bool straight) {
    if (straight) return frei0r::Associate(c);
    return {c[3], c[0], c[1], c[2]};
  }
  static void Out(const Pixel& p, bool straight, std::uint8_t* c) {
    if (straight) return frei0r::Dissociate(p, c);
    c[0] = p.red;
    c[1] = p.green;
    c[2] = p.blue;
    c[3] = p.alpha;
  }
};

PixelFloat Associated(float r, float g, float b, float a, bool straight) {
  if (straight) {
    r *= a;
    g *= a;
    b *= a;
  }
  return {a, r, g, b};
}

// As the renderer writes a deep straight image: colour over alpha clamped to
// 0..1 where that is below 1, and no colour where it is 0.
PixelFloat Dissociated(PixelFloat p, bool straight) {
  if (!straight) return p;
  const float a = p.alpha < 0.0f ? 0.0f : p.alpha > 1.0f ? 1.0f : p.alpha;
  if (a < 1.0f) {
    p.red = a > 0.0f ? p.red / a : 0.0f;
    p.green = a > 0.0f ? p.green / a : 0.0f;
    p.blue = a > 0.0f ? p.blue / a : 0.0f;
  }
  return p;
}

template <>
struct Route<std::uint16_t> {
  using Pixel = PixelFloat;
  static Pixel In(const std::uint16_t* c, bool straight) {
    return Associated(ShortToUnit(c[0]), ShortToUnit(c[1]), ShortToUnit(c[2]), ShortToUnit(c[3]),
                      straight);
  }
  static void Out(const Pixel& p, bool straight, std::uint16_t* c) {
    const PixelFloat q = Dissociated(p, straight);
    c[0] = UnitToShort(q.red);
    c[1] = UnitToShort(q.green);
    c[2] = UnitToShort(q.blue);
    c[3] = UnitToShort(q.alpha);
  }
};

template <>
struct Route<float> {
  using Pixel = PixelFloat;
  static Pixel In(const float* c, bool straight) {
    return Associated(c[0], c[1], c[2], c[3], straight);
  }
  static void Out(const Pixel& p, bool straight, float* c) {
    const PixelFloat q = Dissociated(p, straight);
    c[0] = q.red;
    c[1] = q.green;
    c[2] = q.blue;
    c[3] = q.alpha;
  }
};

// The first channel of pixel (x, y) of `image`, by its own bounds and signed
// row step.
template <class Channel>
Channel* ChannelsAt(const HostImage& image, std::int32_t x, std::int32_t y) {
  const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(y) - image.bounds.y1;
  const std::ptrdiff_t column = static_cast<std::ptrdiff_t>(x) - image.bounds.x1;
  return reinterpret_cast<Channel*>(image.data + row * image.rowBytes +
                                    column * static_cast<std::ptrdiff_t>(4 * sizeof(Channel)));
}

template <class Channel>
void RenderThrough(bool straight, const HostImage* source, const HostImage& output,
                   const PixelRect& window, const RenderSettings& s, const FrameBuffers& buffers) {
  using R = Route<Channel>;
  using Pixel = typename R::Pixel;
  const PixelRect frame = source != nullptr ? source->bounds : PixelRect{};
  const std::int32_t w = WidthOf(frame), h = HeightOf(frame);
  // Left unfilled: every pixel of both is written before it is read.
  Pixel* in = static_cast<Pixel*>(buffers.in);
  const Pixel* out = static_cast<const Pixel*>(buffers.out);
  if (w > 0 && h > 0) {
    // Row r of the frame, counted from the top, is host row y2 - 1 - r. The
    // rows are shared out as the render's are; each is written once.
    ForEachChunk(RowChunkCount(h), [&](std::int32_t chunk) {
      const std::int32_t end =
          chunk * kRowChunk + kRowChunk < h ? chunk * kRowChunk + kRowChunk : h;
      for (std::int32_t r = chunk * kRowChunk; r < end; ++r) {
        const Channel* c = ChannelsAt<const Channel>(*source, frame.x1, frame.y2 - 1 - r);
        Pixel* dst = in + static_cast<std::size_t>(r) * static_cast<std::size_t>(w);
        for (std::int32_t x = 0; x < w; ++x) dst[x] = R::In(c + 4 * x, straight);
      }
    });
    const std::int32_t rowbytes = w * static_cast<std::int32_t>(sizeof(Pixel));
    const ImageView input{reinterpret_cast<const std::byte*>(in), rowbytes, w, h};
    const MutableImageView rendered{static_cast<std::byte*>(buffers.out), rowbytes, w, h};
    RenderRows<Pixel>(input, rendered, s);
  }

  const PixelRect write = Intersect(window, output.bounds);
  const std::int32_t rows = HeightOf(write);
  if (rows <= 0 || WidthOf(write) <= 0) return;
  // The columns of the window the frame covers; the rest is transparent.
  const std::int32_t inside1 = write.x1 > frame.x1 ? write.x1 : frame.x1;
  std::int32_t inside2 = write.x2 < frame.x2 ? write.x2 : frame.x2;
  if (w == 0 || inside2 < inside1) inside2 = inside1;
  ForEachChunk(RowChunkCount(rows), [&](std::int32_t chunk) {
    const std::int32_t end =
        chunk * kRowChunk + kRowChunk < rows ? chunk * kRowChunk + kRowChunk : rows;
    for (std::int32_t i = chunk * kRowChunk; i < end; ++i) {
      const std::int32_t y = write.y1 + i;
      Channel* c = ChannelsAt<Channel>(output, write.x1, y);
      const std::int64_t r = static_cast<std::int64_t>(frame.y2) - 1 - y;
      const bool rowInFrame = r >= 0 && r < h;
      const std::int32_t from = rowInFrame ? inside1 : write.x2;
      const std::int32_t to = rowInFrame ? inside2 : write.x2;
      std::int32_t x = write.x1;
      for (; x < from; ++x, c += 4) c[0] = c[1] = c[2] = c[3] = Channel{};
      if (x < to) {
        const Pixel* p = out + static_cast<std::size_t>(r) * static_cast<std::size_t>(w) +
                         static_cast<std::size_t>(x - frame.x1);
        for (; x < to; ++x, c += 4) R::Out(*p++, straight, c);
      }
      for (; x < write.x2; ++x, c += 4) c[0] = c[1] = c[2] = c[3] = Channel{};
    }
  });
}

}  // namespace

float ShortToUnit(std::uint16_t v) {
  return static_cast<float>(v) * (1.0f / 65535.0f);
}

std::uint16_t UnitToShort(float x) {
  float t = x * 65535.0f + 0.5f;
  if (!(t > 0.0f)) t = 0.0f;
  if (!(t < 65535.0f)) t = 65535.0f;
  return static_cast<std::uint16_t>(static_cast<std::int32_t>(t));
}

PixelRect Intersect(const PixelRect& a, const PixelRect& b) {
  PixelRect r{a.x1 > b.x1 ? a.x1 : b.x1, a.y1 > b.y1 ? a.y1 : b.y1, a.x2 < b.x2 ? a.x2 : b.x2,
              a.y2 < b.y2 ? a.y2 : b.y2};
  if (r.x2 < r.x1) r.x2 = r.x1;
  if (r.y2 < r.y1) r.y2 = r.y1;
  return r;
}

std::int32_t WidthOf(const PixelRect& r) {
  const std::int64_t w = static_cast<std::int64_t>(r.x2) - r.x1;
  return w > 0 && w <= kMaxFrameSide ? static_cast<std::int32_t>(w) : 0;
}

std::int32_t HeightOf(const PixelRect& r) {
  const std::int64_t h = static_cast<std::int64_t>(r.y2) - r.y1;
  return h > 0 && h <= kMaxFrameSide ? static_cast<std::int32_t>(h) : 0;
}

std::size_t FrameBufferBytes(Depth depth, const PixelRect& frame) {
  const auto pixels =
      static_cast<std::size_t>(WidthOf(frame)) * static_cast<std::size_t>(HeightOf(frame));
  return pixels * (depth == Depth::Byte ? sizeof(Pixel8) : sizeof(PixelFloat));
}

void RenderWindow(Depth depth, bool straight, const HostImage* source, const HostImage& output,
                  const PixelRect& window, const RenderSettings& settings,
                  const FrameBuffers& buffers) {
  switch (depth) {
    case Depth::Byte:
      return RenderThrough<std::uint8_t>(straight, source, output, window, settings, buffers);
    case Depth::Short:
      return RenderThrough<std::uint16_t>(straight, source, output, window, settings, buffers);
    case Depth::Float:
      return RenderThrough<float>(straight, source, output, window, settings, buffers);
  }
}

}  // namespace qb::ofx
