// Total, platform-independent conversions used throughout the render path.
#pragma once

#include <cstdint>

namespace qb {

// Truncation toward zero to a signed 32-bit integer. NaN and values outside
// [-2^31, 2^31) give INT32_MIN. A plain cast of such values is undefined
// behaviour in C++ and differs between processors, so never cast directly.
inline std::int32_t TruncToInt32(float v) {
  // Both comparisons are false for NaN. Inside the range the cast is exact
  // truncation on every conforming compiler.
  if (v >= -2147483648.0f && v < 2147483648.0f) {
    return static_cast<std::int32_t>(v);
  }
  return INT32_MIN;
}

// Largest integer not greater than v, as a float; NaN and infinities pass through.
// Spelled out with comparisons rather than taken from the platform library, so the
// result cannot depend on it.
inline float FloorF(float v) {
  // Every float of magnitude 2^23 or more is already integral; NaN fails both tests.
  if (!(v > -8388608.0f && v < 8388608.0f)) {
    return v;
  }
  const float t = static_cast<float>(static_cast<std::int32_t>(v));
  if (t == v) {
    return v;  // integral already; keeps the sign of -0
  }
  return v < 0.0f ? t - 1.0f : t;
}

}  // namespace qb
