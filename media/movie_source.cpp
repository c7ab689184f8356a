#include "media/movie_source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numeric>

#include "media/pixel_bridge.h"

namespace qb::media {

namespace {

std::string AvError(int err) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, text, sizeof text);
  return text;
}

[[noreturn]] void FailMovie(const std::string& path, const std::string& why) {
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
int Stored(const Enum& field) {
  static_assert(sizeof(Enum) == sizeof(int));
  int value = 0;
  std::memcpy(&value, &field, sizeof value);
  return value;
}

// What the demuxer complained of during the read under way on this thread;
// null when nobody listens. The libraries print nothing themselves: a read
// that ends in a complaint reaches the user as damage, in one line from here.
thread_local std::string* t_complaint = nullptr;

void KeepComplaint(void*, int level, const char* format, va_list args) {
  if (t_complaint == nullptr || level > AV_LOG_ERROR || !t_complaint->empty()) return;
  char line[256];
  std::vsnprintf(line, sizeof line, format, args);
  *t_complaint = line;
  while (!t_complaint->empty() && std::isspace(static_cast<unsigned char>(t_complaint->back()))) {
    t_complaint->pop_back();
  }
}

// The complaints of the reads within its scope go to `into`, emptied first.
class Listening {
 public:
  explicit Listening(std::string& into) {
    into.clear();
    t_complaint = &into;
  }
  ~Listening() { t_complaint = nullptr; }
  Listening(const Listening&) = delete;
  Listening& operator=(const Listening&) = delete;
};

// The libraries' own log is for their developers; failures reach the user as
// one line from here.
void QuietLibraries() {
  static const bool once = [] {
    av_log_set_level(AV_LOG_QUIET);
    av_log_set_callback(KeepComplaint);
    return true;
  }();
  (void)once;
}

// A container may name other files or addresses (playlists, references):
// only the file given is read.
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

// The file alone, through FFmpeg's file protocol whatever its name looks like.
OwnedIo OpenFileIo(const std::string& path) {
  AVIOContext* io = nullptr;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  const int err = avio_open2(&io, ("file:" + path).c_str(), AVIO_FLAG_READ, nullptr, &options);
  av_dict_free(&options);
  if (err < 0) FailMovie(path, "cannot open it (" + AvError(err) + ")");
  return OwnedIo(io, IoCloser{true});
}

// Demuxers of single images: their files stay the image library's to read
// or refuse.
bool IsImageDemuxer(const AVInputFormat* f) {
  const std::string name = f->name;
  return name == "image2" || (name.size() > 5 && name.compare(name.size() - 5, 5, "_pipe") == 0);
}

// How to turn a frame upright: out(r, c) = in(r', c'), where with `swap`
// r' = c and c' = r, and each is counted from the far end when flipped.
struct Turn {
  bool swap = false, flip_x = false, flip_y = false;
  bool Any() const { return swap || flip_x || flip_y; }
};

// The turn ffmpeg applies by default for a display matrix: quarter turns and
// mirrors only. `odd` is set to the angle of any other rotation (left as coded).
Turn TurnOf(const std::int32_t* m, double& odd) {
  Turn t;
  odd = 0;
  if (m == nullptr) return t;
  double theta = -std::round(av_display_rotation_get(m));
  theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
  if (std::fabs(theta - 90) < 1.0) {
    t.swap = true;
    t.flip_y = m[3] <= 0;
  } else if (std::fabs(theta - 180) < 1.0) {
    t.flip_x = m[0] < 0;
    t.flip_y = m[4] < 0;
  } else if (std::fabs(theta - 270) < 1.0) {
    t.swap = true;
    t.flip_x = true;
    t.flip_y = m[3] < 0;
  } else if (std::fabs(theta) > 1.0) {
    odd = theta;
  } else if (std::fabs(theta) < 1.0) {
    t.flip_y = m[4] < 0;
  }
  return t;
}

// Pixels of `step` bytes from `in` (in_w x in_h) to `out`, turned.
void TurnPixels(const std::uint8_t* in, std::ptrdiff_t in_stride, int in_w, int in_h,
                std::uint8_t* out, std::ptrdiff_t out_stride, int step, Turn t) {
  const int out_w = t.swap ? in_h : in_w, out_h = t.swap ? in_w : in_h;
  for (int r = 0; r < out_h; ++r) {
    std::uint8_t* o = out + r * out_stride;
    for (int c = 0; c < out_w; ++c) {
      const int down = t.swap ? c : r, across = t.swap ? r : c;
      const int sr = t.flip_y ? in_h - 1 - down : down;
      const int sc = t.flip_x ? in_w - 1 - across : across;
      std::memcpy(o + std::ptrdiff_t{c} * step, in + sr * in_stride + std::ptrdiff_t{sc} * step,
                  static_cast<std::size_t>(step));
    }
  }
}

// True when a frame of `desc` turns plane by plane, as ffmpeg's transpose and
// flip filters turn it before converting: so the converter sees what it sees
// there. Packed subsampled layouts, palettes and bit-packed formats, and
// transposes of unevenly subsampled chroma, turn after conversion instead.
bool TurnsByPlane(const AVPixFmtDescriptor* desc, Turn t) {
  if (desc == nullptr) return false;
  if ((desc->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL)) !=
      0) {
    return false;
  }
  if (desc->nb_components > 1 && desc->comp[0].plane == desc->comp[1].plane &&
      (desc->log2_chroma_w != 0 || desc->log2_chroma_h != 0)) {
    return false;
  }
  return !t.swap || desc->log2_chroma_w == desc->log2_chroma_h;
}

