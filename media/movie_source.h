// Movies in, through FFmpeg's own libraries: the frames the decoder gives, in
// presentation order with the decoder drained at the end, each with its own
// presentation time, turned upright as the stream's display matrix says and
// converted to RGBA with the stream's own matrix and range.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/image_io.h"
#include "media/movie_audio.h"
#include "standin/world.h"

namespace qb::media {

// Names read as movies through FFmpeg's libraries rather than as images.
bool IsMovieName(const std::string& path);

// True when FFmpeg's demuxers recognise the file's content as a container or
// stream of their own (image formats aside: those stay the image library's).
// For files the image library cannot read; the name plays no part.
bool IsMovieContent(const std::string& path);

struct MovieInfo {
  std::int64_t frames = 0;                            // frames the decoder gives from the clip
  std::int64_t fps_num = 0, fps_den = 0;              // its average rate (0/0: none stated)
  std::int32_t time_base_num = 1, time_base_den = 1;  // of its presentation times
  std::int32_t width = 0, height = 0;                 // as displayed: upright when turned
  std::int32_t sar_num = 1, sar_den = 1;  // the pixels' shape, width:height (1:1 unless stated)
  bool alpha = false;
  int depth = 8;  // 8, or 16 for sources of more than 8 bits
  int bits = 8;   // bits a channel as coded (10 for 10-bit video)
  bool audio = false;
  bool damaged = false;        // the container's own reading of it met damage
  std::int64_t start_pts = 0;  // the first frame's time in the stream; frames count from it
  std::string note;            // one line the user should see (colours it cannot map faithfully)
};

// One decoded frame: the picture and its presentation time, counted from the
// clip's first frame in the stream's time base.
struct SourceFrame {
  Image image;
  std::int64_t pts = 0;
  // With DecodeToWorld8: an 8-bit frame's pixels, in place of image.rgba.
  // A world given in is written over when it is of the frame's size at 8
  // bits (every pixel), else replaced.
  std::optional<standin::World> world;
};

struct MovieReadOptions {
  std::int64_t max_pixels = 0;
  // Frames turned upright as the stream's display matrix says (phone clips);
  // false keeps the coded orientation.
  bool autorotate = true;
};

class MovieSource {
 public:
  // Opens the clip and counts its frames from one pass over its packets, with
  // the decoder fed only until its first frame (which tells the leading
  // frames it drops), or throughout when the packets carry no times. Throws
  // InputOutputError.
  MovieSource(const std::string& path, MovieReadOptions options);
  MovieSource(const std::string& path, std::int64_t max_pixels)
      : MovieSource(path, MovieReadOptions{max_pixels, true}) {}
  // The same over bytes in memory, which outlive the source; `name` stands for
  // them in messages.
  MovieSource(const std::uint8_t* data, std::size_t size, const std::string& name,
              MovieReadOptions options);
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
  bool Read(std::int64_t index, SourceFrame& frame, std::string& why);

  // The sound carried on with the frames: from here on the audio packets
  // read with the video are kept for TakeAudio, each once, in the order of
  // the file, from its start.
  void CarryAudio();
  // The clip's audio streams, copied, for a muxer to add.
  std::shared_ptr<const AudioStreams> Audio() const;
  // The audio packets kept so far, moved after those of `into`.
  void TakeAudio(AudioPackets& into);
  // Reads on past the last frame read, for the audio left: some packets into
  // `into`, false once the file holds no more. A frame read after it is
  // decoded anew.
  bool ReadAudio(AudioPackets& into);

  // Frames of 8 bits from here on come as the host's 8-bit world
  // (SourceFrame::world), for renders at 8 bits without a proxy, rather than
  // as float images that would only be quantised again. The bytes are the
  // same either way; deeper frames still come as float images.
  void DecodeToWorld8(bool on);

 private:
  MovieSource(const std::string& path, const std::uint8_t* data, std::size_t size, bool memory,
              MovieReadOptions options);
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace qb::media
