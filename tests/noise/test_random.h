// Deterministic inputs for property tests: std::mt19937's sequence is fixed by
// the standard, and the conversion to float is our own, so every platform
// draws the same values.
#pragma once

#include <cstdint>
#include <random>

namespace qb::testing {

class FloatSource {
 public:
  explicit FloatSource(std::uint32_t seed) : engine_(seed) {}

  // Uniform in [lo, hi), rounded to single.
  float Uniform(float lo, float hi) {
    const double unit = static_cast<double>(engine_() >> 8) * 0x1p-24;
    return static_cast<float>(static_cast<double>(lo) + unit * (static_cast<double>(hi) - lo));
  }

  std::int32_t Int(std::int32_t lo, std::int32_t hi) {  // inclusive
    const std::uint32_t span = static_cast<std::uint32_t>(hi - lo) + 1u;
    return lo + static_cast<std::int32_t>(engine_() % span);
  }

 private:
  std::mt19937 engine_;
};

}  // namespace qb::testing
