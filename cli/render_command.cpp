// quenvale render: the plan of frames from the options and the input, the
// source and the sink made and checked before anything is written, then the
// render loop, and the summary.
#include "cli/render_command.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cli/frame_spec.h"
#include "cli/media_flags.h"
#include "cli/module_commands.h"
#include "cli/param_binding.h"
#include "cli/render_loop.h"
#include "farm/chunk.h"
#include "farm/farm.h"
#include "farm/frame_record.h"
#include "media/errors.h"
#include "media/frame_sink.h"
#include "media/frame_source.h"
#include "media/frame_time.h"
#include "media/image_io.h"
#include "media/movie_source.h"
#include "media/pixel_bridge.h"
#include "render/frame_chunks.h"
#include "render/simd_target.h"

namespace qb::cli {

using standin::Host;

namespace {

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

// "WIDTHxHEIGHT", each side 1 to 65535, read without overflow.
bool ParseSize(const std::string& text, std::int32_t& width, std::int32_t& height) {
  const std::size_t x = text.find('x');
  if (x == std::string::npos) return false;
  const auto side = [](const std::string& digits, std::int32_t& out) {
    if (digits.empty() || digits.size() > 5) return false;
    std::int32_t v = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    out = v;
    return v >= 1 && v <= 65535;
  };
  return side(text.substr(0, x), width) && side(text.substr(x + 1), height);
}

// `movie` describes the input when it is a single file (not a numbered
// sequence): a movie supplies the default frame rate and frame range, and
// output frame N reads its frame N.
RenderPlan Plan(const RenderOptions& opt, const std::optional<media::ImageFileInfo>& file) {
  RenderPlan plan;
  const bool movie = file && file->movie;
  if (opt.output.empty() && opt.save_preset.empty()) {
    throw media::UsageError("render needs an output file: -o FILE");
  }
  if (opt.time_given && opt.time.empty()) throw media::UsageError("--time needs a time, got \"\"");
  if (opt.frames_given && opt.frames.empty()) {
    throw media::UsageError("--frames needs a frame list, got \"\"");
  }
  if (!opt.time.empty()) {
    plan.fixed_time = AsUsage([&] { return media::ParseSeconds(opt.time); });
  }
  if (movie && opt.subimage) {
    throw media::UsageError(
        "--subimage picks a part of a still; \"" + opt.input +
        "\" is a movie, whose frame N is read for output frame N (--frame, --frames)");
  }
  if (movie && !opt.fps_given && file->fps_num > 0) {
    plan.rate = AsUsage([&] {
      return media::ParseRate(std::to_string(file->fps_num) + "/" + std::to_string(file->fps_den));
    });
  } else {
    plan.rate = AsUsage([&] { return media::ParseRate(opt.fps); });
  }
  if (!opt.frames.empty()) {
    plan.frames = AsUsage([&] { return ParseFrameList(opt.frames); });
  } else if (movie && !opt.frame && !opt.time_given) {
    for (std::int64_t i = 0; i < file->frames; ++i) plan.frames.push_back(i);
  } else {
    plan.frames.push_back(opt.frame.value_or(0));
  }
  if (movie) {
    plan.movie = true;
    for (std::int64_t f : plan.frames) {
      if (f < 0 || f >= file->frames) {
        throw media::UsageError("frame " + std::to_string(f) + " is not in \"" + opt.input +
                                "\", which has frames 0-" + std::to_string(file->frames - 1));
      }
    }
  } else if (file && opt.subimage && *opt.subimage >= file->subimages) {
    throw media::UsageError(
        "--subimage " + std::to_string(*opt.subimage) + ": \"" + opt.input + "\" has " +
        (file->subimages == 1 ? std::string("one part (0)")
                              : "parts 0-" + std::to_string(file->subimages - 1)));
  }
  if (!plan.fixed_time) {
    for (std::int64_t f : plan.frames) AsUsage([&] { return media::TimeOfFrame(f, plan.rate); });
  }
  plan.movie_out = !opt.output.empty() && media::IsMovieOutputName(opt.output) &&
                   !AsUsage([&] { return HasFramePattern(opt.output); });
  if (plan.movie_out) {
    for (std::size_t i = 1; i < plan.frames.size(); ++i) {
      if (plan.frames[i] <= plan.frames[i - 1]) {
        throw media::UsageError(
            "a movie's frames go forward in time: --frames must increase for \"" + opt.output +
            "\"");
      }
    }
  }
  AsUsage([&] {
    if (!opt.output.empty() && plan.frames.size() > 1 && !plan.movie_out &&
        !HasFramePattern(opt.output)) {
      throw media::UsageError("output \"" + opt.output +
                              "\" needs a frame pattern (#, @ or %04d) for " +
                              std::to_string(plan.frames.size()) + " frames");
    }
    const bool input_pattern = !opt.input.empty() && HasFramePattern(opt.input);
    for (std::int64_t f : plan.frames) {
      if (!opt.output.empty()) plan.outputs.push_back(ExpandFramePattern(opt.output, f));
      if (!opt.input.empty() && (input_pattern || plan.inputs.empty())) {
        plan.inputs.push_back(ExpandFramePattern(opt.input, f));
      }
      plan.parts.push_back(movie ? 0 : opt.subimage.value_or(0));
    }
    return 0;
  });
  if (!opt.size.empty()) {
    if (!opt.input.empty())
      throw media::UsageError("--size is for the built-in test image, not an input");
    if (!ParseSize(opt.size, plan.test_width, plan.test_height)) {
      throw media::UsageError("--size takes WIDTHxHEIGHT, each from 1 to 65535, got \"" + opt.size +
                              "\"");
    }
  }
  if (opt.input.empty()) {
    const std::int64_t pixels = std::int64_t{plan.test_width} * plan.test_height;
    if (pixels > opt.max_pixels) {
      throw media::UsageError("--size " + std::to_string(plan.test_width) + "x" +
                              std::to_string(plan.test_height) + " is " + std::to_string(pixels) +
                              " pixels, over the budget of " + std::to_string(opt.max_pixels) +
                              " (--max-pixels)");
    }
  }
  // A still input is one file for every frame.
  for (std::size_t i = 0; i < plan.outputs.size(); ++i) {
    const std::string& in = plan.InputOf(i);
    if (!in.empty() && media::SameFile(in, plan.outputs[i])) {
      throw media::UsageError("output \"" + plan.outputs[i] + "\" would overwrite the input");
    }
  }
  if (!opt.save_preset.empty()) {
    for (const auto& out : plan.outputs) {
      if (media::SameFile(out, opt.save_preset)) {
        throw media::UsageError("--save-preset \"" + opt.save_preset + "\" is also the output");
      }
    }
    for (const auto& in : plan.inputs) {
      if (media::SameFile(in, opt.save_preset)) {
        throw media::UsageError("--save-preset \"" + opt.save_preset +
                                "\" would overwrite the input");
      }
    }
  }
  return plan;
}

// One line on stderr, not interleaved with a codec's output caught meanwhile.
void Say(const media::Note& note) {
  const std::string line = NoteText(note);
  const std::lock_guard lock(media::StderrLock());
  std::fprintf(stderr, "quenvale: %s\n", line.c_str());
}

// Keeps only the frames of one chunk of the plan.
void NarrowToChunk(RenderPlan& plan, const farm::Chunk& chunk) {
  const farm::ChunkRange r = ChunkOf(plan.frames.size(), chunk);
  const auto keep = [&](auto& v) {
    v.erase(v.begin() + static_cast<std::ptrdiff_t>(r.end), v.end());
    v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(r.begin));
  };
  if (plan.inputs.size() == plan.frames.size() && plan.inputs.size() > 1) keep(plan.inputs);
  keep(plan.outputs);
  keep(plan.parts);
  keep(plan.frames);
}

// Everything that decides a frame's bytes but its number (and the input's
// contents, stamped per frame): what a frame's record is checked against.
nlohmann::json DigestedSettings(const RenderOptions& opt, const RenderPlan& plan,
                                const ParamSettings& settings, const Host& host) {
  nlohmann::json j{{"parameters", settings.ToJson()},
                   {"depth", opt.depth},
                   {"downsample", opt.downsample},
                   {"rate", {plan.rate.num, plan.rate.den}},
                   {"input", opt.input},
                   {"subimage", opt.subimage.value_or(-1)},
                   {"fixnan", opt.fixnan},
                   {"module", farm::DigestOfFile(host.module().path())}};
  if (!opt.data_type.empty()) j["data_type"] = opt.data_type;
  if (plan.fixed_time) j["time"] = {plan.fixed_time->current_time, plan.fixed_time->time_scale};
  if (opt.input.empty()) j["size"] = {plan.test_width, plan.test_height};
  return j;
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

// --chunk: the plan narrowed to one chunk of its frames.
std::optional<farm::Chunk> TakeChunk(const RenderOptions& opt, RenderPlan& plan) {
  if (opt.chunk_given) {
    const farm::Chunk chunk = AsUsage(
        [&] { return farm::ParseChunk(opt.chunk, opt.chunk_count, farm::ProcessEnvironment()); });
    NarrowToChunk(plan, chunk);
    return chunk;
  }
  if (opt.chunk_count != 0) throw media::UsageError("--chunk-count goes with --chunk env");
  return std::nullopt;
}

// The frames left as they are: whole, with a record of the same settings
// (--skip-existing, and --plan, which reports them).
std::vector<char> CurrentFrames(const RenderOptions& opt, const RenderPlan& plan,
                                const std::string& digest) {
  std::vector<char> current(plan.outputs.size(), 0);
  if ((opt.skip_existing && !plan.movie_out) || opt.plan_only) {
    for (std::size_t i = 0; i < plan.outputs.size(); ++i) {
      std::string why;
      current[i] = farm::FrameIsCurrent(plan.outputs[i], digest, plan.frames[i],
                                        farm::InputStamp(plan.InputOf(i)), opt.skip_check, &why);
      if (!why.empty()) Say("note: " + why + "; the frame renders again");
    }
  }
  return current;
}

// --plan: the frames, their outputs and which are current, as JSON.
void PrintPlan(const RenderPlan& plan, const std::vector<char>& current,
               const std::string& digest) {
  nlohmann::json frames = nlohmann::json::array();
  for (std::size_t i = 0; i < plan.outputs.size(); ++i) {
    frames.push_back(
        {{"frame", plan.frames[i]}, {"output", plan.outputs[i]}, {"current", current[i] != 0}});
  }
  std::printf("%s\n",
              nlohmann::json{{"settings_digest", digest}, {"frames", frames}}.dump(2).c_str());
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

constexpr char kRenderFooter[] = R"(
Parameters (quenvale params lists them): --set Name=value, with the names the module
  declares; where two share a name, Group/Name (Flow/Strength, Wind/Strength). Popup items
  by name (any case) or number; percentages as shown (50 or 50%); angles in degrees; a point
  as x,y in pixels of the full-size layer or in percent of it (Center=50%,50%); a checkbox
  as on/off or its label (Mode=Inward).
Units: Amount and Radius are pixels of the layer at full size; with --downsample N they
  shrink with it (Amount=300 at --downsample 2 melts 150 pixels of the proxy), so a proxy
  looks like the full render. Center is x,y in pixels of the full-size layer from its top
  left corner (default: its middle), or in percent (Center=25%,50%). Speed turns the flow
  field's drift by 0.0025*Speed radians per second of the frame's time, once round every
  2*pi/(0.0025*Speed) seconds (about 25 s at Speed 100), while the rim noise moves
  0.025*Speed slices a second; Speed 5 to 20 gives a slow drift.
Frames: --frames 1-100, 1-100x2 (every 2nd), 1,5,10-20. In file names # stands for 4 digits
  (## for 8), @ for 1 digit each, %04d as in printf; %% is a percent sign. A still input
  is used for every frame. The effect changes over time only through Speed (and Evolution):
  at the default Speed 0 every frame of a sequence is the same picture.
Time: --frame N at --fps R (30, 29.97, 30000/1001) is N/R seconds, handed to the effect as
  current_time N*den over time_scale num; --time 1.5 or --time 1001/30000 likewise exactly.
Alpha: the effect works on premultiplied (associated) pixels, as the host hands them over.
  Files are read and written with OpenImageIO and follow its alpha conventions: files that
  store straight alpha (PNG, unassociated TIFF) are associated on reading (in float, before
  quantising to the depth); PNG is dissociated again on writing and round-trips, TIFF is
  written associated. EXR and associated TIFF are taken as stored. Formats without alpha
  (JPEG) get the premultiplied colour, as if over black. Straight-alpha 8-bit sources pass
  through the host's premultiplied 8-bit buffers, so faint pixels may move by one level;
  --depth 16 avoids it.
Depth: --depth 8 and 16 are the host's 0..255 and 0..32768 channels, 32 is float; it is
  what the effect renders in. media::Image outputs store -d's type if given, else --depth's, else
  the input's (a half EXR stays half); a format that cannot store it gets a note saying what
  it stored (--json: "stored").
Inputs: only regular files. Any error or warning the image library reports on a file, and
  anything a codec prints meanwhile, fails that file. Images over --max-pixels are refused
  from their header. Channels are taken by meaning (R, G, B, A by name, a lone Y as grey,
  unnamed ones by count); an EXIF orientation is applied. The data window is the layer.
  Outputs keep the input's channels (grey, RGB, alpha only if the input or the effect has
  it), data type, data and display windows, colour-space tag and ICC profile (a note says
  when the format cannot hold one); .pgm and .pbm get the luma of colour. Files of several
  parts or pages use part 0, with a note; --subimage N picks another. NaN and infinite
  values are counted in a warning and mended with --fixnan.
Movies are read through FFmpeg's libraries: output frame N is the clip's N-th frame in
  presentation order, at that frame's own time (--fps sets a constant rate instead); by
  default every frame. YUV is converted with the stream's matrix and range. Frames are
  turned upright as the display matrix says (--no-autorotate: as coded). Files the image
  library cannot read are read as movies when FFmpeg knows their content. A clip that
  ends early or is damaged renders what decodes, then names the first frame it could not
  read (exit 3).
Movie outputs (.mp4 .m4v .mov .mkv .webm): H.264 yuv420p BT.709 (--quality is its CRF,
  default 18), ProRes 4444 for .mov with alpha, FFV1 for .mkv, VP9 for .webm; --codec picks
  another encoder; more than 8 bits stay with --codec libx264 (High 10), libx265, ProRes
  or FFV1 (the default says what it drops). The input's times are kept and its audio
  copied (--no-audio: none).
Outputs are encoded straight into a temporary file in the same folder with checked writes,
  flushed to disk and renamed when complete: a full disk or an interrupted render leaves
  the previous file and no partial one. A symbolic link is written through to its file;
  an existing file keeps its permissions, and a read-only one is not replaced.
Farms: --chunk 3/10 renders the 3rd of 10 contiguous runs of the frames; --chunk env takes
  them from Slurm, Kubernetes, AWS Batch or Google Cloud Batch variables. --skip-existing
  leaves frames that are whole and carry the same settings digest in their records
  (.quenvale/frames/ beside them), telling a frame unchanged by its size and time;
  --skip-existing=content also compares its bytes. A record that is no regular file or
  is over 64 KB is no record: that frame renders again, with a note. quenvale farm --help:
  submitting to Slurm.
Exit codes: 0 done, 2 usage, 3 input/output, 4 module, 5 render or out of memory.)";

}  // namespace

int RunRender(const Host& host, const RenderOptions& opt) {
  ParamSettings settings(SetUp(host));
  if (!opt.preset.empty()) settings.LoadPreset(opt.preset);
  for (const auto& s : opt.sets) settings.SetFromAssignment(s);
  OpenedInput in = OpenInput(opt);
  RenderPlan plan = Plan(opt, in.file);
  const std::optional<farm::Chunk> chunk = TakeChunk(opt, plan);
  // Farm renders record each frame's settings, so a resumed one can tell a
  // current frame from a stale or half-finished one.
  const bool farm = chunk || opt.skip_existing || opt.plan_only;
  const std::string digest =
      farm ? farm::SettingsDigest(DigestedSettings(opt, plan, settings, host)) : std::string();
  const std::vector<char> current = CurrentFrames(opt, plan, digest);
  if (opt.plan_only) {
    PrintPlan(plan, current, digest);
    return media::kExitOk;
  }
  if (opt.output.empty()) {
    media::WriteTextFile(opt.save_preset, settings.PresetText());
    return media::kExitOk;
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
      summary["exit"] = media::kExitInputOutput;
    }
    std::printf("%s\n", summary.dump(2).c_str());
  }
  if (!unread.empty()) {
    std::fflush(stdout);
    std::fprintf(stderr, "quenvale: %s\n", unread.c_str());
    return media::kExitInputOutput;
  }
  return media::kExitOk;
}

