#include "media/movie_sink.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <vector>

#include "media/errors.h"
#include "media/image_io.h"
#include "media/pixel_bridge.h"
#include "media/safe_file.h"

namespace qb::media {

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string ExtensionOf(const std::string& path) {
  return Lower(fs::path(path).extension().string());
}

std::string AvError(int err) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, text, sizeof text);
  return text;
}

// What a container gets when no codec is asked for.
struct Choice {
  std::string encoder;
  AVPixelFormat format = AV_PIX_FMT_NONE;
};

Choice Choose(const std::string& ext, const MovieSinkOptions& o) {
  Choice c;
  if (!o.codec.empty()) {
    c.encoder = o.codec;
  } else if (ext == ".mkv") {
    c.encoder = "ffv1";
  } else if (ext == ".webm") {
    c.encoder = "libvpx-vp9";
  } else if (ext == ".mov" && o.alpha) {
    c.encoder = "prores_ks";
  } else {
    c.encoder = "libx264";
  }
  if (c.encoder == "libx264") {
    c.format = AV_PIX_FMT_YUV420P;
  } else if (c.encoder == "libvpx-vp9") {
    c.format = o.alpha ? AV_PIX_FMT_YUVA420P : AV_PIX_FMT_YUV420P;
  } else if (c.encoder == "prores_ks" || c.encoder == "prores") {
    c.format = o.alpha ? AV_PIX_FMT_YUVA444P10 : AV_PIX_FMT_YUV422P10;
  } else if (c.encoder == "ffv1") {
    c.format = o.depth > 8 ? (o.alpha ? AV_PIX_FMT_GBRAP16 : AV_PIX_FMT_GBRP16)
                           : (o.alpha ? AV_PIX_FMT_BGRA : AV_PIX_FMT_0RGB32);
  } else if (c.encoder == "png") {
    c.format = o.depth > 8 ? (o.alpha ? AV_PIX_FMT_RGBA64BE : AV_PIX_FMT_RGB48BE)
                           : (o.alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24);
  }
  return c;
}

const AVCodec* FindEncoder(const std::string& name) {
  const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
  if (codec == nullptr || codec->type != AVMEDIA_TYPE_VIDEO) return nullptr;
  return codec;
}

bool Lists(const AVCodec* codec, AVPixelFormat f) {
  for (const AVPixelFormat* p = codec->pix_fmts; p != nullptr && *p != AV_PIX_FMT_NONE; ++p) {
    if (*p == f) return true;
  }
  return false;
}

AVPixelFormat FormatFor(const AVCodec* codec, const Choice& choice, const MovieSinkOptions& o) {
  // H.264 asked for by name keeps deep frames in High 10 where the encoder
  // has it; the default stays 8-bit yuv420p, which every player plays.
  if (choice.format == AV_PIX_FMT_YUV420P && choice.encoder == "libx264" && !o.codec.empty() &&
      o.depth > 8 && Lists(codec, AV_PIX_FMT_YUV420P10)) {
    return AV_PIX_FMT_YUV420P10;
  }
  if (choice.format != AV_PIX_FMT_NONE) return choice.format;
  if (codec->pix_fmts == nullptr) return AV_PIX_FMT_NONE;
  const AVPixelFormat from =
      o.depth > 8 ? AV_PIX_FMT_RGBA64 : (o.alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24);
  return avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, from, o.alpha ? 1 : 0, nullptr);
}

bool IsRgbFormat(AVPixelFormat f) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f);
  return d != nullptr && (d->flags & AV_PIX_FMT_FLAG_RGB) != 0;
}

bool HasAlpha(AVPixelFormat f) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f);
  return d != nullptr && (d->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
}

// An I/O context's seek over `end` bytes written so far: moves `position`, or
// answers the size.
std::int64_t SeekWithin(std::int64_t& position, std::int64_t end, std::int64_t offset, int whence) {
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
      return end;
    case SEEK_SET:
      position = offset;
      break;
    case SEEK_CUR:
      position += offset;
      break;
    case SEEK_END:
      position = end + offset;
      break;
    default:
      return AVERROR(EINVAL);
  }
  return position;
}

// A seekable output that keeps nothing: enough for a muxer to write its header.
struct Discard {
  std::int64_t position = 0, end = 0;

  static int Write(void* opaque, std::uint8_t*, int size) {
    auto* d = static_cast<Discard*>(opaque);
    d->position += size;
    d->end = std::max(d->end, d->position);
    return size;
  }
  static std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
    auto* d = static_cast<Discard*>(opaque);
    return SeekWithin(d->position, d->end, offset, whence);
  }
};

