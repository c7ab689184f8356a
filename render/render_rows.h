// The row loop: every output pixel through the melt kernel, rows shared out
// among the frame's threads in chunks of 8 and single rows at the tail. One
// body for the three depths.
#pragma once

#include <cstdint>

#include "core/pixel.h"
#include "core/render_settings.h"
#include "render/frame_chunks.h"
#include "render/lane_rows.h"
#include "render/melt_kernel.h"
#include "render/pixel_convert.h"
#include "render/simd_target.h"

namespace qb {

constexpr std::int32_t kRowChunk = 8;

// Chunks of kRowChunk rows in a frame of `height` rows (> 0).
constexpr std::int32_t RowChunkCount(std::int32_t height) {
  return (height - 1) / kRowChunk + 1;
}

// The units of the melt's row loop: chunks of kRowChunk rows, then the last
// kRowChunk rows per thread one at a time. A row's cost follows the mask, and
// eight rows that all march can take as long as the whole rest of a frame on
// 15 threads: when they come last, every other thread waits for them. Single
// rows at the tail bound that wait to one row. Which rows a unit holds never
// changes what they are written with.
struct RowUnits {
  std::int32_t chunks;  // units 0 .. chunks-1: kRowChunk rows each
  std::int32_t count;   // then one row each, from row chunks * kRowChunk

  RowUnits(std::int32_t height, std::int32_t threads) {
    const std::int32_t tail = threads * kRowChunk;
    chunks = height > tail ? (height - tail) / kRowChunk : 0;
    count = chunks + (height - chunks * kRowChunk);
  }
  std::int32_t FirstRow(std::int32_t unit) const {
    return unit < chunks ? unit * kRowChunk : chunks * kRowChunk + (unit - chunks);
  }
  std::int32_t EndRow(std::int32_t unit) const {
    return unit < chunks ? (unit + 1) * kRowChunk : FirstRow(unit) + 1;
  }
};

// Work a caller hangs on each chunk of rows once the chunk's output rows are
// written, on the thread that wrote them, while the other chunks still render:
// a host's conversion of the finished rows then shares the frame's threads.
// It may touch only rows row0 to row1 - 1 of the output.
struct RowsDone {
  void (*body)(void* context, std::int32_t row0, std::int32_t row1) = nullptr;
  void* context = nullptr;
};

// The scalar kernel, pixel by pixel: the reference every target is held to.
// The input is read at the output's row and column. Where the input is smaller
// than the output, pixels beyond its extent take a transparent own value and
// are still melted (the sampler maps against the input's own size), so nothing
// outside the input is ever read.
template <class Pixel>
void RenderRowsScalar(const ImageView& input, const MutableImageView& output,
                      const RenderSettings& s, const RowsDone& done = {}) {
  const std::int32_t width = output.width;
  const std::int32_t height = output.height;
  const float rw = 1.0f / static_cast<float>(width);
  const float rh = 1.0f / static_cast<float>(height);
  // An empty row writes nothing, so a zero-width frame can return as early.
  if (height <= 0 || width <= 0) return;
  const MeltFrame frame = PrepareMeltFrame(s);
  const RowUnits units(height, FrameThreadCount());

  ForEachChunk(units.count, [&](std::int32_t c) {
    const std::int32_t row0 = units.FirstRow(c);
    const std::int32_t row1 = units.EndRow(c);
    for (std::int32_t i = row0; i < row1; ++i) {
      const float v = (static_cast<float>(i) + 0.5f) * rh;
      Pixel* out = RowPointer<Pixel>(output, i);
      const bool rowInInput = i < input.height;
      const Pixel* in = rowInInput ? RowPointer<Pixel>(input, i) : nullptr;
      const std::int32_t inWidth = rowInInput ? input.width : 0;
      for (std::int32_t j = 0; j < width; ++j) {
        const float u = (static_cast<float>(j) + 0.5f) * rw;
        const PixelF own = j < inWidth ? ToPixelF<Pixel>(in[j]) : PixelF{};
        out[j] = FromPixelF<Pixel>(MeltPixel<Pixel>(u, v, s, frame, input, own));
      }
    }
    if (done.body != nullptr) done.body(done.context, row0, row1);
  });
}

template <class Pixel>
LaneRowsFn LaneRowsFor(const LaneRowFunctions& f) {
  if constexpr (sizeof(Pixel) == sizeof(Pixel8)) {
    return f.rows8;
  } else if constexpr (sizeof(Pixel) == sizeof(Pixel16)) {
    return f.rows16;
  } else {
    return f.rowsFloat;
  }
}

// The frame through the given target; a vector target marches its lanes
// across each chunk of rows. Every target writes the scalar kernel's bytes.
template <class Pixel>
void RenderRowsOn(const ImageView& input, const MutableImageView& output, const RenderSettings& s,
                  SimdTarget target, const RowsDone& done = {}) {
  const LaneRowFunctions* lanes = LaneRowsOf(target);
  if (lanes == nullptr) return RenderRowsScalar<Pixel>(input, output, s, done);
  const std::int32_t height = output.height;
  if (height <= 0 || output.width <= 0) return;
  const MeltFrame frame = PrepareMeltFrame(s);
  const LaneRowsFn rows = LaneRowsFor<Pixel>(*lanes);
  const RowUnits units(height, FrameThreadCount());
  ForEachChunk(units.count, [&](std::int32_t c) {
    const std::int32_t row0 = units.FirstRow(c);
    const std::int32_t row1 = units.EndRow(c);
    rows(input, output, s, frame, row0, row1);
    if (done.body != nullptr) done.body(done.context, row0, row1);
  });
}

// The frame through the target that QUENVALE_SIMD asks for, or the best one
// this processor runs.
template <class Pixel>
void RenderRows(const ImageView& input, const MutableImageView& output, const RenderSettings& s,
                const RowsDone& done = {}) {
  RenderRowsOn<Pixel>(input, output, s, SimdTargetFromEnvironment(), done);
}

}  // namespace qb
