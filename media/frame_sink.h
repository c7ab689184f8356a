// Where rendered frames go: image files (one file, or one per frame of a
// sequence) or a movie. Every sink writes through the safe-file layer, so a
// name holds a whole output or what it held before.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "media/frame_source.h"
#include "media/frame_time.h"
#include "media/image_io.h"
#include "media/movie_sink.h"
#include "standin/world.h"

namespace qb::media {

// One rendered frame, as the render loop hands it over.
struct RenderedFrame {
  std::int64_t frame = 0;               // its number in the plan
  std::int64_t time = 0;                // a movie's presentation time, in the sink's time base
  const std::string* output = nullptr;  // the name the plan gives it
  const std::string* input = nullptr;   // the file it came from ("" for none)
  const standin::World* pixels = nullptr;
  const Image* geometry = nullptr;  // windows, pixel aspect, colour space
  int bits = 8;                     // the depth it was rendered at
  // The input's audio packets read with this frame, to be muxed beside it
  // (a movie); the sink may take them.
  AudioPackets* audio = nullptr;
};

// The audio left after the last frame, some packets at a time into the
// packets given; false once there is no more.
using AudioFeed = std::function<bool(AudioPackets&)>;

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // Stores one frame, in plan order; returns how it was stored ("uint16",
  // "h264 yuv420p"), for --json. Throws InputOutputError.
  virtual std::string Write(const RenderedFrame& frame) = 0;
  // Completes the output after its last frame, a movie with the audio `rest`
  // gives (may be empty). A movie without it leaves nothing under its name.
  virtual void Finish(const AudioFeed& rest) = 0;
};

// Lines the user should read (notes, warnings), one at a time.
using SayFn = std::function<void(const Note&)>;

// What a render's output is made from.
struct FrameSinkSetup {
  std::string output;  // the name given
  bool movie = false;  // one movie of every frame, else an image file a frame
  SayFn say;

  // Image files: the budget for reading one back.
  std::int64_t max_pixels = 0;
  // The data type image files store ("uint8", "uint16", "half", "float";
  // empty: that of `depth` if given, else the input's); movies store 8 bits
  // for uint8 and 16 for the others.
  std::string data_type;

  // Movies.
  std::string codec;   // empty: the container's default
  int quality = -1;    // -1: the encoder's default here
  int depth = 0;       // the render's bits; 0: the input's
  int downsample = 1;  // a movie input's size shrinks with it
  bool audio = true;   // a movie input's audio into a movie output (its source carries it on)
  // A movie input gives its size, alpha, depth and audio (up to the last
  // frame read from it, `last_frame`); `input` is its name.
  const MovieFrameSource* input_movie = nullptr;
  std::string input;
  std::int64_t last_frame = 0;
  // A still input's layer gives the size, alpha and depth; with neither, the
  // first frame does.
  const standin::World* still = nullptr;
  int still_bits = 8;
  // Frames at the input movie's own presentation times, else at `rate`.
  bool own_times = false;
  Rate rate;
};

// The sink for `setup`. A movie is checked here, before anything is written
// (UsageError for a size or codec it cannot take, InputOutputError for the
// file), and opened with its first frame; image files are checked one by one
// (CheckWritable) beside their inputs.
std::unique_ptr<FrameSink> MakeFrameSink(const FrameSinkSetup& setup);

}  // namespace qb::media