// The muxer's own judgement of what it can hold: its header written, over a
// scratch output, with the streams `add` makes. 0 when it takes them, else its
// error; `first_time_base` gets the time base it gave stream 0.
int TryHeader(const AVOutputFormat* muxer, const std::function<bool(AVFormatContext*)>& add,
              AVRational* first_time_base = nullptr) {
  AVFormatContext* f = nullptr;
  if (avformat_alloc_output_context2(&f, muxer, nullptr, nullptr) < 0) return AVERROR(ENOMEM);
  Discard sink;
  constexpr int kBuffer = 4096;
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBuffer));
  AVIOContext* io = buffer == nullptr ? nullptr
                                      : avio_alloc_context(buffer, kBuffer, 1, &sink, nullptr,
                                                           &Discard::Write, &Discard::Seek);
  int err = AVERROR(ENOMEM);
  if (io != nullptr) {
    f->pb = io;
    f->flags |= AVFMT_FLAG_CUSTOM_IO;
    f->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    if (add(f)) err = avformat_write_header(f, nullptr);
    if (err >= 0 && first_time_base != nullptr && f->nb_streams > 0) {
      *first_time_base = f->streams[0]->time_base;
    }
    avformat_free_context(f);
    av_freep(&io->buffer);
    avio_context_free(&io);
  } else {
    av_free(buffer);
    avformat_free_context(f);
  }
  return err < 0 ? err : 0;
}

// The video stream as the container sees it, before any encoder is opened.
bool AddVideo(AVFormatContext* f, AVCodecID id, AVPixelFormat format, const MovieSinkOptions& o) {
  AVStream* st = avformat_new_stream(f, nullptr);
  if (st == nullptr) return false;
  st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  st->codecpar->codec_id = id;
  st->codecpar->format = format;
  st->codecpar->width = o.width;
  st->codecpar->height = o.height;
  st->codecpar->sample_aspect_ratio = AVRational{o.sar_num, o.sar_den};
  st->time_base = AVRational{o.time_base_num, o.time_base_den};
  st->sample_aspect_ratio = st->codecpar->sample_aspect_ratio;
  return true;
}

}  // namespace

bool IsMovieOutputName(const std::string& path) {
  const std::string ext = ExtensionOf(path);
  return ext == ".mp4" || ext == ".m4v" || ext == ".mov" || ext == ".mkv" || ext == ".webm";
}

void SetPixelAspect(MovieSinkOptions& o, float aspect, bool stated) {
  if (!(aspect > 0.0f) || !std::isfinite(aspect)) return;
  if (stated) {
    // A turned picture turns its pixels too.
    if (aspect != 1.0f &&
        static_cast<float>(static_cast<double>(o.sar_den) / o.sar_num) == aspect) {
      std::swap(o.sar_num, o.sar_den);
    }
    return;
  }
  const AVRational r = av_d2q(aspect, 1 << 16);
  if (r.num <= 0 || r.den <= 0) return;
  o.sar_num = r.num;
  o.sar_den = r.den;
}

