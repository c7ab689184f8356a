#include "media/frame_sink.h"

#include <algorithm>
#include <utility>

#include "media/errors.h"
#include "media/pixel_bridge.h"

namespace qb::media {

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
  // The stored data type and the setting that chose it (the data type
  // itself, or the render's depth); empty: the input's.
  std::string data_type;
  Setting data_type_from = Setting::kDataType;
  SayFn say;
};

class ImageSink final : public FrameSink {
 public:
  explicit ImageSink(ImageSinkOptions options) : o_(std::move(options)) {}

  std::string Write(const RenderedFrame& frame) override {
    const std::string& out_path = *frame.output;
    const World& output = *frame.pixels;
    const Image& geometry = *frame.geometry;
    // What is stored: the input's layout, alpha where the effect made
    // transparency, colour where it made colour; the data type asked for, else
    // the input's, else the render's. Within a sequence alpha and colour, once
    // stored, stay, so later frames never hold less than earlier ones.
    Image layout = GeometryOf(geometry);
    // Each is a pass over the frame: made only where it can change the layout.
    if (!geometry.alpha && !made_alpha_) made_alpha_ = HasTransparency(output);
    if (geometry.grey && !made_colour_) made_colour_ = !IsGrey(output);
    layout.alpha = geometry.alpha || made_alpha_;
    layout.grey = geometry.grey && !made_colour_;
    Setting wanted_from = o_.data_type_from;
    bool input_type = false;  // the input's, rather than a setting's
    layout.data_type = o_.data_type;
    if (layout.data_type.empty()) {
      layout.data_type = geometry.data_type;
      input_type = true;
    }
    if (layout.data_type.empty()) {
      layout.data_type = ProcessingType(frame.bits);
      input_type = false;
      wanted_from = Setting::kDepth;
    }
    // Written from the output buffer a strip at a time: no float copy.
    const std::string stored = WriteImage(
        out_path, layout,
        [&](std::int32_t y, std::int32_t rows, float* rgba) { LoadRows(output, y, rows, rgba); },
        frame.bits);
    if (!checked_) {
      checked_ = true;
      NoteWhatIsLost(out_path, layout, stored);
    }
    if (!depth_noted_ && StoredBits(stored) < StoredBits(layout.data_type)) {
      depth_noted_ = true;
      const std::string line =
          "note: \"" + out_path + "\" stores " + stored + ", not the " + layout.data_type;
      if (!input_type && wanted_from == Setting::kDataType) {
        o_.say({line + " asked for (", Setting::kDataType, ")"});
      } else {
        o_.say(line + (input_type ? " of the input" : " the frame was rendered in"));
      }
    }
    return stored;
  }

  void Finish(const AudioFeed&) override {}  // each file was whole when written

 private:
  // Notes, from the first file written, what its format could not hold.
  void NoteWhatIsLost(const std::string& out_path, const Image& layout, const std::string& stored) {
    // The file read back whole before it was kept: a header that cannot be
    // read now fails the write rather than passing as holding nothing.
    const ImageFileInfo kept = ProbeImage(out_path, o_.max_pixels);
    const std::string name = "\"" + out_path + "\"";
    if (!layout.colorspace.empty() && kept.colorspace != layout.colorspace) {
      o_.say("note: " + name + " cannot record the input's colour space " + layout.colorspace +
             "; readers will take it as " +
             (kept.colorspace.empty() ? "unstated" : kept.colorspace));
    }
    if (!layout.icc.empty() && kept.icc != layout.icc) {
      o_.say("note: " + name + " cannot hold the input's ICC profile (" +
             std::to_string(layout.icc.size()) + " bytes)");
    }
    const ExtraChannelFate extra = ExtraChannelsFor(out_path, layout, stored);
    const auto names = [](const std::vector<std::string>& list) {
      std::string text;
      for (const std::string& n : list) text += (text.empty() ? "" : ", ") + (n.empty() ? "?" : n);
      return text;
    };
    if (!extra.no_place.empty()) {
      o_.say("note: " + name +
             " cannot hold the input's other channels; left out: " + names(extra.no_place));
    }
    if (!extra.narrowed.empty()) {
      o_.say("note: " + name + " stores the input's channels " + names(extra.narrowed) + " as " +
             stored + ", its one data type");
    }
    if (!extra.not_at_size.empty()) {
      o_.say({"note: " + name + " leaves out the input's other channels, which ",
              Setting::kDownsample, " does not scale: " + names(extra.not_at_size)});
    }
    if (!extra.over_budget.empty()) {
      o_.say("note: " + name + " leaves out the input's other channels beyond the memory of " +
             "its picture: " + names(extra.over_budget));
    }
    if (!layout.grey && kept.channels > 0 && kept.channels <= 2) {
      o_.say("note: " + name + " holds grey only: colour is stored as its luma (Rec. 709 weights)");
    }
    if (layout.full_width > 0) {
      const bool framed = kept.full_width > 0;
      if (!framed || kept.x - kept.full_x != layout.x - layout.full_x ||
          kept.y - kept.full_y != layout.y - layout.full_y ||
          kept.full_width != layout.full_width || kept.full_height != layout.full_height) {
        o_.say("note: " + name + " keeps the " + std::to_string(layout.width) + "x" +
               std::to_string(layout.height) + " data window but not its place in the " +
               std::to_string(layout.full_width) + "x" + std::to_string(layout.full_height) +
               " display window (at " + std::to_string(layout.x - layout.full_x) + "," +
               std::to_string(layout.y - layout.full_y) + ")");
      }
    }
  }