bool IsFullRangeFormat(AVPixelFormat f) {
  return f == AV_PIX_FMT_YUVJ420P || f == AV_PIX_FMT_YUVJ422P || f == AV_PIX_FMT_YUVJ444P ||
         f == AV_PIX_FMT_YUVJ440P || f == AV_PIX_FMT_YUVJ411P;
}

}  // namespace

bool IsMovieName(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* movie :
       {".mp4", ".mov", ".m4v", ".avi",  ".mkv", ".webm", ".mpg", ".mpeg", ".mxf", ".wmv",
        ".flv", ".ogv", ".ts",  ".m2ts", ".mts", ".3gp",  ".nut", ".y4m",  ".gif", ".apng"}) {
    if (ext == movie) return true;
  }
  return false;
}

bool IsMovieContent(const std::string& path) {
  QuietLibraries();
  OwnedIo io;
  try {
    CheckInputFile(path);  // a FIFO or device is never opened
    io = OpenFileIo(path);
  } catch (const InputOutputError&) {
    return false;
  }
  const AVInputFormat* found = nullptr;
  // The content alone: no name, so no guess by extension.
  if (av_probe_input_buffer2(io.get(), &found, "", nullptr, 0, 0) < 0 || found == nullptr ||
      IsImageDemuxer(found)) {
    return false;
  }
  // A container of no streams (a damaged still in an ISO box file) stays the
  // image library's to refuse.
  if (avio_seek(io.get(), 0, SEEK_SET) < 0) return false;
  AVFormatContext* raw = avformat_alloc_context();
  if (raw == nullptr) return false;
  raw->pb = io.get();
  raw->io_open = RefuseNestedOpen;
  if (avformat_open_input(&raw, "", found, nullptr) < 0) return false;
  const std::unique_ptr<AVFormatContext, FormatCloser> format(raw);
  return avformat_find_stream_info(format.get(), nullptr) >= 0 && format->nb_streams > 0;
}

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

  static int ReadBytes(void* opaque, std::uint8_t* into, int want) {
    auto* s = static_cast<State*>(opaque);
    const std::int64_t left = static_cast<std::int64_t>(s->size) - s->at;
    if (left <= 0 || want <= 0) return AVERROR_EOF;
    const int got = static_cast<int>(std::min<std::int64_t>(want, left));
    std::memcpy(into, s->bytes + s->at, static_cast<std::size_t>(got));
    s->at += got;
    return got;
  }

  static std::int64_t SeekBytes(void* opaque, std::int64_t offset, int whence) {
    auto* s = static_cast<State*>(opaque);
    const auto size = static_cast<std::int64_t>(s->size);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) return size;
    const std::int64_t base = whence == SEEK_SET   ? 0
                              : whence == SEEK_CUR ? s->at
                              : whence == SEEK_END ? size
                                                   : -1;
    if (base < 0 || offset < -size || offset > size) return AVERROR(EINVAL);
    const std::int64_t to = base + offset;
    if (to < 0 || to > size) return AVERROR(EINVAL);
    s->at = to;
    return to;
  }

  void Open() {
    if (bytes == nullptr) {
      io = OpenFileIo(path);
    } else {
      constexpr int kBuffer = 1 << 15;
      auto* buffer = static_cast<unsigned char*>(av_malloc(kBuffer));
      at = 0;
      AVIOContext* raw_io =
          buffer ? avio_alloc_context(buffer, kBuffer, 0, this, &ReadBytes, nullptr, &SeekBytes)
                 : nullptr;
      if (raw_io == nullptr) {
        av_free(buffer);
        FailMovie(path, "out of memory");
      }
      io = OwnedIo(raw_io, IoCloser{false});
    }
    AVFormatContext* raw = avformat_alloc_context();
    if (raw == nullptr) FailMovie(path, "out of memory");
    raw->pb = io.get();
    raw->io_open = RefuseNestedOpen;
    // The name still hints at the format, as it does for ffmpeg.
    int opened = 0;
    {
      // The demuxer's own reason ("Header too large") says more than its code.
      const Listening listen(complaint);
      opened = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    }
    if (!complaint.empty() && complaint.back() == '.') complaint.pop_back();
    if (opened < 0) {
      FailMovie(path, "not a movie that can be read (" +
                          (complaint.empty() ? AvError(opened) : complaint) + ")");
    }
    format.reset(raw);
    if (const int err = avformat_find_stream_info(format.get(), nullptr); err < 0) {
      FailMovie(path, "cannot find its streams (" + AvError(err) + ")");
    }
    const AVCodec* decoder = nullptr;
    stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    // Of several video streams, the one ffmpeg maps: the largest picture, a
    // default one before others, cover art last, the first of equals.
    std::int64_t best = -1;
    int videos = 0, chosen = -1, pictures = 0;
    const AVCodec* decoder_of = nullptr;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
      const AVStream* v = format->streams[i];
      if (v->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
      ++videos;
      ++pictures;
      const AVCodec* d = avcodec_find_decoder(v->codecpar->codec_id);
      std::int64_t score = std::int64_t{v->codecpar->width} * v->codecpar->height +
                           ((v->disposition & AV_DISPOSITION_DEFAULT) != 0 ? 5'000'000 : 0);
      if ((v->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) {
        score = 1;
        --pictures;  // cover art is no video beside the one read
      }
      if (d != nullptr && score > best) best = score, chosen = static_cast<int>(i), decoder_of = d;
    }
    if (videos > 1 && chosen >= 0) {
      stream = chosen;
      decoder = decoder_of;
    }
    other_videos = std::max(pictures - 1, 0);
    if (stream < 0 || decoder == nullptr) {
      bool sound = false;
      for (unsigned i = 0; i < format->nb_streams; ++i) {
        sound = sound || format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
      }
      FailMovie(path, stream == AVERROR_DECODER_NOT_FOUND ? "its video has no decoder here"
                      : sound ? "it holds sound but no video or picture to render"
                              : "it holds no video or picture to render");
    }
    const AVStream* st = format->streams[stream];
    // VP9 in WebM carries alpha beside the picture, which only libvpx's
    // decoder reads; FFmpeg's own would drop it, as ffmpeg does unless told
    // -c:v libvpx-vp9.
    if (const AVDictionaryEntry* a = av_dict_get(st->metadata, "alpha_mode", nullptr, 0);
        st->codecpar->codec_id == AV_CODEC_ID_VP9 && a != nullptr &&
        std::strcmp(a->value, "1") == 0) {
      if (const AVCodec* vpx = avcodec_find_decoder_by_name("libvpx-vp9"); vpx != nullptr) {
        decoder = vpx;
      }
    }
    // The pixels' shape as players take it: the container's, else the codec's.
    const AVRational sar =
        av_guess_sample_aspect_ratio(format.get(), format->streams[stream], nullptr);
    if (sar.num > 0 && sar.den > 0) {
      info.sar_num = sar.num;
      info.sar_den = sar.den;
    }
    stream_is_cover = (st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
    codec.reset(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), st->codecpar) < 0) {
      FailMovie(path, "cannot set up its decoder");
    }
    codec->pkt_timebase = st->time_base;
    // The decoder's own choice of frames, as ffmpeg's: leading frames that
    // cannot be whole (an open GOP where a capture was cut) are not given;
    // any later frame it had to conceal errors in is, and is refused.
    // Decoding threads beside the render's; frames still come in order.
    codec->thread_count = 0;
    if (const int err = avcodec_open2(codec.get(), decoder, nullptr); err < 0) {
      FailMovie(path, "cannot open its decoder (" + AvError(err) + ")");
    }
    for (unsigned i = 0; i < format->nb_streams; ++i) {
      if (static_cast<int>(i) != stream) format->streams[i]->discard = AVDISCARD_ALL;
    }
    next = 0;
    Restart();
  }

  static std::int64_t RawPts(const AVFrame* f) {
    return f->pts != AV_NOPTS_VALUE ? f->pts : f->best_effort_timestamp;
  }

  // The next packet of the clip; a read that ends in the demuxer's complaint
  // is an error, not the clip's end.
  int ReadPacket() {
    int err = 0;
    {
      const Listening listen(complaint);
      err = av_read_frame(format.get(), packet.get());
    }
    if (err == AVERROR_EOF && !complaint.empty()) err = AVERROR_INVALIDDATA;
    return err;
  }

  // The decoder fed `p` (null: drained), every frame it gives counted and
  // the first one's time kept.
  void CountFrames(const AVPacket* p, std::int64_t& frames, std::int64_t& first) {
    while (true) {
      const int sent = avcodec_send_packet(codec.get(), p);
      while (avcodec_receive_frame(codec.get(), frame.get()) >= 0) {
        if (frames++ == 0) {
          first = RawPts(frame.get());
          first_format = frame->format;
        }
        av_frame_unref(frame.get());
      }
      if (sent != AVERROR(EAGAIN)) return;
    }
  }

  // Where the container says the video ends, in seconds; negative when it
  // does not say (Matroska and WebM state each track's length).
  double StatedEnd() const {
    const AVDictionaryEntry* e =
        av_dict_get(format->streams[stream]->metadata, "DURATION", nullptr, 0);
    unsigned h = 0, m = 0;
    double sec = 0;
    if (e == nullptr || std::sscanf(e->value, "%u:%u:%lf", &h, &m, &sec) != 3) return -1;
    return h * 3600.0 + m * 60.0 + sec;
  }

  // The frame count and presentation times, from one pass over the packets:
  // the decoder is fed until its first frame, whose time tells the leading
  // packets it drops; packets without times are decoded throughout.
  void Count() {
    bool timed = true;
    bool damaged = false;
    std::vector<std::int64_t> corrupt;  // times of packets the demuxer found damaged, at the end
    bool untimed_corrupt = false;       // one without a time among them
    std::int64_t packets = 0, decoded = 0;
    std::int64_t first = AV_NOPTS_VALUE;  // the first decoded frame's time
    std::int64_t end = AV_NOPTS_VALUE;    // where the latest packet ends
    bool skipped = false;                 // packets went by without the decoder
    int err = 0;
    while ((err = ReadPacket()) >= 0) {
      if (packet->stream_index == stream && (packet->flags & AV_PKT_FLAG_DISCARD) == 0) {
        ++packets;
        // Packets the demuxer flags within the clip (where two recordings
        // were joined) are the decoder's to judge, frame by frame; those it
        // flags at the end mean a cut.
        const bool flagged = (packet->flags & AV_PKT_FLAG_CORRUPT) != 0;
        if (!flagged) {
          corrupt.clear();
          untimed_corrupt = false;
        }
        if (packet->pts == AV_NOPTS_VALUE) {
          timed = false;
          untimed_corrupt = untimed_corrupt || flagged;
        } else {
          times.push_back(packet->pts);
          end = std::max(end, packet->pts + std::max<std::int64_t>(packet->duration, 0));
          if (flagged) corrupt.push_back(packet->pts);
        }
        if ((decoded == 0 || !timed) && !skipped) {
          CountFrames(packet.get(), decoded, first);
        } else {
          skipped = true;
        }
      }
      av_packet_unref(packet.get());
    }
    const bool whole = err == AVERROR_EOF;
    damaged = damaged || untimed_corrupt;
    if (!timed && skipped) {
      // Untimed packets met after the decoder was left: counted by decoding.
      Rewind();
      decoded = 0;
      first = AV_NOPTS_VALUE;
      while (ReadPacket() >= 0) {
        if (packet->stream_index == stream && (packet->flags & AV_PKT_FLAG_DISCARD) == 0) {
          CountFrames(packet.get(), decoded, first);
        }
        av_packet_unref(packet.get());
      }
    }
    CountFrames(nullptr, decoded, first);
    const AVStream* st = format->streams[stream];
    if (!timed || first == AV_NOPTS_VALUE) {
      info.frames = timed ? packets : decoded;
      times.clear();
    } else {
      std::sort(times.begin(), times.end());
      const auto from = std::lower_bound(times.begin(), times.end(), first);
      // A first frame timed past every packet: the decoder's times are not
      // the packets', so every packet counts.
      if (from != times.end()) times.erase(times.begin(), from);
      info.frames = static_cast<std::int64_t>(times.size());
      for (std::int64_t t : corrupt) damaged = damaged || t >= first;
    }
    if (decoded == 0) info.frames = 0;
    // A container that states more frames than it holds keeps its claim: the
    // render then ends with the first frame that is missing.
    if (!whole && st->nb_frames > info.frames && decoded > 0) info.frames = st->nb_frames;
    // A clip that ends clearly before the length its container states was cut.
    bool short_of_stated = false;
    if (const double stated = StatedEnd(); stated > 0 && end != AV_NOPTS_VALUE) {
      const double ends = static_cast<double>(end) * av_q2d(st->time_base);
      const AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
      const double period = rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 0.04;
      short_of_stated = stated - ends > std::max(2 * period, 0.1);
    }
    info.damaged = damaged || !whole || short_of_stated;
    start_pts = !times.empty()                     ? times.front()
                : first != AV_NOPTS_VALUE          ? first
                : st->start_time != AV_NOPTS_VALUE ? st->start_time
                                                   : 0;
  }

  // Back to the start: reopened, as some demuxers cannot seek.
  void Rewind() {
    codec.reset();
    format.reset();
    io.reset();
    Open();
  }

  // No more packets: the decoder gives what it holds, then ends.
  void Drain() {
    draining = true;
    avcodec_send_packet(codec.get(), nullptr);
  }

  // Decoding from a fresh start or a seek.
  void Restart() {
    draining = drained = false;
    damage.clear();
    failures = 0;
  }

  // The decoder's next frame into `frame`; false at the end or on an error.
  bool Decode(std::string& why) {
    while (true) {
      const int got = avcodec_receive_frame(codec.get(), frame.get());
      if (got >= 0) {
        // A frame the decoder had to conceal errors in is not the clip's frame.
        if ((frame->flags & AV_FRAME_FLAG_CORRUPT) != 0 || frame->decode_error_flags != 0) {
          why = "the file is damaged there";
          av_frame_unref(frame.get());
          return false;
        }
        return true;
      }
      if (got == AVERROR_EOF) {
        drained = true;
        why = damage.empty() ? "the clip ends there" : damage;
        return false;
      }
      if (got != AVERROR(EAGAIN)) {
        // A frame that fails (a cut clip's last packet) ends the clip, but the
        // frames held for reordering before it are whole: drained first, as
        // ffmpeg gives them.
        if (damage.empty()) damage = "the decoder failed (" + AvError(got) + ")";
        if (++failures > 16) {
          why = damage;
          return false;
        }
        if (!draining) Drain();
        continue;
      }
      if (draining) {
        why = damage.empty() ? "the clip ends there" : damage;
        return false;
      }
      const int read = ReadPacket();
      if (read < 0) {
        // Drain what was sent so far first: those frames are whole.
        if (read != AVERROR_EOF) damage = "the file is damaged (" + AvError(read) + ")";
        Drain();
        continue;
      }
      if (packet->stream_index != stream) {
        av_packet_unref(packet.get());
        continue;
      }
      const int sent = avcodec_send_packet(codec.get(), packet.get());
      av_packet_unref(packet.get());
      if (sent < 0 && sent != AVERROR(EAGAIN)) {
        damage = "the decoder refused its data (" + AvError(sent) + ")";
        Drain();
      }
    }
  }

  std::int64_t PtsOf(const AVFrame* f) const {
    const std::int64_t t = f->pts != AV_NOPTS_VALUE ? f->pts : f->best_effort_timestamp;
    return t == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : t - start_pts;
  }

  void TurnByPlane();
  void Convert(SourceFrame& out, std::string& note);
};

