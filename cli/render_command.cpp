// quenvale render: the source and the sink made and checked before anything
// is written, then the render loop, and the summary.
#include "cli/render_command.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/frame_spec.h"
#include "cli/media_flags.h"
#include "cli/module_commands.h"
#include "cli/param_binding.h"
#include "cli/render_loop.h"
#include "cli/render_plan.h"
#include "farm/chunk.h"
#include "farm/frame_record.h"
#include "media/errors.h"
#include "media/frame_sink.h"
#include "media/frame_source.h"
#include "media/image_io.h"
#include "media/movie_source.h"
#include "media/pixel_bridge.h"
#include "render/frame_chunks.h"
#include "render/simd_target.h"

namespace qb::cli {

using standin::Host;

namespace {

// One line on stderr, not interleaved with a codec's output caught meanwhile.
void Say(const media::Note& note) {
  const std::string line = NoteText(note);
  const std::lock_guard lock(media::StderrLock());
  std::fprintf(stderr, "quenvale: %s\n", line.c_str());
}

// A failed run's --json document, kept until the failure's message is known:
// main prints it once, with "error" and "exit" added.
std::optional<nlohmann::json> failed_run_document;

// Runs `f` when a scope is left by an exception.
template <typename F>
class OnUnwind {
 public:
  explicit OnUnwind(F f) : f_(std::move(f)) {}
  ~OnUnwind() {
    if (std::uncaught_exceptions() > entered_) f_();
  }
  OnUnwind(const OnUnwind&) = delete;
  OnUnwind& operator=(const OnUnwind&) = delete;