void MovieSink::Check(const std::string& path, const MovieSinkOptions& o) {
  const std::string ext = ExtensionOf(path);
  const Choice choice = Choose(ext, o);
  const AVCodec* codec = FindEncoder(choice.encoder);
  if (codec == nullptr) {
    throw UsageError("--codec " + choice.encoder + ": no such video encoder here");
  }
  const AVOutputFormat* muxer = av_guess_format(nullptr, path.c_str(), nullptr);
  if (muxer == nullptr) throw UsageError("no movie format for the name \"" + path + "\"");
  const AVPixelFormat format = FormatFor(codec, choice, o);
  if (format == AV_PIX_FMT_NONE) {
    throw UsageError("no pixel format of " + std::string(codec->name) + " takes these frames");
  }
  // The muxer judges: its table of codecs omits some it writes (PNG and Ut
  // Video in Matroska), and without the encoder's own headers some it holds
  // may fail the trial (H.264 in Matroska), so either one's yes is enough.
  AVRational clock{0, 1};
  const bool listed = avformat_query_codec(muxer, codec->id, FF_COMPLIANCE_NORMAL) == 1;
  const bool tried =
      TryHeader(
          muxer, [&](AVFormatContext* f) { return AddVideo(f, codec->id, format, o); }, &clock) ==
      0;
  if (!listed && !tried) {
    throw UsageError("a " + ext + " file cannot hold " + codec->name + " video (--codec)");
  }
  // Frames closer together than the container's clock ticks would share one
  // time (Matroska counts milliseconds).
  if (tried && clock.num > 0 && clock.den > 0 && o.fps_num > 0 && o.fps_den > 0 &&
      o.fps_den * clock.den < o.fps_num * clock.num) {
    throw UsageError("a " + ext + " file times frames in steps of " + std::to_string(clock.num) +
                     "/" + std::to_string(clock.den) + " s, too coarse for " +
                     std::to_string(o.fps_num) +
                     (o.fps_den != 1 ? "/" + std::to_string(o.fps_den) : std::string()) +
                     " frames a second (write .mp4 or .mov, or an image sequence)");
  }
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  if (d != nullptr &&
      ((d->log2_chroma_w > 0 && o.width % 2 != 0) || (d->log2_chroma_h > 0 && o.height % 2 != 0))) {
    throw UsageError(std::string(codec->name) + " in " + d->name + " needs an even width and " +
                     "height, and the frames are " + std::to_string(o.width) + "x" +
                     std::to_string(o.height) + " (write .mkv, or an image sequence)");
  }
  const fs::path target = Resolve(path);
  CheckReplaceable(path, target);
  CheckFolderTakesFiles(path, FolderOf(target));
}

struct MovieSink::State {
  std::string shown;
  MovieSinkOptions options;
  fs::path target;
  std::unique_ptr<SafeFile> file;
  AVIOContext* io = nullptr;
  std::int64_t position = 0, end = 0;
  int write_error = 0;
  AVFormatContext* out = nullptr;
  AVCodecContext* encoder = nullptr;
  AVStream* video = nullptr;
  SwsContext* sws = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  AVPixelFormat src_format = AV_PIX_FMT_RGBA;
  std::vector<std::uint8_t> rgba;
  std::int64_t last_pts = std::numeric_limits<std::int64_t>::min();
  std::int64_t last_step = 0;      // between the last two frames written
  std::int64_t restart_shift = 0;  // added to the input's times since they restarted
  std::int64_t last_dts = std::numeric_limits<std::int64_t>::min();  // in the stream's time base
  std::string description;

  // The audio copied: its own reader of the input, and where each of its
  // streams goes (-1: not copied).
  AVFormatContext* audio_in = nullptr;
  std::vector<int> audio_map;
  AVPacket* audio_packet = nullptr;
  bool audio_done = true;
  bool finished = false;

  ~State() {
    if (audio_in != nullptr) avformat_close_input(&audio_in);
    av_packet_free(&audio_packet);
    av_packet_free(&packet);
    av_frame_free(&frame);
    sws_freeContext(sws);
    avcodec_free_context(&encoder);
    if (out != nullptr) avformat_free_context(out);
    if (io != nullptr) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
  }

  [[noreturn]] void Fail(const std::string& why) const {
    if (write_error != 0) FailWrite(shown, ErrnoText(write_error));
    FailWrite(shown, why);
  }

