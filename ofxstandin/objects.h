// The objects behind the stand-in OFX host's handles: effects (descriptors
// and instances), clips, parameter sets and parameters, images and their
// pixel buffers. Each starts with a tag, so that a handle of the wrong kind
// is refused rather than followed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ofxstandin/properties.h"
#include "ofxstandin/session.h"

namespace qb::ofxstandin {

enum class Tag : std::uint32_t {
  kEffect = 0x45666621,
  kClip = 0x436c6921,
  kParamSet = 0x50536574,
  kParam = 0x50617221,
  kMemory = 0x4d656d21,
};

struct Param {
  Tag tag = Tag::kParam;
  std::string name, type;
  std::unique_ptr<PropertySet> props;
  std::vector<double> value;
  std::vector<Key> keys;
};

struct ParamSet {
  Tag tag = Tag::kParamSet;
  bool descriptor = true;
  std::unique_ptr<PropertySet> props;
  std::vector<std::unique_ptr<Param>> params;

  Param* Find(const std::string& name) const;
};

struct Effect;

struct Clip {
  Tag tag = Tag::kClip;
  Effect* effect = nullptr;
  std::string name;
  std::unique_ptr<PropertySet> props;
};

struct Effect {
  Tag tag = Tag::kEffect;
  bool instance = false;
  std::unique_ptr<PropertySet> props;
  ParamSet params;
  std::vector<std::unique_ptr<Clip>> clips;

  Clip* FindClip(const std::string& name) const;
};

// A picture's pixels in memory as a host lays them out for one image: guard
// bytes on both sides of every row and guard rows above and below, rows in
// either order, the data pointer on the bottom row.
class PixelBuffer {
 public:
  static constexpr std::size_t kGuardBytes = 32;
  static constexpr std::size_t kGuardRows = 2;

  PixelBuffer(const Picture& picture, bool negative_row_bytes, std::size_t padding,
              std::uint8_t fill);
  PixelBuffer(int width, int height, Depth depth, bool negative_row_bytes, std::size_t padding,
              std::uint8_t fill);

  void* data();  // the bottom-left pixel
  std::ptrdiff_t row_bytes() const;
  Picture Read() const;
  // Bytes different from `fill` outside the window (columns [x0, x1), rows
  // [r0, r1) counted from the top), guards included.
  std::size_t ChangedOutside(int x0, int x1, int r0, int r1, std::uint8_t fill) const;
  bool SameBytes(const PixelBuffer& other) const { return memory_ == other.memory_; }

 private:
  std::size_t MemoryRow(int row) const;  // row counted from the top

  int width_, height_;
  Depth depth_;
  bool negative_;
  std::size_t row_length_, stride_;
  std::vector<std::uint8_t> memory_;
};

struct Image {
  std::unique_ptr<PropertySet> props;
  std::string clip;
};

struct Memory {
  Tag tag = Tag::kMemory;
  std::vector<std::uint8_t> bytes;
  int locks = 0;
};

// What a session holds besides its report, shared with the suites.
struct Session::Impl {
  void* library = nullptr;
  OfxPlugin* plugin = nullptr;
  OfxHost host{};
  bool loaded = false, unloaded = false, described = false;
  bool fetched[static_cast<int>(Suite::kCount)] = {};
  std::unique_ptr<Effect> descriptor, context_descriptor, instance;
  const char* action = "";
  bool in_render = false;

  // The frame being rendered.
  const FrameJob* job = nullptr;
  std::unique_ptr<PixelBuffer> source, output;
  std::vector<std::unique_ptr<Image>> images;  // fetched, not yet released
  int image_serial = 0;
  std::vector<std::unique_ptr<Memory>> memory;
  std::vector<void*> allocations;
};

}  // namespace qb::ofxstandin
