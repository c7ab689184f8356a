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
#include <ostream>
#include <stdexcept>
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
// With `hdr`, float colour spans -1 to 3, as scene-referred float frames do.
inline Picture MakePicture(int w, int h, Depth depth, bool blocks = false, bool alpha = false,
                           bool hdr = false) {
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
        float f[4] = {ByteToUnit(b[0]), ByteToUnit(b[1]), ByteToUnit(b[2]), ByteToUnit(b[3])};
        if (hdr) {
          for (int c = 0; c < 3; ++c) f[c] = f[c] * 4.0f - 1.0f;
        }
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

inline const Look& FindLook(const std::string& name) {
  for (const Look& l : Looks()) {
    if (l.name == name) return l;
  }
  throw std::runtime_error("no look " + name);
}

// One frame against quenvale render; each row names the fault it catches.
struct Case {
  const char* name;
  const char* look;
  Depth depth;
  int width, height;
  double time = 0, fps = 30;  // fps 0: the host gives no rate (quenvale's default, 30)
  const char* fps_text = "30";
  double scale = 1;
  int x1 = 0, y1 = 0;  // bounds' corner, pixels at the scale
  bool negative_rows = false;
  bool alpha = false;
  bool hdr = false;  // float colour outside 0 to 1
};

inline constexpr Case kCases[] = {
    // The picture itself: a plug-in that copies rows without flipping them
    // gives the picture upside down.
    {"defaults_byte", "defaults", Depth::kByte, 96, 64},
    // Top-down memory handed as negative row bytes, as MLT does.
    {"defaults_byte_negative_rows", "defaults", Depth::kByte, 96, 64, 0, 30, "30", 1, 0, 0, true},
    // Odd sizes and transparent edges: rows of odd length and alpha 0 pixels.
    {"cellular_byte_odd_negative", "cellular_inward_transparent", Depth::kByte, 75, 51, 0, 30, "30",
     1, 0, 0, true},
    // The float path, at a time: frame 7 at 24 fps is 7/24 s.
    {"heavy_float_24fps", "heavy", Depth::kFloat, 96, 64, 7, 24, "24"},
    // The NTSC rate: frame 5 at 30000/1001 fps.
    {"heavy_float_ntsc_odd", "heavy", Depth::kFloat, 75, 51, 5, 30000.0 / 1001.0, "30000/1001"},
    // A host that gives no frame rate renders at quenvale's default.
    {"heavy_byte_no_rate", "heavy", Depth::kByte, 96, 64, 9, 0, nullptr},
    // Bounds away from 0: addresses from the image's own bounds, Center
    // from the region of definition.
    {"heavy_byte_bounds_negative", "heavy", Depth::kByte, 96, 64, 3, 24, "24", 1, 10, 6, true},
    {"cellular_float_bounds", "cellular_inward_transparent", Depth::kFloat, 75, 51, 0, 30, "30", 1,
     -7, 13},
    // Render scale 0.5 is the half-size proxy (--downsample 2): Amount,
    // Radius and Center scale with it. Even sizes only: a proxy of an odd
    // height lies on the host's grid from the bottom edge and on quenvale's
    // from the top, half a proxy pixel apart.
    {"defaults_byte_half", "defaults", Depth::kByte, 96, 64, 0, 30, "30", 0.5},
    {"heavy_float_half_bounds", "heavy", Depth::kFloat, 74, 50, 4, 24, "24", 0.5, 4, 2, true},
    {"heavy_short_half", "heavy", Depth::kShort, 74, 50, 4, 24, "24", 0.5},
    // Premultiplied alpha in and out.
    {"heavy_byte_alpha", "heavy", Depth::kByte, 96, 64, 2, 24, "24", 1, 0, 0, false, true},
    {"cellular_float_alpha_negative", "cellular_inward_transparent", Depth::kFloat, 96, 64, 0, 30,
     "30", 1, 0, 0, true, true},
    // Float is never clamped: colour below 0 and above 1 goes through.
    {"heavy_float_hdr", "heavy", Depth::kFloat, 80, 56, 2, 24, "24", 1, 0, 0, true, false, true},
};

// Test names and messages show a case by its name.
inline void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// The frame a case hands to the plug-in, and quenvale's frame for the same
// case: byte as the 8-bit path, float as --depth 32, short codes through the
// float path.
inline Picture FullSource(const Case& c) {
  return MakePicture(c.width, c.height, c.depth, c.scale != 1, c.alpha, c.hdr);
}

inline FrameJob JobOf(const Case& c) {
  const Picture full = FullSource(c);
  FrameJob job;
  job.time = c.time;
  job.render_scale = c.scale;
  job.source = c.scale != 1 ? HalfOfBlocks(full) : full;
  job.full_width = c.width;
  job.full_height = c.height;
  job.x1 = c.x1;
  job.y1 = c.y1;
  job.source_negative_row_bytes = job.output_negative_row_bytes = c.negative_rows;
  job.row_padding = 12;
  return job;
}

// FNV-1a of quenvale render's frame for each case (kept true by the native
// frames test), which the plug-in's frame must match on every platform.
struct CaseDigest {
  const char* name;
  std::uint64_t digest;
};
inline constexpr CaseDigest kCaseDigests[] = {
    {"defaults_byte", 0xE4ACD6B159676676ull},
    {"defaults_byte_negative_rows", 0xE4ACD6B159676676ull},
    {"cellular_byte_odd_negative", 0xF1940FFEFD30CBBull},
    {"heavy_float_24fps", 0x68A080315FA63FDFull},
    {"heavy_float_ntsc_odd", 0x6FEECBDAE45A0E30ull},
    {"heavy_byte_no_rate", 0x35B1939CBB05658Dull},
    {"heavy_byte_bounds_negative", 0xDE3CF46B9A44BBAFull},
    {"cellular_float_bounds", 0xA7ABA3E9ED401297ull},
    {"defaults_byte_half", 0xA82A17E2AAB52073ull},
    {"heavy_float_half_bounds", 0x118CE114349085Eull},
    {"heavy_short_half", 0xF5A0F19A8D073731ull},
    {"heavy_byte_alpha", 0xDDC499068CB4D58Eull},
    {"cellular_float_alpha_negative", 0x9ED920D2F0D60880ull},
    {"heavy_float_hdr", 0xA0313198C0BDE07Full},
};

inline std::uint64_t DigestOf(const std::string& name) {
  for (const CaseDigest& d : kCaseDigests) {
    if (name == d.name) return d.digest;
  }
  return 0;
}

}  // namespace qb::ofxtest
