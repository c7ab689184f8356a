#include "media/movie_sink.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <vector>

#include "media/av_text.h"
#include "media/errors.h"
#include "media/image_io.h"
#include "media/movie_audio.h"
#include "media/movie_encoders.h"
#include "media/pixel_bridge.h"
#include "media/safe_file.h"

namespace qb::media {

namespace fs = std::filesystem;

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

  // The input's sound, written beside the frames.
  AudioCopy audio;
  AudioWindow window;
  bool finished = false;

  ~State() {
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

  void WriteAudio(std::int64_t until) {
    if (!audio.Write(window, until)) Fail("the audio could not be written");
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
      WriteAudio(av_rescale_q(packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts,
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
  const EncoderChoice choice = ChooseEncoder(ext, o);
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
  if (o.audio && o.audio->any()) {
    s.window = AudioWindow{o.audio_start_pts, o.audio_from_pts, o.audio_until_pts, o.time_base_num,
                           o.time_base_den};
    if (!s.audio.Add(o.audio, s.out, s.video, s.shown)) s.Fail("cannot add an audio stream");
  }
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

void MovieSink::Carry(AudioPackets&& packets) {
  s_->audio.Take(std::move(packets));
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

void MovieSink::Finish(const std::function<bool(AudioPackets&)>& rest) {
  State& s = *s_;
  s.Drain(true);
  // The rest of the sound after the video's last packet, as read: a batch
  // at a time, so that a long clip's tail is never held whole.
  for (bool more = static_cast<bool>(rest); more;) {
    AudioPackets batch;
    more = rest(batch);
    s.audio.Take(std::move(batch));
    s.WriteAudio(-1);
  }
  s.audio.Close();
  s.WriteAudio(-1);
  if (const int err = av_write_trailer(s.out); err < 0) {
    s.Fail("the movie could not be completed (" + AvError(err) + ")");
  }
  avio_flush(s.io);
  if (s.write_error != 0 || s.io->error < 0) s.Fail("the movie could not be written");
  s.file->Commit();
  s.finished = true;
}

}  // namespace qb::media
