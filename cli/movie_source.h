// Movies in, through FFmpeg's own libraries: frames in presentation order with
// the decoder drained at the end, each with its own presentation time, and
// converted to RGBA with the stream's own matrix and range.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/image_io.h"
#include "standin/world.h"

namespace qb::cli {

// Names read as movies through FFmpeg's libraries rather than as images.
bool IsMovieName(const std::string& path);

struct MovieInfo {
  std::int64_t frames = 0;                // frames the clip holds (packets of its video)
  std::int64_t fps_num = 0, fps_den = 0;  // its average rate (0/0: none stated)
  std::int32_t time_base_num = 1, time_base_den = 1;  // of its presentation times
  std::int32_t width = 0, height = 0;
  std::int32_t sar_num = 1, sar_den = 1;  // the pixels' shape, width:height (1:1 unless stated)
  bool alpha = false;
  int depth = 8;  // 8, or 16 for sources of more than 8 bits
  bool audio = false;
  bool damaged = false;        // the container's own reading of it met damage
  std::int64_t start_pts = 0;  // the first frame's time in the stream; frames count from it
  std::string note;            // one line the user should see (colours it cannot map faithfully)
};

// One decoded frame: the picture and its presentation time, counted from the
// clip's first frame in the stream's time base.
struct MovieFrame {
  Image image;
  std::int64_t pts = 0;
  // With DecodeToWorld8: an 8-bit frame's pixels, in place of image.rgba.
  std::optional<standin::World> world;
};

class MovieSource {
 public:
  // Opens the clip and counts its frames from the container (a pass over its
  // packets, no decoding). Throws InputOutputError.
  MovieSource(const std::string& path, std::int64_t max_pixels);
  ~MovieSource();
  MovieSource(const MovieSource&) = delete;
  MovieSource& operator=(const MovieSource&) = delete;

  const MovieInfo& info() const;
  // Frame `index`'s presentation time as Read gives it, from the container;
  // -1 when the container does not state it.
  std::int64_t TimeOf(std::int64_t index) const;

  // Frame `index` (from 0) of the clip: decoded forward from where the last
  // read ended, or from the key frame before it after a seek. False when it
  // cannot be read (`why` says why): the clip ended early or is damaged.
  bool Read(std::int64_t index, MovieFrame& frame, std::string& why);

  // Frames of 8 bits from here on come as the host's 8-bit world
  // (MovieFrame::world), for renders at 8 bits without a proxy, rather than
  // as float images that would only be quantised again. The bytes are the
  // same either way; deeper frames still come as float images.
  void DecodeToWorld8(bool on);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace qb::cli