std::optional<nlohmann::json> TakeFailedRenderDocument() {
  return std::exchange(failed_run_document, std::nullopt);
}

CLI::App* AddRenderCommand(CLI::App& app, RenderOptions& ro) {
  auto* render = app.add_subcommand("render", "Render a still or a sequence");
  render->footer(kRenderFooter);
  render->add_option("-i,--input,input", ro.input,
                     "Input image or numbered sequence (default: the built-in test image)");
  render->add_option("-o,--output", ro.output,
                     "Output image; #, @ or %04d stand for the frame number");
  render
      ->add_option("--set", ro.sets,
                   "Parameter value Name=value (Amount=300, Type=Cellular, Center=960,540, "
                   "Flow/Strength=80); repeat for more")
      ->allow_extra_args(false);
  render->add_option("--preset", ro.preset, "Load parameter values from a JSON preset first");
  render->add_option("--save-preset", ro.save_preset,
                     "Write the parameter values to a JSON preset (without -o: only that)");
  auto* time_opt = render->add_option("--time", ro.time, "Frame time in seconds: 1.5, 1001/30000");
  time_opt->each([&](const std::string&) { ro.time_given = true; });
  auto* frame_opt = render->add_option("--frame", ro.frame, "Frame number N, at N/fps seconds");
  render
      ->add_option("--fps", ro.fps,
                   "Frame rate: 30, 29.97 or 30000/1001 (default: a movie input's own, else 30)")
      ->each([&](const std::string&) { ro.fps_given = true; });
  render
      ->add_option("--subimage", ro.subimage,
                   "Part, page or subimage of the input to read, from 0 (default 0)")
      ->check(CLI::NonNegativeNumber);
  auto* frames_opt =
      render->add_option("--frames", ro.frames,
                         "Frames to render: 1-100, 1-100x2, 1,5,10-20 (default: a movie input's "
                         "every frame, else frame 0)");
  frames_opt->each([&](const std::string&) { ro.frames_given = true; });
  time_opt->excludes(frame_opt)->excludes(frames_opt);
  frame_opt->excludes(frames_opt);
  render
      ->add_option("--depth", ro.depth,
                   "Bits per channel the effect renders in: 8, 16 or 32 (default: the input's)")
      ->check(CLI::IsMember({8, 16, 32}));
  render
      ->add_option("-d", ro.data_type,
                   "Data type stored in image outputs: uint8, uint16, half or float (default: "
                   "--depth's, else the input's)")
      ->check(CLI::IsMember({"uint8", "uint16", "half", "float"}));
  render
      ->add_option("--downsample", ro.downsample,
                   "Render a proxy at 1/N size (ceil(size/N)), as the host's downsampling")
      ->check(CLI::Range(1, 64));
  render->add_option("--size", ro.size, "Size of the built-in test image (default 320x180)");
  render
      ->add_option("--max-pixels", ro.max_pixels,
                   "Largest frame in pixels (width x height) to read or render (default: what "
                   "fits half of this machine's memory)")
      ->check(CLI::PositiveNumber);
  render
      ->add_option("--fixnan", ro.fixnan,
                   "Mend NaN and infinite input values first: none, black (0) or box3 (the mean "
                   "of the finite 3x3 neighbours)")
      ->check(CLI::IsMember({"none", "black", "box3"}));
  render->add_option("--codec", ro.codec,
                     "Video encoder of a movie output (libx264, libvpx-vp9, prores_ks, ffv1, png, "
                     "...; default: H.264 for .mp4, ProRes 4444 for .mov with alpha, FFV1 for "
                     ".mkv, VP9 for .webm)");
  render
      ->add_option("--quality", ro.quality,
                   "Movie quality, CRF-style: lower is better (H.264 default 18, VP9 31)")
      ->check(CLI::Range(0, 63));
  render->add_flag("--no-audio", ro.no_audio,
                   "Leave the input movie's audio out of a movie output");
  render->add_flag("--no-autorotate", ro.no_autorotate,
                   "Read a movie's frames as coded, not turned as its display matrix says");
  render
      ->add_flag("--skip-existing{times}", ro.skip_value,
                 "Leave frames that are complete and were rendered with the same settings "
                 "(resumed farm jobs; each frame's record is in .quenvale/frames/ beside it); "
                 "=content also compares each frame's bytes with its record's digest")
      ->each([&](const std::string& v) {
        if (v != "times" && v != "content") {
          throw CLI::ValidationError("--skip-existing",
                                     "takes times or content, got \"" + v.substr(0, 40) + "\"");
        }
        ro.skip_existing = true;
        if (v == "content") ro.skip_check = farm::SkipCheck::kContent;
      });
  render
      ->add_option("--chunk", ro.chunk,
                   "Render only chunk I of N contiguous chunks of the frames (3/10), or take I "
                   "and N from the scheduler's environment (env: Slurm, Kubernetes, AWS Batch, "
                   "Google Cloud Batch)")
      ->each([&](const std::string&) { ro.chunk_given = true; });
  render->add_option("--chunk-count", ro.chunk_count,
                     "N for --chunk env where the scheduler does not state it (Kubernetes "
                     "completions, AWS Batch array size)");
  render->add_flag("--plan", ro.plan_only,
                   "Print the planned frames, their outputs, whether each is complete and "
                   "current, and the settings digest as JSON; render nothing");
  render->add_flag("--json", ro.json,
                   "Print a machine-readable summary on stdout (on failure with \"error\" and "
                   "\"exit\")");
  render->add_flag("-q,--quiet", ro.quiet, "No progress on stderr");

  return render;
}

// The most bytes a pixel of the frame costs while it renders (the image as
// read, the host's input and output buffers, the image written and the
// encoded file, in float). The default pixel budget keeps a frame within half
// of the machine's memory.
constexpr std::int64_t kPeakBytesPerPixel = 128;

std::int64_t DefaultPixelBudget() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return std::int64_t{64} << 20;
  return std::max<std::int64_t>(static_cast<std::int64_t>(pages) * page / 2 / kPeakBytesPerPixel,
                                std::int64_t{1} << 20);
}

}  // namespace qb::cli
