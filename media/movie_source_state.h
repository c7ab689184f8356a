// What a movie source holds between its stages: the demuxer over the file or
// the bytes, the decoder, the converter and the frame times counted at open.
// Shared by the demuxing and the decoding stage only.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "media/movie_audio.h"
#include "media/movie_source.h"

namespace qb::media {

[[noreturn]] inline void FailMovie(const std::string& path, const std::string& why) {
  throw InputOutputError("cannot read \"" + path + "\": " + why);
}

struct FormatCloser {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecCloser {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsFreer {
  void operator()(SwsContext* c) const { sws_freeContext(c); }
};
// A file's context is closed with its file; one over bytes in memory is
// freed with its buffer.
struct IoCloser {
  bool file = false;
  void operator()(AVIOContext* io) const {
    if (file) {
      avio_closep(&io);
      return;
    }
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
};
using OwnedIo = std::unique_ptr<AVIOContext, IoCloser>;

// A colour field as the number stored: containers and bitstreams carry
// values no enumerator names, and an enum holding one is no valid value.
template <typename Enum>
inline int Stored(const Enum& field) {
  static_assert(sizeof(Enum) == sizeof(int));
  int value = 0;
  std::memcpy(&value, &field, sizeof value);
  return value;
}

// How to turn a frame upright: out(r, c) = in(r', c'), where with `swap`
// r' = c and c' = r, and each is counted from the far end when flipped.
struct Turn {
  bool swap = false, flip_x = false, flip_y = false;
  bool Any() const { return swap || flip_x || flip_y; }
};

// The turn ffmpeg applies by default for a display matrix: quarter turns and
// mirrors only. `odd` is set to the angle of any other rotation (left as coded).
Turn TurnOf(const std::int32_t* m, double& odd);

struct MovieSource::State {
  std::string path;                     // the file, or the name that stands for bytes in memory
  const std::uint8_t* bytes = nullptr;  // bytes in memory, when not a file
  std::size_t size = 0;
  std::int64_t at = 0;  // the read position in them
  std::int64_t max_pixels = 0;
  bool autorotate = true;
  MovieInfo info;
  // Declared before the format, which reads through it, so closed after it.
  OwnedIo io;
  std::unique_ptr<AVFormatContext, FormatCloser> format;
  std::unique_ptr<AVCodecContext, CodecCloser> codec;
  std::unique_ptr<AVFrame, FrameFreer> frame{av_frame_alloc()};
  std::unique_ptr<AVPacket, PacketFreer> packet{av_packet_alloc()};
  std::unique_ptr<SwsContext, SwsFreer> sws;
  AVPixelFormat sws_format = AV_PIX_FMT_NONE;
  int sws_width = 0, sws_height = 0;
  int stream = -1;
  std::int64_t start_pts = 0;
  // Presentation times of the frames in order, from the packets; empty when
  // the container leaves some unstated (then seeking decodes from the start).
  std::vector<std::int64_t> times;
  std::int64_t next = 0;               // index of the frame the decoder gives next
  int first_format = AV_PIX_FMT_NONE;  // the first decoded frame's pixel format
  bool draining = false, drained = false;
  std::string damage;              // why the clip ends early, once the decoder is draining
  int failures = 0;                // decoder errors since then
  bool world8 = false;             // 8-bit frames straight into a host world
  std::vector<std::uint8_t> rgba;  // the converter's output, kept between frames
  Turn turn;                       // from coded to displayed orientation
  std::unique_ptr<AVFrame, FrameFreer> turned{av_frame_alloc()};  // a frame turned by plane
  std::vector<std::uint8_t> upright;  // the converter's output turned, kept between frames
  std::string complaint;              // the demuxer's, on the read under way
  bool stream_is_cover = false;       // the picture is a file's cover art, as ffmpeg takes it
  int other_videos = 0;               // video streams beside the one read

  static int ReadBytes(void* opaque, std::uint8_t* into, int want);

  static std::int64_t SeekBytes(void* opaque, std::int64_t offset, int whence);

  void Open();

  static std::int64_t RawPts(const AVFrame* f);

  // The next packet of the clip; a read that ends in the demuxer's complaint
  // is an error, not the clip's end.
  int ReadPacket();

  // The decoder fed `p` (null: drained), every frame it gives counted and
  // the first one's time kept.
  void CountFrames(const AVPacket* p, std::int64_t& frames, std::int64_t& first);

  // Where the container says the video ends, in seconds; negative when it
  // does not say (Matroska and WebM state each track's length).
  double StatedEnd() const;

  // The frame count and presentation times, from one pass over the packets:
  // the decoder is fed until its first frame, whose time tells the leading
  // packets it drops; packets without times are decoded throughout.
  void Count();

  // Back to the start: reopened, as some demuxers cannot seek.
  void Rewind();

  // No more packets: the decoder gives what it holds, then ends.
  void Drain();

  // Decoding from a fresh start or a seek.
  void Restart();

  // The decoder's next frame into `frame`; false at the end or on an error.
  bool Decode(std::string& why);

  std::int64_t PtsOf(const AVFrame* f) const;

  // The sound carried on: from CarryAudio, the audio packets read beside the
  // video are kept until taken, each once, in the order of the file, also
  // when the file is read again from its start.
  bool carry_audio = false;
  AudioPackets audio;
  std::int64_t audio_read = 0;  // audio packets read since the file was opened
  std::int64_t audio_kept = 0;  // audio packets ever kept (or let go as before the frames)
  // While a skip reads on to a key packet: the sound that ends clearly before
  // it (a time in the video's stream) is let go, as the sink would cut it,
  // so that a late range of a long clip holds none of the sound before it.
  std::int64_t let_go_before = INT64_MIN;
  bool read_one = false;  // a frame was read: the sound from it on is the sink's to cut
  // Presentation times of the video's key packets in decode order, from the
  // count; the key packets read since the file was opened.
  std::vector<std::int64_t> keys;
  std::int64_t keys_read = 0;
  bool held = false;  // `packet` holds the video packet to decode next

  bool IsVideoKey() const;
  // The packet read, not the video's: an audio packet kept, or dropped.
  void Keep();
  // Read on, the sound kept, to the key packet of the video before `target`
  // (a time in its stream), which is held for the decoder. False when the
  // reading is already past it (nothing is read), or when the file ends
  // first (then it is read again from its start).
  bool SkipToKey(std::int64_t target);

  void TurnByPlane();
  void Convert(SourceFrame& out, std::string& note);
};

}  // namespace qb::media
