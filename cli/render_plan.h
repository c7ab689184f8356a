// quenvale render's plan: the frames, their inputs and outputs from the
// options and the input, narrowed to a chunk, the settings digest and which
// frames are already current; --plan prints it.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/param_binding.h"
#include "cli/render_command.h"
#include "cli/render_loop.h"
#include "farm/chunk.h"
#include "media/errors.h"
#include "media/frame_sink.h"
#include "media/image_io.h"
#include "standin/host.h"

namespace qb::cli {

// `f`'s result, its invalid or out-of-range argument a usage error.
template <typename F>
auto AsUsage(F&& f) {
  try {
    return f();
  } catch (const std::invalid_argument& e) {
    throw media::UsageError(e.what());
  } catch (const std::out_of_range& e) {
    throw media::UsageError(e.what());
  }
}

// The plan of `opt`. `file` describes the input when it is a single file
// (not a numbered sequence): a movie supplies the default frame rate and
// frame range, and output frame N reads its frame N.
RenderPlan PlanRender(const RenderOptions& opt, const std::optional<media::ImageFileInfo>& file);

// --chunk: the plan narrowed to one chunk of its frames.
std::optional<farm::Chunk> TakeChunk(const RenderOptions& opt, RenderPlan& plan);

// Everything that decides a frame's bytes but its number (and the input's
// contents, stamped per frame): what a frame's record is checked against.
nlohmann::json DigestedSettings(const RenderOptions& opt, const RenderPlan& plan,
                                const ParamSettings& settings, const standin::Host& host);

// The frames left as they are: whole, with a record of the same settings
// (--skip-existing, and --plan, which reports them). A record that is no
// record is said on `say`.
std::vector<char> CurrentFrames(const RenderOptions& opt, const RenderPlan& plan,
                                const std::string& digest, const media::SayFn& say);

// --plan: the frames, their outputs and which are current, as JSON.
void PrintPlan(const RenderPlan& plan, const std::vector<char>& current, const std::string& digest);

}  // namespace qb::cli
