// frei0r frames hold straight (unassociated) RGBA bytes; the effect works on
// premultiplied pixels. These conversions give the bytes the command-line
// renderer gives for a straight-alpha 8-bit PNG of the same frame:
//   in:  each byte v becomes v * (1/255) in single precision, the colour is
//        multiplied by the alpha so formed, and each value x is stored as
//        trunc(clamp(x * 255 + 0.5, 0, 255));
//   out: each premultiplied byte c of a pixel with alpha a != 0 becomes
//        min(255, c * 255 / a) in integers (rounded down); alpha 0 keeps c.
#pragma once

#include <array>
#include <cstdint>

#include "core/pixel.h"

namespace qb::frei0r {

inline std::uint8_t QuantiseUnit8(float x) {
  float t = x * 255.0f + 0.5f;
  if (!(t > 0.0f)) t = 0.0f;
  if (!(t < 255.0f)) t = 255.0f;
  return static_cast<std::uint8_t>(static_cast<std::int32_t>(t));
}

// rgba: red, green, blue, alpha bytes.
inline Pixel8 Associate(const std::uint8_t* rgba) {
  constexpr float kUnit = 1.0f / 255.0f;
  const float a = static_cast<float>(rgba[3]) * kUnit;
  Pixel8 p;
  p.alpha = QuantiseUnit8(a);
  p.red = QuantiseUnit8(static_cast<float>(rgba[0]) * kUnit * a);
  p.green = QuantiseUnit8(static_cast<float>(rgba[1]) * kUnit * a);
  p.blue = QuantiseUnit8(static_cast<float>(rgba[2]) * kUnit * a);
  return p;
}

// c * 255 / a by a multiply and a shift: with M = ceil(255 * 2^16 / a) the
// product c * M / 2^16 lies less than c / 2^16 < 1/255 above c * 255 / a,
// whose fraction is a multiple of 1/a, so its floor is the quotient's; the
// product fits 32 bits. M[0] = 2^16 keeps c at alpha 0. (Tested against the
// division over every byte pair.)
inline constexpr std::array<std::uint32_t, 256> kDissociateFactor = [] {
  std::array<std::uint32_t, 256> m{};
  m[0] = 1u << 16;
  for (std::uint32_t a = 1; a < 256; ++a) m[a] = ((255u << 16) + a - 1) / a;
  return m;
}();

inline std::uint8_t DissociateChannel(std::uint8_t c, std::uint8_t a) {
  const std::uint32_t v = (static_cast<std::uint32_t>(c) * kDissociateFactor[a]) >> 16;
  return static_cast<std::uint8_t>(v < 255u ? v : 255u);
}

inline void Dissociate(const Pixel8& p, std::uint8_t* rgba) {
  rgba[0] = DissociateChannel(p.red, p.alpha);
  rgba[1] = DissociateChannel(p.green, p.alpha);
  rgba[2] = DissociateChannel(p.blue, p.alpha);
  rgba[3] = p.alpha;
}

}  // namespace qb::frei0r
