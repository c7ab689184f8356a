// One digest over a large grid of noise, flow and math results. The same
// constant must come out of every build on every platform: any difference in
// the order of operations, in contraction or in the math routines shows here.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "core/render_settings.h"
#include "noise/flow_field.h"
#include "noise/flow_noise.h"
#include "noise/lattice_hash.h"
#include "noise/value_noise.h"
#include "numeric/float_ops.h"
#include "numeric/portable_math.h"

namespace {

// FNV-1a, 64 bits, over the little-endian bytes of each 32-bit value.
class Digest {
 public:
  void Add(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      hash_ ^= (v >> (8 * i)) & 0xFFu;
      hash_ *= 0x100000001B3ull;
    }
  }
  void Add(float v) {
    // Every NaN counts as one value: payloads are not part of the contract.
    Add(v != v ? 0x7FC00000u : std::bit_cast<std::uint32_t>(v));
  }
  void Add(std::int32_t v) { Add(static_cast<std::uint32_t>(v)); }
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = 0xCBF29CE484222325ull;
};

void AddMath(Digest& d) {
  // Bit patterns over every exponent and sign, then a dense small range.
  for (std::uint64_t b = 0; b < 0x100000000ull; b += 65521u) {
    const float x = std::bit_cast<float>(static_cast<std::uint32_t>(b));
    d.Add(qb::SinF(x));
    d.Add(qb::CosF(x));
    d.Add(qb::TruncToInt32(x));
    d.Add(qb::FloorF(x));
  }
  for (int i = -20000; i <= 20000; ++i) {
    const float x = static_cast<float>(i) * 0.000937f;
    d.Add(qb::SinF(x));
    d.Add(qb::CosF(x));
  }
  for (int i = 0; i <= 400; ++i) {
    const float b = static_cast<float>(i) * 0.0025f;
    for (int j = 0; j <= 80; ++j) {
      const float e = static_cast<float>(j) * 0.04875f + 0.1f;
      d.Add(qb::PowF(b, e));
    }
  }
  for (std::uint32_t b = 0; b <= 0x3F800000u; b += 1048573u) {
    d.Add(qb::PowF(std::bit_cast<float>(b), 2.7182817f));
  }
}

void AddNoise(Digest& d) {
  for (int iy = -12; iy <= 12; ++iy) {
    for (int ix = -12; ix <= 12; ++ix) {
      const float x = static_cast<float>(ix) * 0.73f + 0.011f;
      const float y = static_cast<float>(iy) * 0.61f - 0.007f;
      for (int iz = -3; iz <= 3; ++iz) {
        const float z = static_cast<float>(iz) * 0.37f;
        d.Add(qb::ValueNoise(x, y, z));
        d.Add(qb::CellularNoise(x, y, z));
        for (std::int32_t type = 0; type <= 6; ++type) {
          d.Add(qb::FlowNoise(x, y, z, 1 + (ix + iy + 24 + type) % 8, type));
        }
      }
      d.Add(qb::FractalValueNoise(x * 1000.0f, y * 1000.0f, 17.25f, 8));
      d.Add(qb::TurbulentNoise(x, y, -4.5f, 5));
      d.Add(qb::RidgedNoise(x, y, 1e6f, 4));
      d.Add(qb::LatticeHash(ix * 1000003, iy * 999983, ix ^ iy));
    }
  }
}

void AddFlow(Digest& d) {
  for (std::int32_t type = 0; type <= 6; ++type) {
    for (int t = 0; t < 6; ++t) {
      qb::RenderSettings s;
      s.noiseType = type;
      s.octaves = 1 + (type + t) % 8;
      s.seed = t * 13 - 20;
      s.flowScale = 0.5f + static_cast<float>(t) * 1.7f;
      s.timeSeconds = static_cast<float>(t) * 3.3f + 0.04f;
      s.speed = static_cast<float>(type) * 40.0f - 100.0f;
      s.evolution = static_cast<float>(t - 2) * 2.1f;
      for (int iy = 0; iy < 9; ++iy) {
        for (int ix = 0; ix < 9; ++ix) {
          float vx = 0.0f;
          float vy = 0.0f;
          qb::FlowVector(static_cast<float>(ix) * 0.13f - 0.05f, static_cast<float>(iy) * 0.12f, s,
                         &vx, &vy);
          d.Add(vx);
          d.Add(vy);
        }
      }
    }
  }
}

TEST(CrossPlatformIdentity, DigestOfNoiseFlowAndMath) {
  Digest math;
  AddMath(math);
  Digest noise;
  AddNoise(noise);
  Digest flow;
  AddFlow(flow);
  Digest all;
  for (const std::uint64_t part : {math.value(), noise.value(), flow.value()}) {
    all.Add(static_cast<std::uint32_t>(part));
    all.Add(static_cast<std::uint32_t>(part >> 32));
  }
  // The partial digests tell which family moved if the total ever does.
  EXPECT_EQ(all.value(), 0x7D9C78A42F5EB0CEull)
      << std::hex << "total " << all.value() << ", math " << math.value() << ", noise "
      << noise.value() << ", flow " << flow.value();
}

}  // namespace
