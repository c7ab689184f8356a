#include "media/movie_source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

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
#include "media/pixel_bridge.h"

namespace qb::media {

namespace {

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

// No more packets: the decoder gives what it holds, then ends.
void MovieSource::State::Drain() {
  draining = true;
  avcodec_send_packet(codec.get(), nullptr);
}

// Decoding from a fresh start or a seek.
void MovieSource::State::Restart() {
  draining = drained = false;
  damage.clear();
  failures = 0;
}

// The decoder's next frame into `frame`; false at the end or on an error.
bool MovieSource::State::Decode(std::string& why) {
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
    int read = 0;
    if (held) {
      held = false;  // the key packet a skip stopped at
    } else {
      read = ReadPacket();
      if (read >= 0 && IsVideoKey()) ++keys_read;
    }
    if (read < 0) {
      // Drain what was sent so far first: those frames are whole.
      if (read != AVERROR_EOF) damage = "the file is damaged (" + AvError(read) + ")";
      Drain();
      continue;
    }
    if (packet->stream_index != stream) {
      Keep();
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

std::int64_t MovieSource::State::PtsOf(const AVFrame* f) const {
  const std::int64_t t = f->pts != AV_NOPTS_VALUE ? f->pts : f->best_effort_timestamp;
  return t == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : t - start_pts;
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
        throw OverPixelBudget("cannot read \"" + path + "\": a frame of " + std::to_string(dw) +
                                  "x" + std::to_string(dh) + " is over the budget",
                              pixels, max_pixels);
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
      // With the sound carried on, the packets between are read rather than
      // sought past, so that none of its packets is missed.
      if (s.carry_audio && index < s.next) s.Rewind();
      if (s.carry_audio
              ? s.SkipToKey(target)
              : av_seek_frame(s.format.get(), s.stream, target, AVSEEK_FLAG_BACKWARD) >= 0) {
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
          s.read_one = true;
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
  s.read_one = true;
  return true;
}

}  // namespace qb::media
