// The one place where image files meet the host's pixel layout: premultiplied
// RGBA floats (as read through OpenImageIO) to and from worlds of the host's
// depths, alpha first, 8-bit channels 0..255, 16-bit channels 0..32768 (not
// 65535), float as is.
#pragma once

#include "cli/image_io.h"
#include "standin/world.h"

namespace qb::cli {

standin::Depth DepthFromBits(int bits);  // 8, 16, anything else float

// Quantises like the effect's own write-back: t = x * max + 0.5, clamped to
// 0..max (a NaN to 0), truncated. Every 8-bit value s survives s / 255 and
// back, every 16-bit value s survives s / 32768 and back.
standin::World ToWorld(const Image& image, standin::Depth depth);
Image FromWorld(const standin::World& world);
// FromWorld for `rows` rows from row `y` into `rgba` (4 floats a pixel), so
// that a frame can be written without a float copy of it.
void LoadRows(const standin::World& world, std::int32_t y, std::int32_t rows, float* rgba);
// True when some pixel is less than opaque.
bool HasTransparency(const standin::World& world);

// A proxy of the layer at 1/factor size, ceil(size / factor) pixels: each
// proxy pixel the mean of its factor x factor block of premultiplied values
// (clipped at the far edges).
Image Downsample(const Image& full, int factor);

}  // namespace qb::cli
