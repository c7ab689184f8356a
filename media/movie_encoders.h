// Which encoder and pixel format a movie output gets, and the muxer's own
// trial of what its container holds: shared by the check before anything is
// written, the encoding and the audio copy.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <functional>
#include <string>

#include "media/movie_sink.h"

namespace qb::media {

// A file name's extension in lower case (".mp4").
std::string ExtensionOf(const std::string& path);

// What a container gets: the encoder asked for, else its default, and the
// pixel format that encoder is given where it is fixed here.
struct EncoderChoice {
  std::string encoder;
  AVPixelFormat format = AV_PIX_FMT_NONE;
};
EncoderChoice ChooseEncoder(const std::string& ext, const MovieSinkOptions& o);

// The video encoder of that name; null when there is none here.
const AVCodec* FindEncoder(const std::string& name);

// The pixel format the encoder is given: the choice's, else its best for the frames.
AVPixelFormat FormatFor(const AVCodec* codec, const EncoderChoice& choice,
                        const MovieSinkOptions& o);

bool IsRgbFormat(AVPixelFormat f);
bool HasAlpha(AVPixelFormat f);

// An I/O context's seek over `end` bytes written so far: moves `position`, or
// answers the size.
std::int64_t SeekWithin(std::int64_t& position, std::int64_t end, std::int64_t offset, int whence);

// The muxer's own judgement of what it can hold: its header written, over a
// scratch output, with the streams `add` makes. 0 when it takes them, else its
// error; `first_time_base` gets the time base it gave stream 0.
int TryHeader(const AVOutputFormat* muxer, const std::function<bool(AVFormatContext*)>& add,
              AVRational* first_time_base = nullptr);

}  // namespace qb::media
