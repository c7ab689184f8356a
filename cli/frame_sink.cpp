#include "cli/frame_sink.h"

#include <optional>
#include <utility>

#include "cli/errors.h"
#include "cli/frame_record.h"
#include "cli/pixel_bridge.h"

namespace qb::cli {

namespace {

using standin::World;

// Bits a stored data type holds, to tell when a format keeps less than the
// render made.
int StoredBits(const std::string& type) {
  if (type == "uint8" || type == "int8") return 8;
  if (type == "uint16" || type == "int16" || type == "half") return 16;
  return 32;
}

std::string ProcessingType(int bits) {
  return bits == 8 ? "uint8" : bits == 16 ? "uint16" : "float";
}

struct ImageSinkOptions {
  std::int64_t max_pixels = 0;
  std::string settings;
  std::string simd;
  SayFn say;
};

class ImageSink final : public FrameSink {
 public:
  explicit ImageSink(ImageSinkOptions options) : o_(std::move(options)) {}

  std::string Write(const RenderedFrame& frame) override {
    const std::string& out_path = *frame.output;
    const World& output = *frame.pixels;
    const Image& geometry = *frame.geometry;
    // Written from the output buffer a strip at a time: no float copy.
    const std::string stored = WriteImage(
        out_path, geometry,
        [&](std::int32_t y, std::int32_t rows, float* rgba) { LoadRows(output, y, rows, rgba); },
        frame.bits);
    if (!o_.settings.empty()) {
      WriteFrameRecord(out_path, frame.frame, o_.settings, InputStamp(*frame.input), o_.simd);
    }
    if (!colorspace_checked_ && !geometry.colorspace.empty()) {
      colorspace_checked_ = true;
      // The file read back whole before it was kept: a header that cannot be
      // read now fails the write rather than passing as "unstated".
      const std::string kept = ProbeImage(out_path, o_.max_pixels).colorspace;
      if (kept != geometry.colorspace) {
        o_.say("note: \"" + out_path + "\" cannot record the input's colour space " +
               geometry.colorspace + "; readers will take it as " +
               (kept.empty() ? "unstated" : kept));
      }
    }
    if (!depth_noted_ && StoredBits(stored) < frame.bits) {
      depth_noted_ = true;
      o_.say("note: \"" + out_path + "\" stores " + stored + ", not the " +
             ProcessingType(frame.bits) + " the frame was rendered in");
    }
    return stored;
  }

  void Finish() override {}  // each file was whole when written

 private:
  ImageSinkOptions o_;
  bool colorspace_checked_ = false;
  bool depth_noted_ = false;
};

class MovieFrameSink final : public FrameSink {
 public:
  MovieFrameSink(MovieSinkOptions options, bool depth_given)
      : o_(std::move(options)), depth_given_(depth_given) {}

  std::string Write(const RenderedFrame& frame) override {
    const World& output = *frame.pixels;
    if (!sink_) {
      if (o_.width == 0) {
        o_.width = output.width();
        o_.height = output.height();
        o_.alpha = HasTransparency(output);
        if (!depth_given_) o_.depth = frame.bits > 8 ? 16 : 8;
      }
      o_.audio_from_pts = frame.time;
      sink_.emplace(*frame.output, o_);
    }
    if (output.width() != o_.width || output.height() != o_.height) {
      throw InputOutputError("frame " + std::to_string(frame.frame) + " is " +
                             std::to_string(output.width()) + "x" +
                             std::to_string(output.height()) + ", not the movie's " +
                             std::to_string(o_.width) + "x" + std::to_string(o_.height));
    }
    sink_->Write(output, frame.time);
    return sink_->Describe();
  }

  void Finish() override {
    if (sink_) sink_->Finish();
  }

 private:
  MovieSinkOptions o_;
  bool depth_given_;
  std::optional<MovieSink> sink_;
};

// A movie's options from its input: size, alpha, depth and audio.
MovieSinkOptions MovieOptions(const FrameSinkSetup& setup) {
  MovieSinkOptions o;
  o.codec = setup.codec;
  o.quality = setup.quality;
  const auto scaled = [&](std::int32_t side) {
    return static_cast<std::int32_t>((side + setup.downsample - 1) / setup.downsample);
  };
  if (const MovieFrameSource* movie = setup.input_movie) {
    const MovieInfo& info = movie->info();
    o.width = scaled(info.width);
    o.height = scaled(info.height);
    o.alpha = info.alpha;
    o.depth = info.depth;
    if (setup.audio && info.audio) {
      o.audio_from = setup.input;
      o.audio_start_pts = info.start_pts;
      const std::int64_t last = setup.last_frame;
      o.audio_until_pts = last + 1 < info.frames ? movie->TimeOf(last + 1) : -1;
    }
  } else {
    o.width = setup.still ? setup.still->width() : 0;
    o.height = setup.still ? setup.still->height() : 0;
    o.alpha = setup.still && HasTransparency(*setup.still);
    o.depth = setup.still && setup.still_bits > 8 ? 16 : 8;
  }
  if (setup.depth != 0) o.depth = setup.depth > 8 ? 16 : 8;
  if (setup.own_times) {
    const MovieInfo& info = setup.input_movie->info();
    o.time_base_num = info.time_base_num;
    o.time_base_den = info.time_base_den;
    o.fps_num = info.fps_num;
    o.fps_den = info.fps_den;
  } else {
    o.time_base_num = static_cast<std::int32_t>(setup.rate.den);
    o.time_base_den = static_cast<std::int32_t>(setup.rate.num);
    o.fps_num = setup.rate.num;
    o.fps_den = setup.rate.den;
  }
  return o;
}

}  // namespace

std::unique_ptr<FrameSink> MakeFrameSink(const FrameSinkSetup& setup) {
  if (setup.movie) {
    MovieSinkOptions o = MovieOptions(setup);
    // A sequence's size is known from its first frame; checked there.
    if (o.width > 0) MovieSink::Check(setup.output, o);
    return std::make_unique<MovieFrameSink>(std::move(o), setup.depth != 0);
  }
  ImageSinkOptions o;
  o.max_pixels = setup.max_pixels;
  o.settings = setup.settings;
  o.simd = setup.simd;
  o.say = setup.say;
  return std::make_unique<ImageSink>(std::move(o));
}

}  // namespace qb::cli
