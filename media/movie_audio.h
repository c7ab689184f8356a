// A movie's sound, carried untouched from the input's demuxer to the output's
// muxer: the input's audio streams as the muxer needs them, their packets in
// the order the demuxer read them, and the copy that keeps the packets of the
// rendered frames' stretch, timed from its first frame.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

struct AVCodecParameters;
struct AVDictionary;
struct AVFormatContext;
struct AVPacket;
struct AVStream;

namespace qb::media {

// Packets of an input's audio streams, in the order they were read; owned.
class AudioPackets {
 public:
  AudioPackets() = default;
  ~AudioPackets();
  AudioPackets(AudioPackets&& other) noexcept;
  AudioPackets& operator=(AudioPackets&& other) noexcept;
  AudioPackets(const AudioPackets&) = delete;
  AudioPackets& operator=(const AudioPackets&) = delete;

  bool empty() const { return packets_.empty(); }
  // The packets of `later` after these; `later` is left empty.
  void Append(AudioPackets&& later);
  // Takes the packet's data and times; `packet` is left blank.
  void Push(AVPacket* packet);
  // The first packet, owned by the caller; null when there is none.
  AVPacket* Pop();

 private:
  std::deque<AVPacket*> packets_;
};

// The audio streams of an input, by the input's stream index, copied from its
// demuxer: what a muxer needs to add streams that take their packets as they are.
class AudioStreams {
 public:
  explicit AudioStreams(const AVFormatContext* input);
  ~AudioStreams();
  AudioStreams(const AudioStreams&) = delete;
  AudioStreams& operator=(const AudioStreams&) = delete;

  struct Stream {
    AVCodecParameters* codec = nullptr;  // null: not an audio stream
    int time_base_num = 1, time_base_den = 1;
    AVDictionary* metadata = nullptr;
    int disposition = 0;
  };
  const std::vector<Stream>& streams() const { return streams_; }
  bool any() const;

 private:
  std::vector<Stream> streams_;
};

// Where the copied sound starts and ends, in the video's time base and
// counted like the frames' times: from the first frame written (`from_pts`),
// up to `until_pts` (-1: to the end), the source's first video time being
// `start_pts` in its stream.
struct AudioWindow {
  std::int64_t start_pts = 0;
  std::int64_t from_pts = 0;
  std::int64_t until_pts = -1;
  std::int32_t time_base_num = 1, time_base_den = 30;
};

// The sound of a movie being written: the input's streams the container
// holds, added beside its video before its header is written, and their
// packets written as they are taken, interleaved with the video.
class AudioCopy {
 public:
  // Adds the streams of `from` that the container of `out` takes beside
  // `video` (judged by the muxer itself); each it refuses is told on stderr
  // as a note on `shown` and left out. False when a stream cannot be added.
  bool Add(std::shared_ptr<const AudioStreams> from, AVFormatContext* out, const AVStream* video,
           const std::string& shown);
  void Take(AudioPackets&& packets);
  // No packets follow those taken.
  void Close() { closed_ = true; }
  // Writes the packets taken up to the first past `until` (in the video's
  // time base; -1: all). False when the muxer refuses one.
  bool Write(const AudioWindow& window, std::int64_t until);

 private:
  std::shared_ptr<const AudioStreams> from_;
  AVFormatContext* out_ = nullptr;
  std::vector<int> map_;  // the output stream of each input stream; -1: not copied
  AudioPackets queued_;
  bool closed_ = false, done_ = true;
};

}  // namespace qb::media
