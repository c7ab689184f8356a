// The host's images in and out of the render core. OFX images are bottom-up
// (the data pointer is the pixel at the bounds' bottom-left corner and a row
// step of `rowBytes`, which may be negative, goes one row up) with RGBA
// channels in memory order; the core renders top-down frames of
// alpha-first premultiplied pixels. The frame rendered is the source image's
// bounds; only the render window within the output's bounds is written.
//
// Depth routes:
//   byte   the 8-bit path, bytes as they are;
//   short  the float path: a code v enters as v * (1/65535) in single
//          precision and leaves as trunc(clamp(x * 65535 + 0.5, 0, 65535)),
//          which gives every code back unchanged;
//   float  the float path, values as they are, never clamped.
// A straight (unpremultiplied) source is premultiplied on the way in and
// divided by its alpha on the way out: bytes exactly as the frei0r plug-in
// does it; short and float in single precision as the renderer reads and
// writes deep straight images (colour * alpha in; out, colour / alpha where
// alpha, clamped to 0..1, is below 1, and colour 0 where it is 0).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/render_settings.h"

namespace qb::ofx {

enum class Depth { Byte, Short, Float };

struct PixelRect {
  std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // x1 <= x < x2, y1 <= y < y2
};

struct HostImage {
  std::byte* data = nullptr;  // the pixel at (bounds.x1, bounds.y1)
  std::ptrdiff_t rowBytes = 0;
  PixelRect bounds;
};

// The largest frame side the core takes (16.16 pixel coordinates).
inline constexpr std::int32_t kMaxFrameSide = 32767;

float ShortToUnit(std::uint16_t v);
std::uint16_t UnitToShort(float x);

PixelRect Intersect(const PixelRect& a, const PixelRect& b);
std::int32_t WidthOf(const PixelRect& r);
std::int32_t HeightOf(const PixelRect& r);

// The bytes of each of the two frame buffers a render of `frame` (the source
// bounds) needs at `depth`; 0 for an empty frame.
std::size_t FrameBufferBytes(Depth depth, const PixelRect& frame);

// Two buffers of FrameBufferBytes each, aligned for a float, owned by the
// caller: the render keeps no memory of its own.
struct FrameBuffers {
  void* in = nullptr;
  void* out = nullptr;
};

// Renders the frame `source` covers with `settings` (made for a frame of the
// source bounds' size) and writes the render window's pixels inside the
// output's bounds; pixels outside the source are transparent black, as is
// the whole window without a source (null). The frame chunks' threads are
// joined on return.
void RenderWindow(Depth depth, bool straight, const HostImage* source, const HostImage& output,
                  const PixelRect& window, const RenderSettings& settings,
                  const FrameBuffers& buffers);

}  // namespace qb::ofx
