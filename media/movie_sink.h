// Movies out, through FFmpeg's own libraries: frames encoded at their own
// presentation times, the audio packets of the input muxed untouched beside
// them, the file made through the safe-file layer (nothing under the name
// until it is whole).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "media/movie_audio.h"
#include "standin/world.h"

namespace qb::media {

// Names written as movies: .mp4, .m4v, .mov, .mkv, .webm.
bool IsMovieOutputName(const std::string& path);

struct MovieSinkOptions {
  std::string codec;    // an encoder's name; empty: the container's default
  int quality = -1;     // CRF-style, lower is better; -1: the encoder's default here
  bool alpha = false;   // keep transparency (codecs that carry it)
  int depth = 8;        // 8, or 16 for more than 8 bits a channel
  int source_bits = 0;  // bits a channel of the input; 0: the frames' depth
  std::int32_t width = 0, height = 0;
  std::int32_t time_base_num = 1, time_base_den = 30;  // of the presentation times
  std::int64_t fps_num = 30, fps_den = 1;              // the nominal rate
  std::int32_t sar_num = 1, sar_den = 1;               // the pixels' shape (width:height)
  // The input's audio streams (null: none), their packets carried in with
  // Carry, from `audio_from_pts` (in the video's time base, counted like the
  // frames' times) on, shifted to start with the first frame, up to
  // `audio_until_pts` (-1: to the end).
  std::shared_ptr<const AudioStreams> audio;
  std::int64_t audio_start_pts = 0;  // the source's first video time, in its stream
  std::int64_t audio_from_pts = 0;
  std::int64_t audio_until_pts = -1;
};

// Sets the options' pixel shape from a frame's pixel aspect. With the ratio
// `stated` (by a movie input's container or codec) it is kept, turned where
// the frame's is its inverse (a rotated picture); else the nearest ratio.
void SetPixelAspect(MovieSinkOptions& options, float aspect, bool stated);

class MovieSink {
 public:
  // Checks the name and sets nothing up: throws UsageError for a size, a
  // codec or a rate the container cannot take (the muxer itself is asked, by
  // opening its header over a scratch buffer), InputOutputError for the file.
  static void Check(const std::string& path, const MovieSinkOptions& options);

  MovieSink(const std::string& path, const MovieSinkOptions& options);
  ~MovieSink();
  MovieSink(const MovieSink&) = delete;
  MovieSink& operator=(const MovieSink&) = delete;

  // The input's audio packets read so far (with the frames to be written
  // next, or after the last): muxed beside the frames, in order.
  void Carry(AudioPackets&& packets);
  // One frame at `pts` (in the time base).
  void Write(const standin::World& frame, std::int64_t pts);
  // True when a frame at `pts` would not come after the last one written:
  // times that restart or repeat (recordings joined end to end) are the
  // input's, and Write renumbers them on from the last frame, a frame's step
  // apart, as ffmpeg does.
  bool Restarts(std::int64_t pts) const;
  // Drains the encoder, writes the rest of the audio carried in, completes the file and
  // renames it into place. Without it, nothing is left under the name.
  // `rest` gives the audio read after the last frame, some packets at a time
  // (false once there is no more); it may be empty.
  void Finish(const std::function<bool(AudioPackets&)>& rest);

  std::string Describe() const;  // "h264 yuv420p", for --json
  bool KeepsAlpha() const;       // the stored pixels hold alpha
  int BitsStored() const;        // bits a colour channel of the stored pixels

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace qb::media
