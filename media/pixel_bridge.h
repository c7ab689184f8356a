// The one place where image files meet the host's pixel layout: premultiplied
// RGBA floats (as read through OpenImageIO) to and from worlds of the host's
// depths, alpha first, 8-bit channels 0..255, 16-bit channels 0..32768 (not
// 65535), float as is.
#pragma once

#include <cstddef>
#include <cstdint>

#include "media/image_io.h"
#include "standin/world.h"

namespace qb::media {

standin::Depth DepthFromBits(int bits);  // 8, 16, anything else float

// Quantises like the effect's own write-back: t = x * max + 0.5, clamped to
// 0..max (a NaN to 0), truncated. Every 8-bit value s survives s / 255 and
// back, every 16-bit value s survives s / 32768 and back.
standin::World ToWorld(const Image& image, standin::Depth depth);
// The same into `world`, of the image's size at any depth: every pixel is
// written, so a world of an earlier frame serves.
void ToWorld(const Image& image, standin::World& world);
Image FromWorld(const standin::World& world);
// FromWorld for `rows` rows from row `y` into `rgba` (4 floats a pixel), so
// that a frame can be written without a float copy of it.
void LoadRows(const standin::World& world, std::int32_t y, std::int32_t rows, float* rgba);
// Decoded movie pixels, straight RGBA (8 or 16 bits a channel, `stride` bytes
// a row), premultiplied into a float image (`alpha`: the source has alpha;
// otherwise every pixel is opaque). Deep sources come in at 16 bits, others at 8.
Image StraightToImage(const std::uint8_t* rgba, std::size_t stride, std::int32_t width,
                      std::int32_t height, bool deep, bool alpha);
// For an 8-bit source rendered at 8 bits: into `world` (8-bit, of the same
// size) without the float image, the same bytes as ToWorld(StraightToImage()).
void StraightToWorld8(const std::uint8_t* rgba, std::size_t stride, bool alpha,
                      standin::World& world);

// A world as an encoder takes it: straight RGBA, 8 bits a channel or
// (`deep`) 16 (0..65535), tightly packed, alpha kept or (`keep_alpha`
// false) made opaque; colours are divided by alpha either way. Through
// floats, for every depth.
void ToStraightViaFloat(const standin::World& world, bool deep, bool keep_alpha,
                        std::uint8_t* rgba);
// The same bytes; 8-bit worlds to 8-bit pixels without floats where a pixel
// is opaque.
void ToStraight(const standin::World& world, bool deep, bool keep_alpha, std::uint8_t* rgba);

// True when some pixel is less than opaque.
bool HasTransparency(const standin::World& world);
// True when every pixel's red, green and blue are the same.
bool IsGrey(const standin::World& world);

// A proxy of the layer at 1/factor size, ceil(size / factor) pixels: each
// proxy pixel the mean of its factor x factor block of premultiplied values
// (clipped at the far edges). Its windows are scaled alike (origins rounded
// down, sizes up); layout and colour are kept.
Image Downsample(const Image& full, int factor);

}  // namespace qb::media
