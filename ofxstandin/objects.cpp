#include "ofxstandin/objects.h"

#include <cstring>

namespace qb::ofxstandin {

Param* ParamSet::Find(const std::string& name) const {
  for (const auto& p : params) {
    if (p->name == name) return p.get();
  }
  return nullptr;
}

Clip* Effect::FindClip(const std::string& name) const {
  for (const auto& c : clips) {
    if (c->name == name) return c.get();
  }
  return nullptr;
}

PixelBuffer::PixelBuffer(int width, int height, Depth depth, bool negative_row_bytes,
                         std::size_t padding, std::uint8_t fill)
    : width_(width),
      height_(height),
      depth_(depth),
      negative_(negative_row_bytes),
      row_length_(static_cast<std::size_t>(width) * 4 * BytesPerChannel(depth)),
      stride_(kGuardBytes + row_length_ + padding + kGuardBytes),
      memory_(stride_ * (static_cast<std::size_t>(height) + 2 * kGuardRows), fill) {}

PixelBuffer::PixelBuffer(const Picture& picture, bool negative_row_bytes, std::size_t padding,
                         std::uint8_t fill)
    : PixelBuffer(picture.width, picture.height, picture.depth, negative_row_bytes, padding, fill) {
  for (int r = 0; r < height_; ++r) {
    std::memcpy(&memory_[MemoryRow(r) * stride_ + kGuardBytes],
                picture.bytes.data() + static_cast<std::size_t>(r) * row_length_, row_length_);
  }
}

std::size_t PixelBuffer::MemoryRow(int row) const {
  // Positive row bytes: memory goes up the picture, the bottom row first.
  const int from_bottom = height_ - 1 - row;
  return kGuardRows + static_cast<std::size_t>(negative_ ? row : from_bottom);
}

void* PixelBuffer::data() {
  return &memory_[MemoryRow(height_ - 1) * stride_ + kGuardBytes];
}

std::ptrdiff_t PixelBuffer::row_bytes() const {
  const auto s = static_cast<std::ptrdiff_t>(stride_);
  return negative_ ? -s : s;
}

Picture PixelBuffer::Read() const {
  Picture p{width_, height_, depth_, std::vector<std::uint8_t>(row_length_ * height_)};
  for (int r = 0; r < height_; ++r) {
    std::memcpy(p.bytes.data() + static_cast<std::size_t>(r) * row_length_,
                &memory_[MemoryRow(r) * stride_ + kGuardBytes], row_length_);
  }
  return p;
}

std::size_t PixelBuffer::ChangedOutside(int x0, int x1, int r0, int r1, std::uint8_t fill) const {
  const std::size_t pixel = 4 * BytesPerChannel(depth_);
  std::size_t changed = 0;
  const std::size_t rows = memory_.size() / stride_;
  for (std::size_t m = 0; m < rows; ++m) {
    // The picture row held in memory row m, or -1 for a guard row.
    int row = -1;
    if (m >= kGuardRows && m < kGuardRows + static_cast<std::size_t>(height_)) {
      const int k = static_cast<int>(m - kGuardRows);
      row = negative_ ? k : height_ - 1 - k;
    }
    for (std::size_t b = 0; b < stride_; ++b) {
      if (memory_[m * stride_ + b] == fill) continue;
      bool inside = false;
      if (row >= r0 && row < r1 && b >= kGuardBytes && b < kGuardBytes + row_length_) {
        const auto x = static_cast<int>((b - kGuardBytes) / pixel);
        inside = x >= x0 && x < x1;
      }
      changed += !inside;
    }
  }
  return changed;
}

}  // namespace qb::ofxstandin
