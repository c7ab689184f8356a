#include "media/movie_audio.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "media/image_io.h"
#include "media/movie_encoders.h"

namespace qb::media {

AudioPackets::~AudioPackets() {
  for (AVPacket* p : packets_) av_packet_free(&p);
}

AudioPackets::AudioPackets(AudioPackets&& other) noexcept : packets_(std::move(other.packets_)) {
  other.packets_.clear();
}

AudioPackets& AudioPackets::operator=(AudioPackets&& other) noexcept {
  if (this != &other) {
    for (AVPacket* p : packets_) av_packet_free(&p);
    packets_ = std::move(other.packets_);
    other.packets_.clear();
  }
  return *this;
}

void AudioPackets::Append(AudioPackets&& later) {
  if (packets_.empty()) {
    packets_.swap(later.packets_);
    return;
  }
  packets_.insert(packets_.end(), later.packets_.begin(), later.packets_.end());
  later.packets_.clear();
}

void AudioPackets::Push(AVPacket* packet) {
  AVPacket* kept = av_packet_alloc();
  if (kept == nullptr) throw std::bad_alloc();
  av_packet_move_ref(kept, packet);
  packets_.push_back(kept);
}

AVPacket* AudioPackets::Pop() {
  if (packets_.empty()) return nullptr;
  AVPacket* p = packets_.front();
  packets_.pop_front();
  return p;
}

AudioStreams::AudioStreams(const AVFormatContext* input) {
  streams_.resize(input->nb_streams);
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVStream* in = input->streams[i];
    if (in->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    Stream& s = streams_[i];
    s.codec = avcodec_parameters_alloc();
    if (s.codec == nullptr || avcodec_parameters_copy(s.codec, in->codecpar) < 0) {
      throw std::bad_alloc();
    }
    s.time_base_num = in->time_base.num;
    s.time_base_den = in->time_base.den;
    av_dict_copy(&s.metadata, in->metadata, 0);
    s.disposition = in->disposition;
  }
}

AudioStreams::~AudioStreams() {
  for (Stream& s : streams_) {
    avcodec_parameters_free(&s.codec);
    av_dict_free(&s.metadata);
  }
}

bool AudioStreams::any() const {
  return std::any_of(streams_.begin(), streams_.end(),
                     [](const Stream& s) { return s.codec != nullptr; });
}

bool AudioCopy::Add(std::shared_ptr<const AudioStreams> from, AVFormatContext* out,
                    const AVStream* video, const std::string& shown) {
  from_ = std::move(from);
  out_ = out;
  const auto& streams = from_->streams();
  map_.assign(streams.size(), -1);
  // Beside the video, as the file will hold them: the muxer's header says
  // what it takes (its codec table lists Opus for .mov, which it refuses).
  const auto with_video = [&](AVFormatContext* f, const AudioStreams::Stream* audio) {
    AVStream* v = avformat_new_stream(f, nullptr);
    if (v == nullptr || avcodec_parameters_copy(v->codecpar, video->codecpar) < 0) return false;
    v->time_base = video->time_base;
    v->sample_aspect_ratio = video->sample_aspect_ratio;
    if (audio == nullptr) return true;
    AVStream* a = avformat_new_stream(f, nullptr);
    if (a == nullptr || avcodec_parameters_copy(a->codecpar, audio->codec) < 0) return false;
    a->codecpar->codec_tag = 0;
    a->time_base = AVRational{audio->time_base_num, audio->time_base_den};
    return true;
  };
  const bool video_alone =
      TryHeader(out->oformat, [&](AVFormatContext* f) { return with_video(f, nullptr); }) == 0;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const AudioStreams::Stream& in = streams[i];
    if (in.codec == nullptr) continue;
    const bool taken =
        video_alone
            ? TryHeader(out->oformat, [&](AVFormatContext* f) { return with_video(f, &in); }) == 0
            : avformat_query_codec(out->oformat, in.codec->codec_id, FF_COMPLIANCE_NORMAL) == 1;
    if (!taken) {
      const std::lock_guard lock(StderrLock());
      std::fprintf(stderr,
                   "quenvale: note: \"%s\" cannot hold the input's %s audio; it is left out\n",
                   shown.c_str(), avcodec_get_name(in.codec->codec_id));
      continue;
    }
    AVStream* o = avformat_new_stream(out, nullptr);
    if (o == nullptr || avcodec_parameters_copy(o->codecpar, in.codec) < 0) return false;
    o->codecpar->codec_tag = 0;
    o->time_base = AVRational{in.time_base_num, in.time_base_den};
    av_dict_copy(&o->metadata, in.metadata, 0);
    o->disposition = in.disposition;
    map_[i] = o->index;
  }
  done_ = std::none_of(map_.begin(), map_.end(), [](int m) { return m >= 0; });
  return true;
}

void AudioCopy::Take(AudioPackets&& packets) {
  if (done_) {
    packets = AudioPackets();
    return;
  }
  queued_.Append(std::move(packets));
}

bool AudioCopy::Write(const AudioWindow& window, std::int64_t until) {
  const AVRational video_tb{window.time_base_num, window.time_base_den};
  while (!done_) {
    AVPacket* packet = queued_.Pop();
    if (packet == nullptr) {
      // The rest is still to be read with the frames to come.
      done_ = closed_;
      break;
    }
    const std::unique_ptr<AVPacket, void (*)(AVPacket*)> owned(
        packet, [](AVPacket* p) { av_packet_free(&p); });
    const auto index = static_cast<std::size_t>(packet->stream_index);
    const int to = index < map_.size() ? map_[index] : -1;
    if (to < 0) continue;
    const AudioStreams::Stream& in = from_->streams()[index];
    const AVRational in_tb{in.time_base_num, in.time_base_den};
    const std::int64_t shift = av_rescale_q(window.start_pts + window.from_pts, video_tb, in_tb);
    const std::int64_t t = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    const std::int64_t rel = t == AV_NOPTS_VALUE ? 0 : t - shift;
    const std::int64_t rel_video = av_rescale_q(rel, in_tb, video_tb);
    // Sound wholly before the first frame is cut off when the render starts
    // within the clip; from its start it is kept at its negative time, as a
    // stream copy keeps it (an AAC encoder's priming, which its decoder
    // needs for the first sound).
    if (window.from_pts > 0 && rel_video + av_rescale_q(packet->duration, in_tb, video_tb) <= 0) {
      continue;
    }
    if (window.until_pts >= 0 && rel_video >= window.until_pts - window.from_pts) {
      continue;  // past the rendered frames
    }
    if (packet->pts != AV_NOPTS_VALUE) packet->pts -= shift;
    if (packet->dts != AV_NOPTS_VALUE) packet->dts -= shift;
    packet->stream_index = to;
    av_packet_rescale_ts(packet, in_tb, out_->streams[to]->time_base);
    packet->pos = -1;
    const bool past = until >= 0 && rel_video > until;
    if (av_interleaved_write_frame(out_, packet) < 0) return false;
    if (past) break;
  }
  return true;
}

}  // namespace qb::media
