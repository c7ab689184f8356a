// Shared pieces of the stand-in OFX host's tests: deterministic pictures of
// every depth, the looks that the plug-in's frames are compared in, frame
// jobs and a byte digest.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ofxstandin/session.h"

namespace qb::ofxtest {

using ofxstandin::Depth;
using ofxstandin::FrameJob;
using ofxstandin::Key;
using ofxstandin::ParamSetting;
using ofxstandin::Picture;

inline float ByteToUnit(std::uint8_t v) {
  return static_cast<float>(v) / 255.0f;
}

// The short route's codes in and out of the float path.
inline float ShortToUnit(std::uint16_t v) {
  return static_cast<float>(v) * (1.0f / 65535.0f);
}
inline std::uint16_t UnitToShort(float x) {
  float t = x * 65535.0f + 0.5f;
  if (!(t > 0.0f)) t = 0.0f;
  if (!(t < 65535.0f)) t = 65535.0f;
  return static_cast<std::uint16_t>(static_cast<std::int32_t>(t));
}

// Premultiplied RGBA bytes of pixel (x, y), y counted from the top. With
// `blocks`, 2x2 blocks share a pixel, so that a half-size proxy of the
// picture is exactly every other pixel whatever the averaging. Without
// `alpha` the picture is opaque.
inline void PixelBytes(int x, int y, bool blocks, bool alpha, std::uint8_t out[4]) {
  if (blocks) x /= 2, y /= 2;
  const unsigned a = alpha ? static_cast<unsigned>((x * 29 + y * 13) % 256) : 255u;
  const unsigned c[3] = {static_cast<unsigned>(x * 37 + y * 11) & 255u,
                         static_cast<unsigned>(x * 5 + y * 41 + 60) & 255u,
                         static_cast<unsigned>((x ^ y) * 23) & 255u};
  for (int i = 0; i < 3; ++i) out[i] = static_cast<std::uint8_t>((c[i] * a + 127) / 255);
  out[3] = static_cast<std::uint8_t>(a);
}

// Short codes over the whole range for (x, y).
inline void PixelShorts(int x, int y, bool blocks, std::uint16_t out[4]) {
  if (blocks) x /= 2, y /= 2;
  const unsigned a = static_cast<unsigned>(65535 - ((x * 977 + y * 331) % 9000));
  const unsigned c[3] = {static_cast<unsigned>(x * 1237 + y * 4099) & 0xFFFFu,
                         static_cast<unsigned>(x * 7919 + y * 257 + 999) & 0xFFFFu,
                         static_cast<unsigned>((x ^ y) * 2053) & 0xFFFFu};
  for (int i = 0; i < 3; ++i) {
    out[i] = static_cast<std::uint16_t>(static_cast<std::uint64_t>(c[i]) * a / 65535u);
  }
  out[3] = static_cast<std::uint16_t>(a);
}

// The picture in a depth: bytes as they are, short codes of their own, float
// the bytes over 255.
inline Picture MakePicture(int w, int h, Depth depth, bool blocks = false, bool alpha = false) {
  Picture p{w, h, depth, {}};
  p.bytes.resize(p.RowBytes() * static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * w + x;
      std::uint8_t b[4];
      PixelBytes(x, y, blocks, alpha, b);
      if (depth == Depth::kByte) {
        std::memcpy(&p.bytes[at * 4], b, 4);
      } else if (depth == Depth::kShort) {
        std::uint16_t s[4];
        PixelShorts(x, y, blocks, s);
        std::memcpy(&p.bytes[at * 8], s, 8);
      } else {
        const float f[4] = {ByteToUnit(b[0]), ByteToUnit(b[1]), ByteToUnit(b[2]), ByteToUnit(b[3])};
        std::memcpy(&p.bytes[at * 16], f, 16);
      }
    }
  }
  return p;
}

