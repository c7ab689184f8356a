#include "media/movie_source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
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

#include "media/av_text.h"
#include "media/movie_source_state.h"

namespace qb::media {

namespace {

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

int MovieSource::State::ReadBytes(void* opaque, std::uint8_t* into, int want) {
  auto* s = static_cast<State*>(opaque);
  const std::int64_t left = static_cast<std::int64_t>(s->size) - s->at;
  if (left <= 0 || want <= 0) return AVERROR_EOF;
  const int got = static_cast<int>(std::min<std::int64_t>(want, left));
  std::memcpy(into, s->bytes + s->at, static_cast<std::size_t>(got));
  s->at += got;
  return got;
}

std::int64_t MovieSource::State::SeekBytes(void* opaque, std::int64_t offset, int whence) {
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

void MovieSource::State::Open() {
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
    const bool sound =
        carry_audio && format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
    if (static_cast<int>(i) != stream && !sound) format->streams[i]->discard = AVDISCARD_ALL;
  }
  audio_read = 0;
  keys_read = 0;
  held = false;
  next = 0;
  Restart();
}

std::int64_t MovieSource::State::RawPts(const AVFrame* f) {
  return f->pts != AV_NOPTS_VALUE ? f->pts : f->best_effort_timestamp;
}

// The next packet of the clip; a read that ends in the demuxer's complaint
// is an error, not the clip's end.
int MovieSource::State::ReadPacket() {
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
void MovieSource::State::CountFrames(const AVPacket* p, std::int64_t& frames, std::int64_t& first) {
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
double MovieSource::State::StatedEnd() const {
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
void MovieSource::State::Count() {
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
        if ((packet->flags & AV_PKT_FLAG_KEY) != 0) keys.push_back(packet->pts);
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
void MovieSource::State::Rewind() {
  codec.reset();
  format.reset();
  io.reset();
  Open();
}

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
    throw OverPixelBudget("cannot read \"" + path + "\": " + std::to_string(info.width) + "x" +
                              std::to_string(info.height) + " is " + std::to_string(pixels) +
                              " pixels, over the budget of " + std::to_string(max_pixels),
                          pixels, max_pixels);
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

bool MovieSource::State::IsVideoKey() const {
  return packet->stream_index == stream &&
         (packet->flags & (AV_PKT_FLAG_KEY | AV_PKT_FLAG_DISCARD)) == AV_PKT_FLAG_KEY;
}

void MovieSource::State::Keep() {
  const auto i = static_cast<unsigned>(packet->stream_index);
  if (carry_audio && i < format->nb_streams &&
      format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && ++audio_read > audio_kept) {
    ++audio_kept;
    const std::int64_t t = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    // A few ticks short of the key, beyond the rounding of the sink's own cut.
    constexpr std::int64_t kMargin = 4;
    const bool before =
        let_go_before != INT64_MIN && t != AV_NOPTS_VALUE &&
        av_rescale_q(t + std::max<std::int64_t>(packet->duration, 0), format->streams[i]->time_base,
                     format->streams[stream]->time_base) +
                kMargin <=
            let_go_before;
    if (!before) audio.Push(packet.get());
  }
  av_packet_unref(packet.get());
}

bool MovieSource::State::SkipToKey(std::int64_t target) {
  std::int64_t key = -1;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] <= target) key = static_cast<std::int64_t>(i);
  }
  if (key < keys_read) return false;
  // The first frame rendered lies at or after the key: sound that ends
  // before it is no sound of the render's (later, the frames between are).
  if (!read_one && keys[static_cast<std::size_t>(key)] > start_pts) {
    let_go_before = keys[static_cast<std::size_t>(key)];
  }
  // Only packets are read on the way: the frames before the key are not decoded.
  bool found = false;
  while (ReadPacket() >= 0) {
    if (packet->stream_index != stream) {
      Keep();
      continue;
    }
    if (IsVideoKey() && keys_read++ == key) {
      held = found = true;
      break;
    }
    av_packet_unref(packet.get());
  }
  let_go_before = INT64_MIN;
  if (found) return true;
  av_packet_unref(packet.get());
  Rewind();
  return false;
}

void MovieSource::CarryAudio() {
  State& s = *s_;
  if (s.carry_audio) return;
  s.carry_audio = true;
  // Opened again with its audio streams read: the sound from the start.
  s.Rewind();
}

std::shared_ptr<const AudioStreams> MovieSource::Audio() const {
  return std::make_shared<const AudioStreams>(s_->format.get());
}

void MovieSource::TakeAudio(AudioPackets& into) {
  into.Append(std::move(s_->audio));
}

bool MovieSource::ReadAudio(AudioPackets& into) {
  State& s = *s_;
  if (!s.carry_audio) return false;
  // Enough at a time that the muxer is fed in few calls, few enough that the
  // sound left in a long clip is never held whole.
  constexpr int kPackets = 256;
  bool more = true;
  if (s.held) {
    s.held = false;
    av_packet_unref(s.packet.get());
  }
  for (int n = 0; n < kPackets && more; ++n) {
    more = s.ReadPacket() >= 0;
    if (!more) break;
    if (s.packet->stream_index == s.stream) {
      if (s.IsVideoKey()) ++s.keys_read;
      av_packet_unref(s.packet.get());
      continue;
    }
    s.Keep();
  }
  // The decoder missed these packets: a frame read after them is read anew.
  s.next = s.info.frames;
  TakeAudio(into);
  return more;
}

const MovieInfo& MovieSource::info() const {
  return s_->info;
}

std::int64_t MovieSource::TimeOf(std::int64_t index) const {
  if (index < 0 || index >= static_cast<std::int64_t>(s_->times.size())) return -1;
  return s_->times[static_cast<std::size_t>(index)] - s_->start_pts;
}

}  // namespace qb::media