  ImageSinkOptions o_;
  bool made_alpha_ = false;
  bool made_colour_ = false;
  bool checked_ = false;
  bool depth_noted_ = false;
};

class MovieFrameSink final : public FrameSink {
 public:
  MovieFrameSink(MovieSinkOptions options, bool depth_given, bool aspect_stated, SayFn say)
      : o_(std::move(options)),
        depth_given_(depth_given),
        aspect_stated_(aspect_stated),
        say_(std::move(say)) {}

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
      SetPixelAspect(o_, frame.geometry->pixel_aspect, aspect_stated_);
      sink_.emplace(*frame.output, o_);
      // Checked on the first frame only: the effect may make transparency
      // in an opaque input.
      if (!sink_->KeepsAlpha() && (o_.alpha || HasTransparency(output))) {
        say_("note: \"" + *frame.output + "\" holds no alpha (" + sink_->Describe() +
             "): the frames' transparency is left out");
      }
      // Against the input's bits where known: a 10-bit movie renders in 16.
      const int had = std::min(o_.source_bits > 0 ? o_.source_bits : frame.bits, 16);
      if (sink_->BitsStored() < had) {
        say_({"note: \"" + *frame.output + "\" stores " + std::to_string(sink_->BitsStored()) +
                  " bits a channel (" + sink_->Describe() + "), the " +
                  (o_.source_bits > 0 ? "input has " : "frames have ") + std::to_string(had) +
                  ": the rest is dropped (",
              Setting::kCodec,
              " libx264 keeps 10 in H.264 High 10; libx265, prores_ks in .mov and ffv1 in .mkv "
              "keep them too)"});
      }
      if (frame.geometry->extra && !frame.geometry->extra->empty()) {
        std::string names;
        for (const ExtraChannel& c : *frame.geometry->extra) {
          names += (names.empty() ? "" : ", ") + (c.name.empty() ? "?" : c.name);
        }
        say_("note: \"" + *frame.output +
             "\" cannot hold the input's other channels; left out: " + names);
      }
    }
    if (output.width() != o_.width || output.height() != o_.height) {
      throw InputOutputError("frame " + std::to_string(frame.frame) + " is " +
                             std::to_string(output.width()) + "x" +
                             std::to_string(output.height()) + ", not the movie's " +
                             std::to_string(o_.width) + "x" + std::to_string(o_.height));
    }
    if (!restarted_ && sink_->Restarts(frame.time)) {
      restarted_ = true;
      say_("note: the input's times restart at frame " + std::to_string(frame.frame) +
           " (recordings joined end to end?): \"" + *frame.output +
           "\" numbers them on from the frame before, as ffmpeg does");
    }
    if (frame.audio != nullptr) sink_->Carry(std::move(*frame.audio));
    sink_->Write(output, frame.time);
    return sink_->Describe();
  }

  void Finish(const AudioFeed& rest) override {
    if (sink_) sink_->Finish(rest);
  }

 private:
  MovieSinkOptions o_;
  bool depth_given_;
  bool aspect_stated_;  // by the movie input
  SayFn say_;
  bool restarted_ = false;  // said once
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
    o.source_bits = info.bits;
    o.sar_num = info.sar_num;
    o.sar_den = info.sar_den;
    if (setup.audio && info.audio) {
      o.audio = movie->Audio();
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
  if (!setup.data_type.empty()) o.depth = setup.data_type == "uint8" ? 8 : 16;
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
    return std::make_unique<MovieFrameSink>(std::move(o),
                                            setup.depth != 0 || !setup.data_type.empty(),
                                            setup.input_movie != nullptr, setup.say);
  }
  ImageSinkOptions o;
  o.max_pixels = setup.max_pixels;
  if (!setup.data_type.empty()) {
    o.data_type = setup.data_type;
    o.data_type_from = Setting::kDataType;
  } else if (setup.depth != 0) {
    o.data_type = ProcessingType(setup.depth);
    o.data_type_from = Setting::kDepth;
  }
  o.say = setup.say;
  return std::make_unique<ImageSink>(std::move(o));
}

}  // namespace qb::media
