// Movies through the command-line renderer's own movie source, read from the
// bytes in memory through FFmpeg's demuxers and decoders. The contract: a
// clean InputOutputError, or a clip within the pixel budget whose first
// frames, and its last by seeking, each come whole or say why not.
#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_host.h"
#include "media/errors.h"
#include "media/movie_source.h"

namespace {

constexpr std::int64_t kMaxPixels = 4096;  // small: decoding stays quick

void CheckFrame(const qb::media::SourceFrame& f) {
  using qb::fuzz::Fail;
  const std::int64_t pixels = std::int64_t{f.image.width} * f.image.height;
  if (f.image.width <= 0 || f.image.height <= 0 || pixels > kMaxPixels) {
    Fail("a frame outside the pixel budget");
  }
  if (f.world) {
    if (f.world->width() != f.image.width || f.world->height() != f.image.height) {
      Fail("a frame's world and size disagree");
    }
  } else if (f.image.rgba.size() != static_cast<std::size_t>(pixels) * 4) {
    Fail("a frame's pixels and size disagree");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using qb::fuzz::Fail;
  if (size == 0) return 0;
  try {
    // The first byte: the decoding route and the orientation; the rest is the file.
    qb::media::MovieSource movie(data + 1, size - 1, "fuzz-input",
                                 {.max_pixels = kMaxPixels, .autorotate = (data[0] & 1) == 0});
    movie.DecodeToWorld8((data[0] & 2) != 0);
    const qb::media::MovieInfo& info = movie.info();
    const std::int64_t pixels = std::int64_t{info.width} * info.height;
    if (info.width <= 0 || info.height <= 0 || pixels > kMaxPixels) {
      Fail("a clip outside the pixel budget");
    }
    if (info.frames <= 0) Fail("a clip of no frames");
    qb::media::SourceFrame frame;
    std::string why;
    const std::int64_t first = std::min<std::int64_t>(info.frames, 3);
    for (std::int64_t i = 0; i < first; ++i) {
      if (!movie.Read(i, frame, why)) {
        if (why.empty()) Fail("a frame not read, with no reason");
        return 0;
      }
      CheckFrame(frame);
    }
    if (info.frames > first) {
      if (movie.Read(info.frames - 1, frame, why)) {
        CheckFrame(frame);
      } else if (why.empty()) {
        Fail("a frame not read, with no reason");
      }
    }
  } catch (const qb::media::InputOutputError&) {
  }
  return 0;
}