// Every other pixel of a picture of 2x2 blocks: its half-size proxy.
inline Picture HalfOfBlocks(const Picture& full) {
  Picture p{(full.width + 1) / 2, (full.height + 1) / 2, full.depth, {}};
  const std::size_t px = 4 * ofxstandin::BytesPerChannel(full.depth);
  p.bytes.resize(p.RowBytes() * static_cast<std::size_t>(p.height));
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      std::memcpy(&p.bytes[(static_cast<std::size_t>(y) * p.width + x) * px],
                  &full.bytes[(static_cast<std::size_t>(y) * 2 * full.width + x * 2) * px], px);
    }
  }
  return p;
}

// A short picture as floats of the short route's input.
inline Picture ShortsAsUnits(const Picture& s) {
  Picture f{s.width, s.height, Depth::kFloat, std::vector<std::uint8_t>(s.bytes.size() * 2)};
  for (std::size_t i = 0; i < s.bytes.size() / 2; ++i) {
    std::uint16_t v;
    std::memcpy(&v, &s.bytes[i * 2], 2);
    const float u = ShortToUnit(v);
    std::memcpy(&f.bytes[i * 4], &u, 4);
  }
  return f;
}

// Floats back to short codes by the short route.
inline Picture UnitsAsShorts(const Picture& f) {
  Picture s{f.width, f.height, Depth::kShort, std::vector<std::uint8_t>(f.bytes.size() / 2)};
  for (std::size_t i = 0; i < f.bytes.size() / 4; ++i) {
    float u;
    std::memcpy(&u, &f.bytes[i * 4], 4);
    const std::uint16_t v = UnitToShort(u);
    std::memcpy(&s.bytes[i * 2], &v, 2);
  }
  return s;
}

inline std::uint64_t Fnv1a(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (std::uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001B3ull;
  }
  return h;
}

// A double as the shortest text that reads back as the same bits.
inline std::string Exact(double v) {
  char b[40];
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(b, sizeof b, "%.*g", digits, v);
    if (std::strtod(b, nullptr) == v) break;
  }
  return b;
}

// One parameter as the plug-in and quenvale each spell it.
struct Setting {
  const char* ofx;  // the plug-in's parameter name
  std::vector<double> value;
  const char* quenvale;  // Name=value for quenvale render
};

struct Look {
  const char* name;
  std::vector<Setting> settings;
};

inline const std::vector<Look>& Looks() {
  static const std::vector<Look> looks = {
      {"defaults", {}},
      {"cellular_inward_transparent",
       {{"type", {3}, "Type=Cellular"},
        {"mode", {1}, "Mode=on"},
        {"edge", {3}, "Edge=Transparent"},
        {"amount", {60}, "Amount=60"},
        {"radius", {40}, "Radius=40"}}},
      {"heavy",
       {{"amount", {2000}, "Amount=2000"},
        {"radius", {1500}, "Radius=1500"},
        {"falloff", {90}, "Falloff=90"},
        {"aspect", {300}, "Aspect=300"},
        {"rotation", {45}, "Rotation=45"},
        {"detail", {256}, "Detail=256"},
        {"edge", {2}, "Edge=Wrap"},
        {"type", {4}, "Type=Ridged"},
        {"flow_strength", {400}, "Flow/Strength=400"},
        {"complexity", {8}, "Complexity=8"},
        {"speed", {150}, "Speed=150"},
        {"seed", {77}, "Seed=77"},
        {"scatter", {80}, "Scatter=80"},
        {"diffusion", {200}, "Diffusion=200"},
        {"fade", {40}, "Fade=40"},
        {"wind_strength", {500}, "Wind/Strength=500"},
        {"direction", {30}, "Direction=30"},
        {"mix", {85}, "Mix=85"},
        {"preserve", {20}, "Preserve=20"}}},
  };
  return looks;
}

inline std::map<std::string, ParamSetting> OfxParams(const Look& look) {
  std::map<std::string, ParamSetting> params;
  for (const Setting& s : look.settings) params[s.ofx].value = s.value;
  return params;
}

}  // namespace qb::ofxtest
