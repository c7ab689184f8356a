#include "media/movie_encoders.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <filesystem>

#include "media/errors.h"
#include "media/safe_file.h"

namespace qb::media {

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string ExtensionOf(const std::string& path) {
  return Lower(fs::path(path).extension().string());
}

EncoderChoice ChooseEncoder(const std::string& ext, const MovieSinkOptions& o) {
  EncoderChoice c;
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

namespace {

bool Lists(const AVCodec* codec, AVPixelFormat f) {
  for (const AVPixelFormat* p = codec->pix_fmts; p != nullptr && *p != AV_PIX_FMT_NONE; ++p) {
    if (*p == f) return true;
  }
  return false;
}

}  // namespace

AVPixelFormat FormatFor(const AVCodec* codec, const EncoderChoice& choice,
                        const MovieSinkOptions& o) {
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

namespace {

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

}  // namespace

int TryHeader(const AVOutputFormat* muxer, const std::function<bool(AVFormatContext*)>& add,
              AVRational* first_time_base) {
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

namespace {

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
  const EncoderChoice choice = ChooseEncoder(ext, o);
  const AVCodec* codec = FindEncoder(choice.encoder);
  if (codec == nullptr) {
    throw UnknownEncoder(choice.encoder);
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
    throw SettingRefused("a " + ext + " file cannot hold " + codec->name + " video",
                         Setting::kCodec);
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

}  // namespace qb::media
