// Pixel records shared by the row loops, the sampler and the kernel.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qb {

// Colour as the kernel and the sampler see it, whatever the stored depth.
struct PixelF {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 0.0f;
};

// Stored pixels: four channels in memory order alpha, red, green, blue.
struct Pixel8 {
  std::uint8_t alpha, red, green, blue;
};
struct Pixel16 {
  std::uint16_t alpha, red, green, blue;
};
struct PixelFloat {
  float alpha, red, green, blue;
};
static_assert(sizeof(Pixel8) == 4 && sizeof(Pixel16) == 8 && sizeof(PixelFloat) == 16);

// A read-only view of a host image. rowbytes may be negative (bottom-up
// layout); the address of row i is data + i * rowbytes, computed in 64 bits.
struct ImageView {
  const std::byte* data = nullptr;
  std::int32_t rowbytes = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// A writable view of the output image, same conventions.
struct MutableImageView {
  std::byte* data = nullptr;
  std::int32_t rowbytes = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

template <class Pixel>
inline const Pixel* RowPointer(const ImageView& view, std::int32_t row) {
  return reinterpret_cast<const Pixel*>(view.data + static_cast<std::ptrdiff_t>(row) *
                                                        static_cast<std::ptrdiff_t>(view.rowbytes));
}

template <class Pixel>
inline Pixel* RowPointer(const MutableImageView& view, std::int32_t row) {
  return reinterpret_cast<Pixel*>(view.data + static_cast<std::ptrdiff_t>(row) *
                                                  static_cast<std::ptrdiff_t>(view.rowbytes));
}

}  // namespace qb
