// The render loop: frames read, rendered through the effect and written, each
// stage on its own thread a frame apart (two frames through the effect at once
// when one frame's rows cannot keep the effect's threads busy), with the
// output, progress and the per-frame summary kept in frame order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/param_binding.h"
#include "media/frame_sink.h"
#include "media/frame_source.h"
#include "media/frame_time.h"
#include "media/image_io.h"
#include "media/movie_source.h"
#include "standin/host.h"
#include "standin/world.h"

namespace qb::cli {

// Everything about a render that can be known before the first frame.
struct RenderPlan {
  std::vector<std::int64_t> frames;
  std::vector<std::string> outputs;           // one per frame
  std::vector<std::string> inputs;            // one per frame, or one still; empty: the test image
  std::vector<int> parts;                     // the part or page of each image input read
  bool movie = false;                         // the input is one movie: read anew every frame
  bool movie_out = false;                     // the output is one movie of every frame
  std::optional<media::HostTime> fixed_time;  // --time
  media::Rate rate;
  int test_width = 320, test_height = 180;

  // The input of frame i (a still serves every frame); "" for the test image.
  const std::string& InputOf(std::size_t i) const {
    static const std::string none;
    return inputs.empty() ? none : inputs[std::min(i, inputs.size() - 1)];
  }
};

// What the output keeps of an input layer, the full-size layer's dimensions
// and the depth it renders at.
struct LayerInfo {
  media::Image geometry;
  std::int32_t full_width = 0, full_height = 0;
  int bits = 8;
};

// An input as the host's input buffer: the layer at the render's depth (a
// proxy when downsampling). The float image read is not kept.
struct LayerInput : LayerInfo {
  standin::World world;
};

// `depth` 0 keeps the image's own; `downsample` N renders a 1/N proxy.
LayerInput MakeLayer(media::Image full, int depth, int downsample);

// What the loop works from; every reference outlives the loop.
struct RenderLoop {
  const RenderPlan& plan;
  const std::vector<char>& current;  // frames left as they are (--skip-existing)
  media::FrameSource& source;
  const LayerInput* still = nullptr;  // the one layer of a still source
  media::FrameSink& sink;
  const standin::Host& host;
  const ParamSettings& settings;
  int downsample = 1;
  int depth = 0;  // 0: each input's own
  // The threads the effect renders a frame on: frames too short to keep them
  // all busy on their rows are rendered two at a time.
  int frame_threads = 1;
  // The input movie, for its time base and damage; null for other sources.
  const media::MovieInfo* movie = nullptr;
  bool own_times = false;  // frames at the movie's own presentation times
  std::string input;       // the input as named, for messages
  std::FILE* progress = stderr;
  bool quiet = false;
  media::SayFn say;
  // Called on the writing thread once the sink has stored a rendered frame
  // (farm renders write its record); may be empty.
  std::function<void(const media::RenderedFrame&)> committed;
};

struct RenderLoopResult {
  // One entry per frame written or skipped, in frame order; kept also when
  // the loop fails part way.
  nlohmann::json frames = nlohmann::json::array();
  // The first frame of the input that could not be read; the frames before
  // it were written and the output finished.
  std::string unread;
  // When the loop throws: the frame whose read, render or write failed first.
  std::int64_t failed_at = 0;
};

// Renders the plan's frames and finishes the sink. Throws the first failure
// in frame order (media::InputOutputError, media::RenderError, media::UsageError).
void RunRenderLoop(const RenderLoop& loop, RenderLoopResult& result);

}  // namespace qb::cli