MovieSource::MovieSource(const std::string& path, MovieReadOptions options)
    : MovieSource(path, nullptr, 0, false, options) {}

MovieSource::MovieSource(const std::uint8_t* data, std::size_t size, const std::string& name,
                         MovieReadOptions options)
    : MovieSource(name, data, size, true, options) {}

MovieSource::MovieSource(const std::string& path, const std::uint8_t* data, std::size_t size,
                         bool memory, MovieReadOptions options)
    : s_(std::make_unique<State>()) {
  QuietLibraries();
  if (!memory) CheckInputFile(path);
  static const std::uint8_t kNothing = 0;
  s_->path = path;
  s_->bytes = memory ? (data != nullptr ? data : &kNothing) : nullptr;
  s_->size = memory && data != nullptr ? size : 0;
  s_->max_pixels = options.max_pixels;
  s_->autorotate = options.autorotate;
  const std::int64_t max_pixels = options.max_pixels;
  s_->Open();
  const AVStream* st = s_->format->streams[s_->stream];
  MovieInfo& info = s_->info;
  info.width = s_->codec->width;
  info.height = s_->codec->height;
  if (info.width <= 0 || info.height <= 0) FailMovie(path, "its video has no size");
  const std::int64_t pixels = std::int64_t{info.width} * info.height;
  if (pixels > max_pixels) {
    FailMovie(path, std::to_string(info.width) + "x" + std::to_string(info.height) + " is " +
                        std::to_string(pixels) + " pixels, over the budget of " +
                        std::to_string(max_pixels) + " (--max-pixels)");
  }
  info.time_base_num = st->time_base.num;
  info.time_base_den = st->time_base.den;
  const AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
  if (rate.num > 0 && rate.den > 0) info.fps_num = rate.num, info.fps_den = rate.den;
  for (unsigned i = 0; i < s_->format->nb_streams; ++i) {
    if (s_->format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) info.audio = true;
  }
  const AVCodecParameters* par = st->codecpar;
  const int trc = Stored(par->color_trc), primaries = Stored(par->color_primaries),
            space = Stored(par->color_space);
  if (trc == AVCOL_TRC_SMPTE2084 || trc == AVCOL_TRC_ARIB_STD_B67 ||
      primaries == AVCOL_PRI_BT2020 || space == AVCOL_SPC_BT2020_NCL ||
      space == AVCOL_SPC_BT2020_CL) {
    info.note = "\"" + path +
                "\" is BT.2020 or HDR video; its frames are converted with the BT.2020 matrix "
                "but its primaries and transfer are not mapped (the effect sees the coded values)";
  }
  // Shown as the display matrix says: frames turned upright, the size as seen.
  if (s_->autorotate) {
    std::size_t matrix_size = 0;
    const auto* matrix = reinterpret_cast<const std::int32_t*>(
        av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &matrix_size));
    double odd = 0;
    s_->turn = TurnOf(matrix_size >= 9 * sizeof(std::int32_t) ? matrix : nullptr, odd);
    if (s_->turn.swap) {
      std::swap(info.width, info.height);
      std::swap(info.sar_num, info.sar_den);
    }
    if (odd != 0) {
      info.note += std::string(info.note.empty() ? "" : "; ") + "\"" + path +
                   "\" is to be shown turned by " + std::to_string(std::lround(odd)) +
                   " degrees, not a quarter turn: its frames are read as coded";
    }
  }
  if (s_->other_videos > 0) {
    info.note += std::string(info.note.empty() ? "" : "; ") + "\"" + path + "\" holds " +
                 std::to_string(s_->other_videos + 1) + " video streams; stream " +
                 std::to_string(s_->stream) + " (" + std::to_string(st->codecpar->width) + "x" +
                 std::to_string(st->codecpar->height) + ") is read, the one ffmpeg takes";
  }
  if (s_->stream_is_cover) {
    info.note += std::string(info.note.empty() ? "" : "; ") + "\"" + path +
                 "\" holds no video but a cover picture, read as a movie of one frame";
  }
  s_->Count();
  info.start_pts = s_->start_pts;
  // The first frame's own format: a decoder may give more than the stream
  // states (libvpx's VP9 adds the alpha WebM carries beside the picture).
  const AVPixelFormat decoded = s_->first_format != AV_PIX_FMT_NONE
                                    ? static_cast<AVPixelFormat>(s_->first_format)
                                    : s_->codec->pix_fmt;
  if (const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(decoded); d != nullptr) {
    info.alpha = (d->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
    info.depth = d->comp[0].depth > 8 ? 16 : 8;
    info.bits = d->comp[0].depth;
  }

  s_->Rewind();
  if (info.frames <= 0) FailMovie(path, "no frame of its video can be decoded");
}