  static int WritePacket(void* opaque, std::uint8_t* buf, int size) {
    auto* s = static_cast<State*>(opaque);
    if (s->write_error != 0) return AVERROR(s->write_error);
    if (!WriteAllAt(s->file->fd(), buf, static_cast<std::size_t>(size), s->position)) {
      s->write_error = errno != 0 ? errno : EIO;
      return AVERROR(s->write_error);
    }
    s->position += size;
    s->end = std::max(s->end, s->position);
    return size;
  }
  static std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
    auto* s = static_cast<State*>(opaque);
    return SeekWithin(s->position, s->end, offset, whence);
  }

  void OpenAudio() {
    if (options.audio_from.empty()) return;
    if (avformat_open_input(&audio_in, options.audio_from.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(audio_in, nullptr) < 0) {
      throw InputOutputError("cannot read the audio of \"" + options.audio_from + "\"");
    }
    audio_map.assign(audio_in->nb_streams, -1);
    // Beside the video, as the file will hold them: the muxer's header says
    // what it takes (its codec table lists Opus for .mov, which it refuses).
    const auto with_video = [&](AVFormatContext* f, const AVStream* audio) {
      AVStream* v = avformat_new_stream(f, nullptr);
      if (v == nullptr || avcodec_parameters_copy(v->codecpar, video->codecpar) < 0) return false;
      v->time_base = video->time_base;
      v->sample_aspect_ratio = video->sample_aspect_ratio;
      if (audio == nullptr) return true;
      AVStream* a = avformat_new_stream(f, nullptr);
      if (a == nullptr || avcodec_parameters_copy(a->codecpar, audio->codecpar) < 0) return false;
      a->codecpar->codec_tag = 0;
      a->time_base = audio->time_base;
      return true;
    };
    const bool video_alone =
        TryHeader(out->oformat, [&](AVFormatContext* f) { return with_video(f, nullptr); }) == 0;
    for (unsigned i = 0; i < audio_in->nb_streams; ++i) {
      AVStream* in = audio_in->streams[i];
      if (in->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) {
        in->discard = AVDISCARD_ALL;
        continue;
      }
      const bool taken =
          video_alone
              ? TryHeader(out->oformat, [&](AVFormatContext* f) { return with_video(f, in); }) == 0
              : avformat_query_codec(out->oformat, in->codecpar->codec_id, FF_COMPLIANCE_NORMAL) ==
                    1;
      if (!taken) {
        const std::lock_guard lock(StderrLock());
        std::fprintf(stderr,
                     "quenvale: note: \"%s\" cannot hold the input's %s audio; it is left out\n",
                     shown.c_str(), avcodec_get_name(in->codecpar->codec_id));
        in->discard = AVDISCARD_ALL;
        continue;
      }
      AVStream* o = avformat_new_stream(out, nullptr);
      if (o == nullptr || avcodec_parameters_copy(o->codecpar, in->codecpar) < 0) {
        Fail("cannot add an audio stream");
      }
      o->codecpar->codec_tag = 0;
      o->time_base = in->time_base;
      av_dict_copy(&o->metadata, in->metadata, 0);
      o->disposition = in->disposition;
      audio_map[i] = o->index;
    }
    audio_packet = av_packet_alloc();
    audio_done = std::none_of(audio_map.begin(), audio_map.end(), [](int m) { return m >= 0; });
  }

  // Copies audio packets up to `until` (in the video's time base; -1: all).
  void CopyAudio(std::int64_t until) {
    const AVRational video_tb{options.time_base_num, options.time_base_den};
    while (!audio_done) {
      const int got = av_read_frame(audio_in, audio_packet);
      if (got < 0) {
        audio_done = true;
        break;
      }
      const int to = audio_map[static_cast<std::size_t>(audio_packet->stream_index)];
      if (to < 0) {
        av_packet_unref(audio_packet);
        continue;
      }
      const AVRational in_tb = audio_in->streams[audio_packet->stream_index]->time_base;
      const std::int64_t shift =
          av_rescale_q(options.audio_start_pts + options.audio_from_pts, video_tb, in_tb);
      const std::int64_t t =
          audio_packet->pts != AV_NOPTS_VALUE ? audio_packet->pts : audio_packet->dts;
      const std::int64_t rel = t == AV_NOPTS_VALUE ? 0 : t - shift;
      const std::int64_t rel_video = av_rescale_q(rel, in_tb, video_tb);
      // Sound wholly before the first frame is cut off when the render starts
      // within the clip; from its start it is kept at its negative time, as a
      // stream copy keeps it (an AAC encoder's priming, which its decoder
      // needs for the first sound).
      if (options.audio_from_pts > 0 &&
          rel_video + av_rescale_q(audio_packet->duration, in_tb, video_tb) <= 0) {
        av_packet_unref(audio_packet);
        continue;
      }
      if (options.audio_until_pts >= 0 &&
          rel_video >= options.audio_until_pts - options.audio_from_pts) {
        av_packet_unref(audio_packet);
        continue;  // past the rendered frames
      }
      if (audio_packet->pts != AV_NOPTS_VALUE) audio_packet->pts -= shift;
      if (audio_packet->dts != AV_NOPTS_VALUE) audio_packet->dts -= shift;
      audio_packet->stream_index = to;
      av_packet_rescale_ts(audio_packet, in_tb, out->streams[to]->time_base);
      audio_packet->pos = -1;
      const bool past = until >= 0 && rel_video > until;
      if (av_interleaved_write_frame(out, audio_packet) < 0) Fail("the audio could not be written");
      if (past) break;
    }
  }

  void Drain(bool flush) {
    if (flush) avcodec_send_frame(encoder, nullptr);
    while (true) {
      const int got = avcodec_receive_packet(encoder, packet);
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
      if (got < 0) Fail("the encoder failed (" + AvError(got) + ")");
      av_packet_rescale_ts(packet, encoder->time_base, video->time_base);
      packet->stream_index = video->index;
      // Frames that land on one tick of the container's clock would be shown
      // at one time; the rate was checked, so this is a frame time finer
      // than the clock (a variable-rate input).
      if (packet->dts != AV_NOPTS_VALUE) {
        if (packet->dts <= last_dts) {
          Fail("two frames fall on one time of its clock (steps of " +
               std::to_string(video->time_base.num) + "/" + std::to_string(video->time_base.den) +
               " s); write .mp4 or .mov");
        }
        last_dts = packet->dts;
      }
      CopyAudio(av_rescale_q(packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts,
                             video->time_base,
                             AVRational{options.time_base_num, options.time_base_den}));
      if (const int err = av_interleaved_write_frame(out, packet); err < 0) {
        Fail("the movie could not be written (" + AvError(err) + ")");
      }
    }
  }
};

