// Where frames to render come from: the built-in test image, an image file
// (one still, or one file per frame of a sequence) or a movie.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "media/image_io.h"
#include "media/movie_source.h"
#include "media/setting.h"

namespace qb::media {

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // True when one image serves every frame: it is read once.
  virtual bool Still() const = 0;
  // Checks, before anything is written, that the frame from `path` can be
  // opened. Throws InputOutputError.
  virtual void Check(const std::string& path) const { (void)path; }
  // The plan's frame `frame`, from `path` part `subimage` where the plan names
  // files. False with `why` when a movie's frame cannot be decoded; throws
  // InputOutputError for a file that cannot be read.
  virtual bool Read(std::int64_t frame, const std::string& path, int subimage, SourceFrame& out,
                    std::string& why) = 0;
  // A movie's audio packets read with the frames so far, moved after those
  // of `into`, when its sound is carried on (CarryAudio); none from others.
  virtual void TakeAudio(AudioPackets& into) { (void)into; }
  // The audio left past the last frame read, some packets at a time; false
  // once there is no more.
  virtual bool ReadAudio(AudioPackets& into) {
    (void)into;
    return false;
  }
};

// Lines the user should read (notes, warnings), one at a time.
using SourceSayFn = std::function<void(const Note&)>;

struct ImageSourceOptions {
  std::int64_t max_pixels = 0;
  std::string fixnan = "none";  // as FixNonFinite's mode
  SourceSayFn say;
};

std::unique_ptr<FrameSource> MakeTestImageSource(std::int32_t width, std::int32_t height);
// Image files: one still, or a sequence read anew for every frame.
std::unique_ptr<FrameSource> MakeImageSource(ImageSourceOptions options, bool still);

// A movie's frames, at their own presentation times.
class MovieFrameSource final : public FrameSource {
 public:
  MovieFrameSource(const std::string& path, MovieReadOptions options) : movie_(path, options) {}
  bool Still() const override { return false; }
  bool Read(std::int64_t frame, const std::string& path, int subimage, SourceFrame& out,
            std::string& why) override;
  const MovieInfo& info() const { return movie_.info(); }
  std::int64_t TimeOf(std::int64_t index) const { return movie_.TimeOf(index); }
  void DecodeToWorld8(bool on) { movie_.DecodeToWorld8(on); }
  void CarryAudio() { movie_.CarryAudio(); }
  std::shared_ptr<const AudioStreams> Audio() const { return movie_.Audio(); }
  void TakeAudio(AudioPackets& into) override { movie_.TakeAudio(into); }
  bool ReadAudio(AudioPackets& into) override { return movie_.ReadAudio(into); }

 private:
  MovieSource movie_;
};

}  // namespace qb::media