MovieSource::~MovieSource() = default;

const MovieInfo& MovieSource::info() const {
  return s_->info;
}

void MovieSource::State::TurnByPlane() {
  const int w = frame->width, h = frame->height;
  const int tw = turn.swap ? h : w, th = turn.swap ? w : h;
  if (turned->format != frame->format || turned->width != tw || turned->height != th) {
    av_frame_unref(turned.get());
    turned->format = frame->format;
    turned->width = tw;
    turned->height = th;
    if (av_frame_get_buffer(turned.get(), 0) < 0) {
      throw InputOutputError("cannot read \"" + path + "\": out of memory");
    }
  }
  const auto format_of = static_cast<AVPixelFormat>(frame->format);
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format_of);
  int steps[4] = {};
  av_image_fill_max_pixsteps(steps, nullptr, desc);
  for (int p = 0; p < av_pix_fmt_count_planes(format_of); ++p) {
    const bool chroma = p == 1 || p == 2;
    const int pw = chroma ? AV_CEIL_RSHIFT(w, desc->log2_chroma_w) : w;
    const int ph = chroma ? AV_CEIL_RSHIFT(h, desc->log2_chroma_h) : h;
    TurnPixels(frame->data[p], frame->linesize[p], pw, ph, turned->data[p], turned->linesize[p],
               steps[p], turn);
  }
}

