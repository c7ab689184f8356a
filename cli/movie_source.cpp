#include "cli/movie_source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <numeric>

#include "cli/pixel_bridge.h"

namespace qb::cli {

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

// The libraries' own log is for their developers; failures reach the user as
// one line from here.
void QuietLibraries() {
  static const bool once = [] {
    av_log_set_level(AV_LOG_QUIET);
    return true;
  }();
  (void)once;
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

struct MovieSource::State {
  std::string path;
  std::int64_t max_pixels = 0;
  MovieInfo info;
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
  std::int64_t next = 0;  // index of the frame the decoder gives next
  bool draining = false, drained = false;
  bool world8 = false;             // 8-bit frames straight into a host world
  std::vector<std::uint8_t> rgba;  // the converter's output, kept between frames

  void Open() {
    AVFormatContext* raw = nullptr;
    if (const int err = avformat_open_input(&raw, path.c_str(), nullptr, nullptr); err < 0) {
      FailMovie(path, "not a movie that can be read (" + AvError(err) + ")");
    }
    format.reset(raw);
    if (const int err = avformat_find_stream_info(format.get(), nullptr); err < 0) {
      FailMovie(path, "cannot find its streams (" + AvError(err) + ")");
    }
    const AVCodec* decoder = nullptr;
    stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream < 0 || decoder == nullptr) FailMovie(path, "it holds no video that can be decoded");
    const AVStream* st = format->streams[stream];
    // The pixels' shape as players take it: the container's, else the codec's.
    const AVRational sar =
        av_guess_sample_aspect_ratio(format.get(), format->streams[stream], nullptr);
    if (sar.num > 0 && sar.den > 0) {
      info.sar_num = sar.num;
      info.sar_den = sar.den;
    }
    codec.reset(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), st->codecpar) < 0) {
      FailMovie(path, "cannot set up its decoder");
    }
    codec->pkt_timebase = st->time_base;
    // Damaged frames are shown to us, to be refused, not silently dropped.
    codec->flags |= AV_CODEC_FLAG_OUTPUT_CORRUPT;
    // Decoding threads beside the render's; frames still come in order.
    codec->thread_count = 0;
    if (const int err = avcodec_open2(codec.get(), decoder, nullptr); err < 0) {
      FailMovie(path, "cannot open its decoder (" + AvError(err) + ")");
    }
    for (unsigned i = 0; i < format->nb_streams; ++i) {
      if (static_cast<int>(i) != stream) format->streams[i]->discard = AVDISCARD_ALL;
    }
    next = 0;
    draining = drained = false;
  }

  // The frame count and presentation times, from one pass over the packets.
  void Count() {
    bool known = true;
    bool damaged = false;
    std::int64_t packets = 0;
    int err = 0;
    while ((err = av_read_frame(format.get(), packet.get())) >= 0) {
      if (packet->stream_index == stream && (packet->flags & AV_PKT_FLAG_DISCARD) == 0) {
        ++packets;
        if ((packet->flags & AV_PKT_FLAG_CORRUPT) != 0) damaged = true;
        if (packet->pts == AV_NOPTS_VALUE) known = false;
        if (known) times.push_back(packet->pts);
      }
      av_packet_unref(packet.get());
    }
    info.frames = packets;
    // A container that states more frames than it holds keeps its claim: the
    // render then ends with the first frame that is missing.
    const AVStream* st = format->streams[stream];
    if (err != AVERROR_EOF && st->nb_frames > packets) info.frames = st->nb_frames;
    info.damaged = damaged || err != AVERROR_EOF;
    if (!known) times.clear();
    std::sort(times.begin(), times.end());
    start_pts = !times.empty()                     ? times.front()
                : st->start_time != AV_NOPTS_VALUE ? st->start_time
                                                   : 0;
  }

  // Back to the start: reopened, as some demuxers cannot seek.
  void Rewind() {
    codec.reset();
    format.reset();
    Open();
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
        why = "the clip ends there";
        return false;
      }
      if (got != AVERROR(EAGAIN)) {
        why = "the decoder failed (" + AvError(got) + ")";
        return false;
      }
      if (draining) {
        why = "the clip ends there";
        return false;
      }
      const int read = av_read_frame(format.get(), packet.get());
      if (read < 0) {
        if (read != AVERROR_EOF) {
          why = "the file is damaged (" + AvError(read) + ")";
          // Drain what was sent so far first: those frames are whole.
        }
        draining = true;
        avcodec_send_packet(codec.get(), nullptr);
        const int again = avcodec_receive_frame(codec.get(), frame.get());
        if (again >= 0) return true;
        if (why.empty()) why = "the clip ends there";
        return false;
      }
      if (packet->stream_index != stream) {
        av_packet_unref(packet.get());
        continue;
      }
      const int sent = avcodec_send_packet(codec.get(), packet.get());
      av_packet_unref(packet.get());
      if (sent < 0 && sent != AVERROR(EAGAIN)) {
        why = "the decoder refused its data (" + AvError(sent) + ")";
        return false;
      }
    }
  }

  std::int64_t PtsOf(const AVFrame* f) const {
    const std::int64_t t = f->pts != AV_NOPTS_VALUE ? f->pts : f->best_effort_timestamp;
    return t == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : t - start_pts;
  }

  void Convert(MovieFrame& out, std::string& note);
};