 private:
  F f_;
  int entered_ = std::uncaught_exceptions();
};

// The output's set-up: a movie takes its size, alpha, depth and audio from
// the input.
media::FrameSinkSetup SinkSetup(const RenderOptions& opt, const RenderPlan& plan,
                                const media::MovieFrameSource* movie, const LayerInput* still,
                                bool own_times) {
  media::FrameSinkSetup s;
  s.output = opt.output;
  s.movie = plan.movie_out;
  s.say = Say;
  s.max_pixels = opt.max_pixels;
  s.codec = opt.codec;
  s.quality = opt.quality;
  s.depth = opt.depth;
  s.data_type = opt.data_type;
  s.downsample = opt.downsample;
  s.audio = !opt.no_audio;
  s.input_movie = movie;
  s.input = opt.input;
  if (!plan.frames.empty()) s.last_frame = plan.frames.back();
  if (still) {
    s.still = &still->world;
    s.still_bits = still->bits;
  }
  s.own_times = own_times;
  s.rate = plan.rate;
  return s;
}

// The input as far as it is known before the plan: what a single file holds,
// and the source when it is a movie (other sources are made from the plan).
struct OpenedInput {
  std::optional<media::ImageFileInfo> file;
  std::unique_ptr<media::FrameSource> source;
  media::MovieFrameSource* movie = nullptr;  // the source, when it is a movie
};

OpenedInput OpenInput(const RenderOptions& opt) {
  OpenedInput in;
  if (opt.input.empty() || AsUsage([&] { return HasFramePattern(opt.input); })) return in;
  // Known movie names go to FFmpeg; other files to the image library, and
  // to FFmpeg when that cannot read them but a demuxer knows the content,
  // or when the image library itself only reads them as a movie.
  bool as_movie = media::IsMovieName(opt.input);
  if (!as_movie) {
    try {
      in.file = media::ProbeImage(opt.input, opt.max_pixels);
      as_movie = in.file->movie;
    } catch (const media::InputOutputError&) {
      if (!media::IsMovieContent(opt.input)) throw;
      as_movie = true;
    }
  }
  if (as_movie) {
    auto m = std::make_unique<media::MovieFrameSource>(
        opt.input,
        media::MovieReadOptions{.max_pixels = opt.max_pixels, .autorotate = !opt.no_autorotate});
    in.movie = m.get();
    // Renders at 8 bits without a proxy take 8-bit frames without a float copy.
    in.movie->DecodeToWorld8(opt.downsample <= 1 && (opt.depth == 0 || opt.depth == 8));
    in.source = std::move(m);
    const media::MovieInfo& info = in.movie->info();
    media::ImageFileInfo f;
    f.movie = true;
    f.frames = std::min<std::int64_t>(info.frames, INT32_MAX);
    f.fps_num = info.fps_num;
    f.fps_den = info.fps_den;
    in.file = f;
  }
  return in;
}

// The source of every input but a movie (opened before the plan), a still's
// one layer, and every frame's input and output checked, so that inputs and
// outputs that cannot work are reported before anything is written.
std::optional<LayerInput> PrepareSource(const RenderOptions& opt, const RenderPlan& plan,
                                        const std::vector<char>& current, OpenedInput& in) {
  std::optional<LayerInput> still;
  // Inputs read anew for every frame: numbered files, or a movie's frames.
  const bool input_sequence = (!opt.input.empty() && HasFramePattern(opt.input)) || plan.movie;
  if (opt.input.empty()) {
    in.source = media::MakeTestImageSource(plan.test_width, plan.test_height);
  } else if (!in.movie) {
    media::ImageSourceOptions o;
    o.max_pixels = opt.max_pixels;
    o.fixnan = opt.fixnan;
    o.say = Say;
    in.source = media::MakeImageSource(std::move(o), /*still=*/!input_sequence);
  }
  if (in.source->Still()) {
    media::SourceFrame first;
    std::string why;
    in.source->Read(plan.frames.front(), opt.input, plan.parts.front(), first, why);
    still = MakeLayer(std::move(first.image), opt.depth, opt.downsample);
  }
  for (std::size_t i = 0; i < plan.frames.size(); ++i) {
    if (current[i]) continue;
    in.source->Check(plan.InputOf(i));
    if (!plan.movie_out) media::CheckWritable(plan.outputs[i]);
  }
  return still;
}

// Farm renders give each image file a record of the settings they were made
// with, written once the sink has stored the frame; a movie keeps none.
std::function<void(const media::RenderedFrame&)> RecordWriter(const RenderPlan& plan,
                                                              const std::string& digest) {
  if (digest.empty() || plan.movie_out) return {};
  return [digest, simd = std::string(qb::SimdTargetName(qb::SimdTargetFromEnvironment()))](
             const media::RenderedFrame& frame) {
    farm::WriteFrameRecord(*frame.output, frame.frame, digest, farm::InputStamp(*frame.input),
                           simd);
  };
}

// The farm's tallies of a --json summary: frames rendered, skipped, failed.
void Tally(nlohmann::json& summary, const std::string& digest, const nlohmann::json& failed) {
  summary["settings_digest"] = digest;
  nlohmann::json rendered = nlohmann::json::array(), skipped = nlohmann::json::array();
  for (const auto& e : summary["frames"]) {
    (e.contains("skipped") ? skipped : rendered).push_back(e["frame"]);
  }
  summary["rendered"] = rendered;
  summary["skipped"] = skipped;
  summary["failed"] = failed;
}

}  // namespace

int RunRender(const Host& host, const RenderOptions& opt) {
  ParamSettings settings(SetUp(host));
  if (!opt.preset.empty()) settings.LoadPreset(opt.preset);
  for (const auto& s : opt.sets) settings.SetFromAssignment(s);
  OpenedInput in = OpenInput(opt);
  RenderPlan plan = PlanRender(opt, in.file);
  const std::optional<farm::Chunk> chunk = TakeChunk(opt, plan);
  // Farm renders record each frame's settings, so a resumed one can tell a
  // current frame from a stale or half-finished one.
  const bool farm = chunk || opt.skip_existing || opt.plan_only;
  const std::string digest =
      farm ? farm::SettingsDigest(DigestedSettings(opt, plan, settings, host)) : std::string();
  const std::vector<char> current = CurrentFrames(opt, plan, digest, Say);
  if (opt.plan_only) {
    PrintPlan(plan, current, digest);
    return kExitOk;
  }
  if (opt.output.empty()) {
    media::WriteTextFile(opt.save_preset, settings.PresetText());
    return kExitOk;
  }
  if (!plan.movie_out && (!opt.codec.empty() || opt.quality >= 0)) {
    throw media::UsageError(
        "--codec and --quality are for movie outputs (.mp4, .mov, .mkv, .webm)");
  }
  // Frames at their own presentation times, unless a rate or time is given.
  const bool own_times = in.movie && !opt.fps_given && !plan.fixed_time;
  // A movie's sound goes from its reader through the render loop to the movie made.
  if (in.movie && plan.movie_out && !opt.no_audio && in.movie->info().audio) {
    in.movie->CarryAudio();
  }
  const std::optional<LayerInput> still = PrepareSource(opt, plan, current, in);
  const std::unique_ptr<media::FrameSink> sink =
      media::MakeFrameSink(SinkSetup(opt, plan, in.movie, still ? &*still : nullptr, own_times));
  if (!opt.save_preset.empty()) media::WriteTextFile(opt.save_preset, settings.PresetText());
  if (in.movie && !in.movie->info().note.empty()) {
    Say("note: " + in.movie->info().note);
  }

  const auto start = std::chrono::steady_clock::now();
  nlohmann::json summary;
  RenderLoopResult done;
  // A run that fails part way still reports the frames it wrote; a chunk
  // also its tallies.
  const OnUnwind report_failure([&] {
    if (!opt.json || (!chunk && done.frames.empty())) return;
    summary["frames"] = std::move(done.frames);
    if (chunk) Tally(summary, digest, {done.failed_at});
    failed_run_document = summary;
  });
  if (chunk) {
    summary["chunk"] = {{"index", chunk->index},
                        {"count", chunk->count},
                        {"from", chunk->source},
                        {"frames", plan.frames}};
  }
  RunRenderLoop(RenderLoop{.plan = plan,
                           .current = current,
                           .source = *in.source,
                           .still = still ? &*still : nullptr,
                           .sink = *sink,
                           .host = host,
                           .settings = settings,
                           .downsample = opt.downsample,
                           .depth = opt.depth,
                           .frame_threads = qb::FrameThreadCount(),
                           .movie = in.movie ? &in.movie->info() : nullptr,
                           .own_times = own_times,
                           .input = opt.input,
                           .progress = opt.progress,
                           .quiet = opt.quiet,
                           .say = Say,
                           .committed = RecordWriter(plan, digest)},
                done);
  const std::string& unread = done.unread;
  summary["frames"] = std::move(done.frames);
  if (opt.json) {
    summary["module"] = host.module().path();
    summary["parameters"] = settings.ToJson();
    summary["downsample"] = opt.downsample;
    summary["simd"] = qb::SimdTargetName(qb::SimdTargetFromEnvironment());
    if (farm) Tally(summary, digest, nlohmann::json::array());
    summary["total_seconds"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!unread.empty()) {
      summary["error"] = unread;
      summary["exit"] = kExitInputOutput;
    }
    std::printf("%s\n", summary.dump(2).c_str());
  }
  if (!unread.empty()) {
    std::fflush(stdout);
    std::fprintf(stderr, "quenvale: %s\n", unread.c_str());
    return kExitInputOutput;
  }
  return kExitOk;
}

std::optional<nlohmann::json> TakeFailedRenderDocument() {
  return std::exchange(failed_run_document, std::nullopt);
}

}  // namespace qb::cli