void MovieSource::State::Convert(SourceFrame& out, std::string&) {
  const auto format_of = static_cast<AVPixelFormat>(frame->format);
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format_of);
  {
    const int fw = frame->width, fh = frame->height;
    const int dw = turn.swap ? fh : fw, dh = turn.swap ? fw : fh;
    if (dw != info.width || dh != info.height) {
      const std::int64_t pixels = std::int64_t{fw} * fh;
      if (fw <= 0 || fh <= 0 || pixels > max_pixels) {
        throw InputOutputError("cannot read \"" + path + "\": a frame of " + std::to_string(dw) +
                               "x" + std::to_string(dh) + " is over the budget (--max-pixels)");
      }
    }
  }
  // Turned before conversion where ffmpeg's filters would turn it, so the
  // converter sees the same samples; otherwise the converted pixels turn.
  const bool by_plane = turn.Any() && TurnsByPlane(desc, turn);
  if (by_plane) TurnByPlane();
  const AVFrame* src = by_plane ? turned.get() : frame.get();
  const int w = src->width, h = src->height;
  const bool deep = desc != nullptr && desc->comp[0].depth > 8;
  const bool alpha = desc != nullptr && (desc->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
  const AVPixelFormat target = deep ? AV_PIX_FMT_RGBA64 : AV_PIX_FMT_RGBA;
  // The same flags make ffmpeg's own conversion of the frame the reference.
  constexpr int kFlags =
      SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP | SWS_BITEXACT;
  if (!sws || sws_format != format_of || sws_width != w || sws_height != h) {
    sws.reset(sws_getContext(w, h, format_of, w, h, target, kFlags, nullptr, nullptr, nullptr));
    if (!sws) {
      throw InputOutputError("cannot read \"" + path + "\": no conversion from " +
                             (desc ? desc->name : "its pixel format") + " to RGBA");
    }
    sws_format = format_of;
    sws_width = w;
    sws_height = h;
  }
  const bool rgb = desc != nullptr && (desc->flags & AV_PIX_FMT_FLAG_RGB) != 0;
  if (!rgb && desc != nullptr && desc->nb_components >= 3) {
    // The stream's matrix; untagged HD is BT.709, SD BT.601 (by the coded size).
    int space = Stored(frame->colorspace);
    if (space == AVCOL_SPC_UNSPECIFIED || space == AVCOL_SPC_RESERVED) {
      space = (frame->width >= 1280 || frame->height > 576) ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    }
    const int full = Stored(frame->color_range) == AVCOL_RANGE_JPEG || IsFullRangeFormat(format_of);
    sws_setColorspaceDetails(sws.get(), sws_getCoefficients(space), full,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
  }
  const int channel_bytes = deep ? 2 : 1;
  std::size_t row_bytes = static_cast<std::size_t>(w) * 4 * channel_bytes;
  rgba.resize(row_bytes * h);
  std::uint8_t* planes[4] = {rgba.data(), nullptr, nullptr, nullptr};
  int strides[4] = {static_cast<int>(row_bytes), 0, 0, 0};
  sws_scale(sws.get(), src->data, src->linesize, 0, h, planes, strides);
  const std::uint8_t* pixels = rgba.data();
  int dw = w, dh = h;
  if (turn.Any() && !by_plane) {
    dw = turn.swap ? h : w;
    dh = turn.swap ? w : h;
    const std::size_t turned_row = static_cast<std::size_t>(dw) * 4 * channel_bytes;
    upright.resize(turned_row * dh);
    TurnPixels(rgba.data(), static_cast<std::ptrdiff_t>(row_bytes), w, h, upright.data(),
               static_cast<std::ptrdiff_t>(turned_row), 4 * channel_bytes, turn);
    pixels = upright.data();
    row_bytes = turned_row;
  }

  if (world8 && !deep) {
    out.image = Image{};
    out.image.width = dw;
    out.image.height = dh;
    const standin::World* given = out.world ? &*out.world : nullptr;
    if (!given || given->width() != dw || given->height() != dh ||
        given->depth() != standin::Depth::k8) {
      out.world.emplace(dw, dh, standin::Depth::k8);
    }
    StraightToWorld8(pixels, row_bytes, alpha, *out.world);
  } else {
    out.world.reset();
    out.image = StraightToImage(pixels, row_bytes, dw, dh, deep, alpha);
  }
  Image& image = out.image;
  image.depth = deep ? 16 : 8;
  image.movie = true;
  image.alpha = alpha;
  // A quarter turn swaps the pixel's width and height.
  AVRational sar = frame->sample_aspect_ratio;
  if (turn.swap) std::swap(sar.num, sar.den);
  if (sar.num > 0 && sar.den > 0) {
    image.pixel_aspect = static_cast<float>(static_cast<double>(sar.num) / sar.den);
  }
}

void MovieSource::DecodeToWorld8(bool on) {
  s_->world8 = on;
}

std::int64_t MovieSource::TimeOf(std::int64_t index) const {
  if (index < 0 || index >= static_cast<std::int64_t>(s_->times.size())) return -1;
  return s_->times[static_cast<std::size_t>(index)] - s_->start_pts;
}

bool MovieSource::Read(std::int64_t index, SourceFrame& out, std::string& why) {
  State& s = *s_;
  why.clear();
  if (index < 0 || index >= s.info.frames) {
    why = "the clip has frames 0-" + std::to_string(s.info.frames - 1);
    return false;
  }
  // Behind, or far ahead: to the key frame before the frame, then forward.
  constexpr std::int64_t kDecodeAhead = 48;
  if (index < s.next || index > s.next + kDecodeAhead) {
    const bool by_time = !s.times.empty() && index < static_cast<std::int64_t>(s.times.size());
    if (by_time && index > 0) {
      const std::int64_t target = s.times[static_cast<std::size_t>(index)];
      if (av_seek_frame(s.format.get(), s.stream, target, AVSEEK_FLAG_BACKWARD) >= 0) {
        avcodec_flush_buffers(s.codec.get());
        s.Restart();
        // Decode forward until the frame of that time (open GOPs and B-frames
        // give earlier frames first). A demuxer that lands past it, or a frame
        // that is not there, sends the decoding back to the start.
        bool found = false;
        while (s.Decode(why)) {
          const std::int64_t pts = s.PtsOf(s.frame.get());
          if (pts != AV_NOPTS_VALUE && pts + s.start_pts >= target) {
            found = pts + s.start_pts == target;
            break;
          }
          av_frame_unref(s.frame.get());
        }
        if (found) {
          s.next = index + 1;
          out.pts = s.PtsOf(s.frame.get());
          s.Convert(out, why);
          av_frame_unref(s.frame.get());
          return true;
        }
        av_frame_unref(s.frame.get());
        why.clear();
        s.Rewind();
      }
    }
    if (index < s.next) s.Rewind();
  }
  while (s.next <= index) {
    if (!s.Decode(why)) return false;
    ++s.next;
    if (s.next <= index) av_frame_unref(s.frame.get());
  }
  std::int64_t pts = s.PtsOf(s.frame.get());
  if (pts == AV_NOPTS_VALUE) {
    pts = index < static_cast<std::int64_t>(s.times.size())
              ? s.times[static_cast<std::size_t>(index)] - s.start_pts
              : index;
  }
  out.pts = pts;
  s.Convert(out, why);
  av_frame_unref(s.frame.get());
  return true;
}

}  // namespace qb::media