MovieSource::MovieSource(const std::string& path, std::int64_t max_pixels)
    : s_(std::make_unique<State>()) {
  QuietLibraries();
  CheckInputFile(path);
  s_->path = path;
  s_->max_pixels = max_pixels;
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
  if (const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(s_->codec->pix_fmt); d != nullptr) {
    info.alpha = (d->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
    info.depth = d->comp[0].depth > 8 ? 16 : 8;
  }
  for (unsigned i = 0; i < s_->format->nb_streams; ++i) {
    if (s_->format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) info.audio = true;
  }
  const AVCodecParameters* par = st->codecpar;
  if (par->color_trc == AVCOL_TRC_SMPTE2084 || par->color_trc == AVCOL_TRC_ARIB_STD_B67 ||
      par->color_primaries == AVCOL_PRI_BT2020 || par->color_space == AVCOL_SPC_BT2020_NCL ||
      par->color_space == AVCOL_SPC_BT2020_CL) {
    info.note = "\"" + path +
                "\" is BT.2020 or HDR video; its frames are converted with the BT.2020 matrix "
                "but its primaries and transfer are not mapped (the effect sees the coded values)";
  }
  s_->Count();
  info.start_pts = s_->start_pts;
  s_->Rewind();
  if (info.frames <= 0) FailMovie(path, "its video holds no frames");
}

MovieSource::~MovieSource() = default;

const MovieInfo& MovieSource::info() const {
  return s_->info;
}

void MovieSource::State::Convert(MovieFrame& out, std::string&) {
  const auto format_of = static_cast<AVPixelFormat>(frame->format);
  const int w = frame->width, h = frame->height;
  if (w != info.width || h != info.height) {
    const std::int64_t pixels = std::int64_t{w} * h;
    if (w <= 0 || h <= 0 || pixels > max_pixels) {
      throw InputOutputError("cannot read \"" + path + "\": a frame of " + std::to_string(w) + "x" +
                             std::to_string(h) + " is over the budget (--max-pixels)");
    }
  }
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format_of);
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
    // The stream's matrix; untagged HD is BT.709, SD BT.601.
    int space = frame->colorspace;
    if (space == AVCOL_SPC_UNSPECIFIED || space == AVCOL_SPC_RESERVED) {
      space = (w >= 1280 || h > 576) ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    }
    const int full = frame->color_range == AVCOL_RANGE_JPEG || IsFullRangeFormat(format_of);
    sws_setColorspaceDetails(sws.get(), sws_getCoefficients(space), full,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
  }
  const int channel_bytes = deep ? 2 : 1;
  const std::size_t row_bytes = static_cast<std::size_t>(w) * 4 * channel_bytes;
  rgba.resize(row_bytes * h);
  std::uint8_t* planes[4] = {rgba.data(), nullptr, nullptr, nullptr};
  int strides[4] = {static_cast<int>(row_bytes), 0, 0, 0};
  sws_scale(sws.get(), frame->data, frame->linesize, 0, h, planes, strides);

  out.world.reset();
  if (world8 && !deep) {
    out.image = Image{};
    out.image.width = w;
    out.image.height = h;
    out.world.emplace(w, h, standin::Depth::k8);
    StraightToWorld8(rgba.data(), row_bytes, alpha, *out.world);
  } else {
    out.image = StraightToImage(rgba.data(), row_bytes, w, h, deep, alpha);
  }
  Image& image = out.image;
  image.depth = deep ? 16 : 8;
  image.movie = true;
  image.alpha = alpha;
  if (frame->sample_aspect_ratio.num > 0 && frame->sample_aspect_ratio.den > 0) {
    image.pixel_aspect = static_cast<float>(static_cast<double>(frame->sample_aspect_ratio.num) /
                                            frame->sample_aspect_ratio.den);
  }
}

void MovieSource::DecodeToWorld8(bool on) {
  s_->world8 = on;
}

std::int64_t MovieSource::TimeOf(std::int64_t index) const {
  if (index < 0 || index >= static_cast<std::int64_t>(s_->times.size())) return -1;
  return s_->times[static_cast<std::size_t>(index)] - s_->start_pts;
}

bool MovieSource::Read(std::int64_t index, MovieFrame& out, std::string& why) {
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
        s.draining = s.drained = false;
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

}  // namespace qb::cli
