// Where rendered frames go: image files (one file, or one per frame of a
// sequence) or a movie. Every sink writes through the safe-file layer, so a
// name holds a whole output or what it held before.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cli/image_io.h"
#include "cli/movie_sink.h"
#include "standin/world.h"

namespace qb::cli {

// One rendered frame, as the render loop hands it over.
struct RenderedFrame {
  std::int64_t frame = 0;               // its number in the plan
  std::int64_t time = 0;                // a movie's presentation time, in the sink's time base
  const std::string* output = nullptr;  // the name the plan gives it
  const std::string* input = nullptr;   // the file it came from ("" for none)
  const standin::World* pixels = nullptr;
  const Image* geometry = nullptr;  // windows, pixel aspect, colour space
  int bits = 8;                     // the depth it was rendered at
};

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // Stores one frame, in plan order; returns how it was stored ("uint16",
  // "h264 yuv420p"), for --json. Throws InputOutputError.
  virtual std::string Write(const RenderedFrame& frame) = 0;
  // Completes the output after its last frame. A movie without it leaves
  // nothing under its name.
  virtual void Finish() = 0;
};

// Lines the user should read (notes, warnings), one at a time.
using SayFn = std::function<void(const std::string&)>;

struct ImageSinkOptions {
  std::int64_t max_pixels = 0;  // for reading an output back
  // Farm renders: each file gets a record of `settings` by target `simd`;
  // empty: no records.
  std::string settings;
  std::string simd;
  SayFn say;
};

// Each frame to its own image file, noting once when a format keeps less depth
// or colour space than the render had.
std::unique_ptr<FrameSink> MakeImageSink(ImageSinkOptions options);

// All frames into one movie, opened with the first frame: a size of 0 in
// `options` is taken from it, and so are alpha and (unless `depth_given`) the
// depth.
std::unique_ptr<FrameSink> MakeMovieFrameSink(MovieSinkOptions options, bool depth_given);

}  // namespace qb::cli
