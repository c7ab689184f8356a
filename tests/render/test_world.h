// Owned test images with any row layout: padded rows and bottom-up (negative
// rowbytes) worlds, sized exactly so that a sanitizer sees any stray read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/pixel.h"

namespace qb::test {

// Owns one byte buffer and describes it through an address for row 0 plus a signed row step. At,
// PixelBytes and ForEach reach pixels through those views, so one test body works for every
// layout.
template <class Pixel>
class TestWorld {
 public:
  // With a 4-byte Pixel, width 3, height 2 and padBytes 4, the stride is 16 and the buffer holds
  // 32 bytes. Top-down, row 0 starts at byte 0; bottom-up it starts at byte 16 with rowbytes -16,
  // which puts row 1 at byte 0.
  TestWorld(std::int32_t width, std::int32_t height, std::int32_t padBytes = 0,
            bool bottomUp = false)
      : width_(width), height_(height) {
    // Negative sizes count as zero for the allocation only; width_ and height_ keep the values
    // passed in, so the views report them unchanged.
    const std::int32_t rowSize = (width > 0 ? width : 0) * static_cast<std::int32_t>(sizeof(Pixel));
    stride_ = rowSize + padBytes;
    const std::int32_t rows = height > 0 ? height : 0;
    storage_.assign(static_cast<std::size_t>(stride_) * static_cast<std::size_t>(rows),
                    std::byte{0});
    // data() of an empty vector need not be null, so an empty world sets null explicitly.
    data_ = storage_.empty() ? nullptr : storage_.data();
    rowbytes_ = stride_;
    if (bottomUp && rows > 0) {
      data_ =
          storage_.data() + static_cast<std::size_t>(stride_) * static_cast<std::size_t>(rows - 1);
      rowbytes_ = -stride_;
    }
  }

  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }

  // Neither coordinate is checked, so the caller keeps x in [0, width) and y in [0, height).
  Pixel& At(std::int32_t x, std::int32_t y) { return RowPointer<Pixel>(MutableView(), y)[x]; }
  const Pixel& At(std::int32_t x, std::int32_t y) const { return RowPointer<Pixel>(View(), y)[x]; }

  ImageView View() const { return {data_, rowbytes_, width_, height_}; }
  MutableImageView MutableView() { return {data_, rowbytes_, width_, height_}; }

  // Every byte of the buffer, padding included, in memory order.
  const std::vector<std::byte>& Storage() const { return storage_; }
  std::vector<std::byte>& Storage() { return storage_; }

  // The pixels only, top row first: comparable between layouts.
  std::vector<std::byte> PixelBytes() const {
    std::vector<std::byte> out;
    for (std::int32_t y = 0; y < height_; ++y) {
      const auto* row = reinterpret_cast<const std::byte*>(RowPointer<Pixel>(View(), y));
      // Copying width pixels rather than a whole stride is what leaves the padding out.
      out.insert(out.end(), row, row + static_cast<std::size_t>(width_) * sizeof(Pixel));
    }
    return out;
  }

  // Overwrites the padding as well as the pixels, whatever the row order.
  void FillBytes(std::byte value) {
    if (!storage_.empty()) std::memset(storage_.data(), static_cast<int>(value), storage_.size());
  }

  // Calls f(x, y, pixel) row by row from the top, in the same order for each layout.
  template <class F>
  void ForEach(F&& f) {
    for (std::int32_t y = 0; y < height_; ++y)
      for (std::int32_t x = 0; x < width_; ++x) f(x, y, At(x, y));
  }

 private:
  std::int32_t width_;
  std::int32_t height_;
  std::int32_t stride_ = 0;
  std::int32_t rowbytes_ = 0;
  std::vector<std::byte> storage_;
  // Points into storage_, so the vector must keep its size after construction.
  std::byte* data_ = nullptr;
};

// Integer channels drop the fraction, and each value must fit the channel type. The arguments go
// in the order alpha, red, green, blue, which the member order of Pixel has to match.
template <class Pixel>
Pixel MakePixel(float a, float r, float g, float b) {
  using C = decltype(Pixel::red);
  return Pixel{static_cast<C>(a), static_cast<C>(r), static_cast<C>(g), static_cast<C>(b)};
}

// A deterministic pseudo-random 32-bit sequence for test images.
class TestRandom {
 public:
  // The shifts in Next would keep a zero state at zero forever; adding 1 makes seed 0 start from
  // state 1.
  explicit TestRandom(std::uint32_t seed) : state_(seed * 2654435761u + 1u) {}
  std::uint32_t Next() {
    // Each xor-shift step is reversible, so a nonzero state never turns into zero.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // Uniform in [0, n).
  std::uint32_t Below(std::uint32_t n) { return Next() % n; }

 private:
  std::uint32_t state_;
};

// Fills a world with a busy, partly transparent picture in stored units.
template <class Pixel>
void FillBusy(TestWorld<Pixel>& world, std::uint32_t seed) {
  // The same seed and size give the same pixels in padded and bottom-up worlds, because ForEach
  // fixes the visiting order and each pixel draws four numbers, alpha first.
  TestRandom rnd(seed);
  float maxValue = 1.0f;
  if constexpr (sizeof(decltype(Pixel::red)) == 1) maxValue = 255.0f;
  if constexpr (sizeof(decltype(Pixel::red)) == 2) maxValue = 32768.0f;
  world.ForEach([&](std::int32_t, std::int32_t, Pixel& p) {
    auto channel = [&]() {
      // Below(1001) yields 0 to 1000, so t reaches both 0 and 1 exactly. A draw of 500 gives 0.5,
      // stored as 127 in 8 bits and 16384 in 16 bits.
      const float t = static_cast<float>(rnd.Below(1001)) / 1000.0f;
      if constexpr (sizeof(decltype(Pixel::red)) == 4) {
        return t;
      } else {
        return static_cast<decltype(Pixel::red)>(t * maxValue);
      }
    };
    p.alpha = channel();
    p.red = channel();
    p.green = channel();
    p.blue = channel();
  });
}

}  // namespace qb::test
