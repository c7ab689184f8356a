// A straight-alpha RGBA frame for the frei0r plug-in: colour bands over an
// alpha ramp, opaque on the left half, so that every conversion path is taken.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace qb::test {

inline std::vector<std::uint32_t> StraightFrame(unsigned w, unsigned h) {
  std::vector<std::uint32_t> f(static_cast<std::size_t>(w) * h);
  for (unsigned y = 0; y < h; ++y) {
    for (unsigned x = 0; x < w; ++x) {
      const std::uint8_t px[4] = {static_cast<std::uint8_t>(x * 4),
                                  static_cast<std::uint8_t>(y * 5),
                                  static_cast<std::uint8_t>((x ^ y) * 9),
                                  static_cast<std::uint8_t>(x < w / 2 ? 255 : (x * 7 + y) & 255)};
      std::memcpy(&f[static_cast<std::size_t>(y) * w + x], px, 4);
    }
  }
  return f;
}

}  // namespace qb::test
