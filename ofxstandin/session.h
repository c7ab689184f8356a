// The stand-in OFX host: loads a plug-in binary (or a bundle), serves the
// property, image effect, parameter, memory, multi-thread and message suites
// and refuses every other, and runs the actions in the order real hosts do.
// It hands images bottom-up or top-down (negative row bytes), with bounds
// away from 0, at any render scale, in byte, short and float, premultiplied
// or not, and reports what the plug-in declared.
//
// What a plug-in must not do is a fault in the report: writing outside the
// render window or into the source, a suite used but never fetched, a value
// read with paramGetValue inside Render, an image not released before its
// action returns, a thread left running after Render, an exception out of
// the entry point, a required action that fails. Strings handed to the
// plug-in are overwritten with poison at its next call, so a string kept past
// its call shows in the pictures; strings it hands over are checked to be
// unchanged when the session ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ofxapi/ofx_api.h"
#include "ofxstandin/properties.h"

namespace qb::ofxstandin {

enum class Suite { kProperty, kImageEffect, kParameter, kMemory, kMultiThread, kMessage, kCount };

enum class Depth { kByte, kShort, kFloat };
std::size_t BytesPerChannel(Depth depth);
const char* DepthName(Depth depth);  // the interface's depth string

// A picture: rows top to bottom, packed RGBA of the depth.
struct Picture {
  int width = 0, height = 0;
  Depth depth = Depth::kByte;
  std::vector<std::uint8_t> bytes;

  std::size_t RowBytes() const {
    return static_cast<std::size_t>(width) * 4 * BytesPerChannel(depth);
  }
};

// An animated parameter: keys at times (frames), linear between them for
// doubles, the earlier key's value for integers, booleans and choices.
struct Key {
  double time = 0;
  std::vector<double> value;
};
struct ParamSetting {
  std::vector<double> value;  // when there are no keys
  std::vector<Key> keys;
};

// The value at a time: the value without keys; else the first or last key
// outside them, linear between two keys or, stepped, the earlier one.
std::vector<double> ValueAt(const std::vector<double>& value, const std::vector<Key>& keys,
                            double time, bool stepped);

// One frame through the plug-in.
struct FrameJob {
  double time = 0;          // OFX time, frames
  double render_scale = 1;  // both axes
  Picture source;           // at the render scale
  // The layer at full size (canonical); 0: the source's size over the scale.
  int full_width = 0, full_height = 0;
  // The layer's bottom-left corner in pixels at the render scale: bounds
  // away from 0.
  int x1 = 0, y1 = 0;
  bool source_negative_row_bytes = false;
  bool output_negative_row_bytes = false;
  std::size_t row_padding = 0;  // bytes after each row, both images
  std::string premultiplication = kOfxImagePreMultiplied;
  // In pixels; by default the output's bounds.
  std::optional<OfxRectI> render_window;
};

struct SessionOptions {
  std::string binary;  // a .ofx file or a .ofx.bundle folder
  int plugin = 0;
  std::string context = kOfxImageEffectContextFilter;
  double frame_rate = 0;  // 0: none given, as hosts that omit it
  std::map<std::string, ParamSetting> params;
  // Load ... DestroyInstance again for every frame, without Unload between.
  bool instance_per_frame = false;
  // The most image memory the host gives out at once, in bytes; past it
  // imageMemoryAlloc answers kOfxStatErrMemory, as a host out of memory does.
  std::size_t image_memory_limit = static_cast<std::size_t>(-1);
};

struct DeclaredParam {
  std::string name, type;
  const PropertySet* props = nullptr;
};

struct Report {
  std::vector<std::string> faults;
  std::vector<std::string> actions;         // "OfxActionLoad -> 0"
  std::vector<std::string> suites_fetched;  // "OfxPropertySuite v1"
  std::vector<std::string> suites_refused;  // asked for and answered with NULL
  std::vector<std::string> messages;        // "OfxMessageError: text"
  int max_render_threads = 0;               // threads of multiThread calls, at most
  std::size_t image_memory_peak = 0;        // bytes of image memory held at once, at most
};

// The binary inside a bundle for this platform; a file path is kept.
std::string BundleBinary(const std::string& path);

class Session {
 public:
  explicit Session(SessionOptions options);  // throws std::runtime_error when it cannot load
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Load, Describe and DescribeInContext; false (with faults) on failure.
  bool Describe();
  // CreateInstance, GetClipPreferences, then per frame RoD, RoI, IsIdentity,
  // Begin, Render, End; DestroyInstance. Describes first when not yet done.
  // An empty picture for a frame that failed.
  std::vector<Picture> Render(const std::vector<FrameJob>& frames);
  // Unload (once); the destructor does it too.
  void Unload();

  const Report& report() const { return report_; }
  const PropertySet* descriptor() const;          // Describe's
  const PropertySet* context_descriptor() const;  // DescribeInContext's
  std::vector<DeclaredParam> params() const;      // in definition order
  std::vector<std::string> clips() const;         // in definition order
  const PropertySet* clip(const std::string& name) const;
  const PropertySet& host_properties() const { return *host_props_; }
  // GetClipPreferences' answer, as the host read it back.
  const PropertySet* clip_preferences() const { return clip_prefs_.get(); }

  // For the suites.
  static Session* Serving();
  void Enter(Suite suite, const char* fn);
  void Fault(const std::string& text);
  char* HandOut(const std::string& value);
  void KeepHandedString(const char* given);
  const void* Fetch(const char* name, int version);
  void NoteMessage(const std::string& text);
  void NoteThreads(int n);
  void NoteImageMemory(std::size_t held);
  const SessionOptions& options() const { return options_; }
  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  void SetUpInstance(const FrameJob& first);
  void SetClipFacts(const FrameJob& job);
  bool CreateInstance(const FrameJob& first);
  void DestroyInstance();
  Picture RenderFrame(const FrameJob& job);
  void PoisonHandedStrings();
  OfxStatus Call(const char* action, const void* handle, PropertySet* in, PropertySet* out);

  SessionOptions options_;
  Report report_;
  std::unique_ptr<PropertySet> host_props_;
  std::unique_ptr<PropertySet> clip_prefs_;
  std::unique_ptr<Impl> impl_;
  std::mutex mutex_;  // guards the bookkeeping below against the plug-in's threads
  std::deque<std::unique_ptr<std::string>> handed_;  // kept, poisoned, till the end
  std::size_t poisoned_ = 0;                         // handed_[0, poisoned_) are
  std::vector<std::pair<const char*, std::string>> given_;
  std::set<std::string> seen_unfetched_;
};

}  // namespace qb::ofxstandin