MovieSink::MovieSink(const std::string& path, const MovieSinkOptions& o)
    : s_(std::make_unique<State>()) {
  // Encoders' own log is for their developers; failures reach the user as one line.
  av_log_set_level(AV_LOG_QUIET);
  Check(path, o);
  State& s = *s_;
  s.shown = path;
  s.options = o;
  s.target = Resolve(path);
  const std::string ext = ExtensionOf(path);
  const Choice choice = Choose(ext, o);
  const AVCodec* codec = FindEncoder(choice.encoder);
  const AVPixelFormat format = FormatFor(codec, choice, o);

  s.file = std::make_unique<SafeFile>(path, s.target);
  if (avformat_alloc_output_context2(&s.out, nullptr, nullptr, s.target.c_str()) < 0) {
    s.Fail("no movie format for the name");
  }
  constexpr int kBuffer = 1 << 16;
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBuffer));
  s.io = avio_alloc_context(buffer, kBuffer, 1, &s, nullptr, &State::WritePacket, &State::Seek);
  if (s.io == nullptr) throw std::bad_alloc();
  s.out->pb = s.io;
  // Audio is copied as it is, also where the container still calls it new
  // (FLAC or Opus in MP4).
  s.out->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
  s.out->flags |= AVFMT_FLAG_CUSTOM_IO;

  s.encoder = avcodec_alloc_context3(codec);
  s.encoder->width = o.width;
  s.encoder->height = o.height;
  s.encoder->pix_fmt = format;
  s.encoder->time_base = AVRational{o.time_base_num, o.time_base_den};
  if (o.fps_num > 0 && o.fps_den > 0) {
    s.encoder->framerate = AVRational{static_cast<int>(o.fps_num), static_cast<int>(o.fps_den)};
  }
  s.encoder->sample_aspect_ratio = AVRational{o.sar_num, o.sar_den};
  const bool rgb = IsRgbFormat(format);
  if (rgb) {
    s.encoder->colorspace = AVCOL_SPC_RGB;
    s.encoder->color_range = AVCOL_RANGE_JPEG;
  } else {
    s.encoder->colorspace = AVCOL_SPC_BT709;
    s.encoder->color_range = AVCOL_RANGE_MPEG;
  }
  s.encoder->color_primaries = AVCOL_PRI_BT709;
  s.encoder->color_trc = AVCOL_TRC_BT709;
  AVDictionary* opts = nullptr;
  const std::string name = codec->name;
  // x265 prints its banner and statistics on stderr itself, past the
  // libraries' quiet log.
  if (name == "libx265") av_dict_set(&opts, "x265-params", "log-level=none", 0);
  if (name == "libx264") {
    av_dict_set(&opts, "crf", std::to_string(o.quality >= 0 ? o.quality : 18).c_str(), 0);
    av_dict_set(&opts, "preset", "medium", 0);
  } else if (name == "libvpx-vp9") {
    av_dict_set(&opts, "crf", std::to_string(o.quality >= 0 ? o.quality : 31).c_str(), 0);
    av_dict_set(&opts, "b", "0", 0);
    av_dict_set(&opts, "row-mt", "1", 0);
    av_dict_set(&opts, "deadline", "good", 0);
    av_dict_set(&opts, "cpu-used", "4", 0);
  } else if (name == "prores_ks") {
    av_dict_set(&opts, "profile", o.alpha ? "4444" : "hq", 0);
    if (o.quality >= 0) av_dict_set(&opts, "qscale", std::to_string(o.quality).c_str(), 0);
  } else if (name == "ffv1") {
    av_dict_set(&opts, "level", "3", 0);
    av_dict_set(&opts, "slicecrc", "1", 0);
  } else if (o.quality >= 0) {
    s.encoder->flags |= AV_CODEC_FLAG_QSCALE;
    s.encoder->global_quality = FF_QP2LAMBDA * o.quality;
  }
  if ((s.out->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
    s.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  const int opened = avcodec_open2(s.encoder, codec, &opts);
  av_dict_free(&opts);
  if (opened < 0) s.Fail("cannot open the " + name + " encoder (" + AvError(opened) + ")");
  s.video = avformat_new_stream(s.out, nullptr);
  if (s.video == nullptr || avcodec_parameters_from_context(s.video->codecpar, s.encoder) < 0) {
    s.Fail("cannot add the video stream");
  }
  s.video->time_base = s.encoder->time_base;
  s.video->avg_frame_rate = s.encoder->framerate;
  s.video->sample_aspect_ratio = s.encoder->sample_aspect_ratio;
  s.OpenAudio();
  if (const int err = avformat_write_header(s.out, nullptr); err < 0) {
    s.Fail("cannot start the movie (" + AvError(err) + ")");
  }

  s.src_format = o.depth > 8 ? AV_PIX_FMT_RGBA64 : AV_PIX_FMT_RGBA;
  constexpr int kFlags =
      SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP | SWS_BITEXACT;
  s.sws = sws_getContext(o.width, o.height, s.src_format, o.width, o.height, format, kFlags,
                         nullptr, nullptr, nullptr);
  if (s.sws == nullptr) s.Fail("no conversion to the encoder's pixels");
  if (!rgb) {
    sws_setColorspaceDetails(s.sws, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                             sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
  }
  s.frame = av_frame_alloc();
  s.frame->format = format;
  s.frame->width = o.width;
  s.frame->height = o.height;
  if (av_frame_get_buffer(s.frame, 0) < 0) throw std::bad_alloc();
  s.packet = av_packet_alloc();
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  s.description = name + " " + (d != nullptr ? d->name : "");
}

MovieSink::~MovieSink() = default;

std::string MovieSink::Describe() const {
  return s_->description;
}

bool MovieSink::KeepsAlpha() const {
  return HasAlpha(s_->encoder->pix_fmt);
}

bool MovieSink::Restarts(std::int64_t pts) const {
  return pts + s_->restart_shift <= s_->last_pts;
}

int MovieSink::BitsStored() const {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(s_->encoder->pix_fmt);
  return d != nullptr ? d->comp[0].depth : 8;
}

void MovieSink::Write(const standin::World& world, std::int64_t pts) {
  State& s = *s_;
  const MovieSinkOptions& o = s.options;
  if (Restarts(pts)) s.restart_shift = s.last_pts + std::max<std::int64_t>(s.last_step, 1) - pts;
  pts += s.restart_shift;
  if (s.last_pts != std::numeric_limits<std::int64_t>::min()) s.last_step = pts - s.last_pts;
  s.last_pts = pts;
  const bool deep = o.depth > 8;
  const std::size_t n = static_cast<std::size_t>(o.width) * o.height;
  s.rgba.resize(n * 4 * (deep ? 2 : 1));
  // Encoders take straight alpha; an opaque frame passes unchanged.
  ToStraight(world, deep, o.alpha, s.rgba.data());
  if (av_frame_make_writable(s.frame) < 0) throw std::bad_alloc();
  const std::uint8_t* src[4] = {s.rgba.data(), nullptr, nullptr, nullptr};
  const int stride[4] = {o.width * 4 * (deep ? 2 : 1), 0, 0, 0};
  sws_scale(s.sws, src, stride, 0, o.height, s.frame->data, s.frame->linesize);
  s.frame->pts = pts - o.audio_from_pts;
  if (const int err = avcodec_send_frame(s.encoder, s.frame); err < 0) {
    s.Fail("the encoder refused a frame (" + AvError(err) + ")");
  }
  s.Drain(false);
}

void MovieSink::Finish() {
  State& s = *s_;
  s.Drain(true);
  s.CopyAudio(-1);
  if (const int err = av_write_trailer(s.out); err < 0) {
    s.Fail("the movie could not be completed (" + AvError(err) + ")");
  }
  avio_flush(s.io);
  if (s.write_error != 0 || s.io->error < 0) s.Fail("the movie could not be written");
  s.file->Commit();
  s.finished = true;
}

}  // namespace qb::media
