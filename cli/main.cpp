// quenvale: renders stills and sequences through the effect module, driven by
// the stand-in host exactly as the host application drives it.
//
//   quenvale render [-i IN] -o OUT [--set Name=value ...] [options]
//   quenvale params [--json]
//   quenvale about  [--json]
//   quenvale look   [--set Name=value ...] [--preset look.json] [--json]
#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/chunk.h"
#include "cli/errors.h"
#include "cli/farm.h"
#include "cli/frame_record.h"
#include "cli/frame_sink.h"
#include "cli/frame_source.h"
#include "cli/frame_spec.h"
#include "cli/frame_time.h"
#include "cli/image_io.h"
#include "cli/look.h"
#include "cli/movie_sink.h"
#include "cli/movie_source.h"
#include "cli/param_binding.h"
#include "cli/pixel_bridge.h"
#include "cli/render_loop.h"
#include "render/row_pool.h"
#include "render/simd_target.h"
#include "standin/host.h"
#include "standin/module_path.h"
#include "standin/report.h"

namespace {

namespace fs = std::filesystem;
using namespace qb::cli;
using qb::standin::Depth;
using qb::standin::Host;
using qb::standin::Module;
using qb::standin::ModuleError;
using qb::standin::World;

// The most bytes a pixel of the frame costs while it renders (the image as
// read, the host's input and output buffers, the image written and the
// encoded file, in float). The default pixel budget keeps a frame within half
// of the machine's memory.
constexpr std::int64_t kPeakBytesPerPixel = 128;

// With 16 GiB of memory this gives 2^34 / 2 / 128 = 67108864 pixels. The same figure stands in
// when the system does not report its memory, and a small machine still gets at least 1048576
// pixels. The page count is widened to 64 bits before multiplying, as long may be narrower.
std::int64_t DefaultPixelBudget() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return std::int64_t{64} << 20;
  return std::max<std::int64_t>(static_cast<std::int64_t>(pages) * page / 2 / kPeakBytesPerPixel,
                                std::int64_t{1} << 20);
}

// Global setup, then the parameter declarations, as the host does on loading.
const std::vector<qb::standin::DeclaredParam>& SetUp(const Host& host) {
  // The parameters are asked for after global setup has succeeded, and the returned reference is
  // the host's own list, so the host has to outlive its use.
  const auto setup = host.GlobalSetup();
  if (setup.err != PF_Err_NONE) {
    throw ModuleSetupError("global setup failed with error " + std::to_string(setup.err));
  }
  try {
    return host.Params();
  } catch (const std::runtime_error& e) {
    // Changing the type keeps the failure a module failure: as a plain runtime_error it would
    // reach main's last handler and exit with the render code.
    throw ModuleSetupError(e.what());
  }
}

struct RenderOptions {
  std::string input;
  std::string output;
  std::vector<std::string> sets;
  std::string preset;
  std::string save_preset;
  std::string time;
  // Tells --time "" apart from no --time at all. Plan refuses the first, and a movie input renders
  // its whole clip only in the second case.
  bool time_given = false;
  std::optional<std::int64_t> frame;
  std::string fps = "30";
  bool fps_given = false;
  std::optional<int> subimage;  // --subimage; a movie's frame is the output frame
  std::string frames;
  bool frames_given = false;
  int depth = 0;          // 0: the input's
  std::string data_type;  // -d: the stored type; empty: --depth's, else the input's
  int downsample = 1;
  std::string size;
  std::int64_t max_pixels = 0;  // 0: DefaultPixelBudget()
  std::string fixnan = "none";
  bool skip_existing = false;
  SkipCheck skip_check = SkipCheck::kTimes;  // --skip-existing=content: kContent
  std::string chunk;                         // "I/N" or "env"
  bool chunk_given = false;                  // --chunk "" is an error, not "no chunk"
  std::int64_t chunk_count = 0;              // N for schedulers that do not state it
  bool plan_only = false;                    // --plan
  std::string codec;                         // movie outputs
  int quality = -1;
  bool no_audio = false;
  bool no_autorotate = false;  // a movie's frames as coded, not as displayed
  bool json = false;
  bool quiet = false;
  // Progress goes to its own handle on stderr, which stays the terminal (or
  // log) while codecs' own stderr output is caught during file access.
  std::FILE* progress = stderr;
};

// Runs a parser and turns the standard exceptions for bad text or range into UsageError. Left
// alone they would reach main's catch-all and exit with the render code. Other exceptions pass
// through, and the parser's result is returned as is.
template <typename F>
auto AsUsage(F&& f) {
  try {
    return f();
  } catch (const std::invalid_argument& e) {
    throw UsageError(e.what());
  } catch (const std::out_of_range& e) {
    throw UsageError(e.what());
  }
}

// "WIDTHxHEIGHT", each side 1 to 65535, read without overflow.
bool ParseSize(const std::string& text, std::int32_t& width, std::int32_t& height) {
  // Splits at the first lower-case x; a second one, as in "640x480x2", fails the digit test of the
  // second side. On failure width may already be overwritten, so the caller has to give up the
  // plan rather than use it.
  const std::size_t x = text.find('x');
  if (x == std::string::npos) return false;
  const auto side = [](const std::string& digits, std::int32_t& out) {
    // Five digits give at most 99999, so the sum below cannot overflow before the limit of 65535
    // is tested.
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
RenderPlan Plan(const RenderOptions& opt, const std::optional<ImageFileInfo>& file) {
  // Settles times, frames, file names and sizes in that order and throws UsageError for
  // combinations that cannot work. Later steps lean on earlier ones: the file names need the frame
  // list, and the overwrite checks need the file names. It expects opt.max_pixels to be filled in
  // already, since the test image's size is held against it.
  RenderPlan plan;
  const bool movie = file && file->movie;
  if (opt.output.empty() && opt.save_preset.empty()) {
    throw UsageError("render needs an output file: -o FILE");
  }
  if (opt.time_given && opt.time.empty()) throw UsageError("--time needs a time, got \"\"");
  if (opt.frames_given && opt.frames.empty()) {
    throw UsageError("--frames needs a frame list, got \"\"");
  }
  if (!opt.time.empty()) {
    plan.fixed_time = AsUsage([&] { return ParseSeconds(opt.time); });
  }
  if (movie && opt.subimage) {
    throw UsageError("--subimage picks a part of a still; \"" + opt.input +
                     "\" is a movie, whose frame N is read for output frame N (--frame, --frames)");
  }
  // The clip's rate goes through ParseRate as text, such as "30000/1001", so it is read by the
  // same code as --fps. A clip that states no rate falls back to the option's value, 30 unless
  // set.
  if (movie && !opt.fps_given && file->fps_num > 0) {
    plan.rate = AsUsage([&] {
      return ParseRate(std::to_string(file->fps_num) + "/" + std::to_string(file->fps_den));
    });
  } else {
    plan.rate = AsUsage([&] { return ParseRate(opt.fps); });
  }
  // An explicit list comes first. A movie without --frame or --time gets each of its frames, and
  // anything else gets one frame: the one named by --frame, or 0.
  if (!opt.frames.empty()) {
    plan.frames = AsUsage([&] { return ParseFrameList(opt.frames); });
  } else if (movie && !opt.frame && !opt.time_given) {
    for (int i = 0; i < file->subimages; ++i) plan.frames.push_back(i);
  } else {
    plan.frames.push_back(opt.frame.value_or(0));
  }
  if (movie) {
    plan.movie = true;
    for (std::int64_t f : plan.frames) {
      // Frames count from 0, so a clip of 100 frames takes 0 to 99 and frame 100 is refused here
      // instead of failing in the middle of the render.
      if (f < 0 || f >= file->subimages) {
        throw UsageError("frame " + std::to_string(f) + " is not in \"" + opt.input +
                         "\", which has frames 0-" + std::to_string(file->subimages - 1));
      }
    }
  } else if (file && opt.subimage && *opt.subimage >= file->subimages) {
    throw UsageError("--subimage " + std::to_string(*opt.subimage) + ": \"" + opt.input +
                     "\" has " +
                     (file->subimages == 1 ? std::string("one part (0)")
                                           : "parts 0-" + std::to_string(file->subimages - 1)));
  }
  if (!plan.fixed_time) {
    // The computed time is thrown away. The call is made for its exception, so a frame whose time
    // cannot be expressed is reported before any rendering.
    for (std::int64_t f : plan.frames) AsUsage([&] { return TimeOfFrame(f, plan.rate); });
  }
  // A name with a frame pattern means numbered files even if it ends like a movie, so the pattern
  // test takes part in the decision.
  plan.movie_out = !opt.output.empty() && IsMovieOutputName(opt.output) &&
                   !AsUsage([&] { return HasFramePattern(opt.output); });
  if (plan.movie_out) {
    for (std::size_t i = 1; i < plan.frames.size(); ++i) {
      // Equal neighbours are refused as well as falling ones: 1,3,5 passes, while 1,1 and 5,3 do
      // not.
      if (plan.frames[i] <= plan.frames[i - 1]) {
        throw UsageError("a movie's frames go forward in time: --frames must increase for \"" +
                         opt.output + "\"");
      }
    }
  }
  AsUsage([&] {
    // Without a pattern each frame would be written to the same file and replace the one before
    // it. A movie output is exempt because its frames share one file.
    if (!opt.output.empty() && plan.frames.size() > 1 && !plan.movie_out &&
        !HasFramePattern(opt.output)) {
      throw UsageError("output \"" + opt.output + "\" needs a frame pattern (#, @ or %04d) for " +
                       std::to_string(plan.frames.size()) + " frames");
    }
    const bool input_pattern = !opt.input.empty() && HasFramePattern(opt.input);
    for (std::int64_t f : plan.frames) {
      if (!opt.output.empty()) plan.outputs.push_back(ExpandFramePattern(opt.output, f));
      // A numbered input gets one name for each frame. A single file is entered once and shared,
      // and NarrowToChunk relies on that difference in length.
      if (!opt.input.empty() && (input_pattern || plan.inputs.empty())) {
        plan.inputs.push_back(ExpandFramePattern(opt.input, f));
      }
      // For a movie the range check above has already bounded f by an int, so the cast keeps its
      // value.
      plan.subimages.push_back(movie ? static_cast<int>(f) : opt.subimage.value_or(0));
    }
    return 0;
  });
  if (!opt.size.empty()) {
    if (!opt.input.empty()) throw UsageError("--size is for the built-in test image, not an input");
    if (!ParseSize(opt.size, plan.test_width, plan.test_height)) {
      throw UsageError("--size takes WIDTHxHEIGHT, each from 1 to 65535, got \"" + opt.size + "\"");
    }
  }
  if (opt.input.empty()) {
    // The product is taken in 64 bits: 65535 x 65535 is 4294836225, too large for a signed 32-bit
    // integer.
    const std::int64_t pixels = std::int64_t{plan.test_width} * plan.test_height;
    if (pixels > opt.max_pixels) {
      throw UsageError("--size " + std::to_string(plan.test_width) + "x" +
                       std::to_string(plan.test_height) + " is " + std::to_string(pixels) +
                       " pixels, over the budget of " + std::to_string(opt.max_pixels) +
                       " (--max-pixels)");
    }
  }
  // A still input is one file for every frame.
  for (std::size_t i = 0; i < plan.outputs.size(); ++i) {
    // Checked for each output, since a numbered sequence may collide with the input at just one of
    // its frames.
    const std::string& in = plan.InputOf(i);
    if (!in.empty() && SameFile(in, plan.outputs[i])) {
      throw UsageError("output \"" + plan.outputs[i] + "\" would overwrite the input");
    }
  }
  if (!opt.save_preset.empty()) {
    for (const auto& out : plan.outputs) {
      if (SameFile(out, opt.save_preset)) {
        throw UsageError("--save-preset \"" + opt.save_preset + "\" is also the output");
      }
    }
    for (const auto& in : plan.inputs) {
      if (SameFile(in, opt.save_preset)) {
        throw UsageError("--save-preset \"" + opt.save_preset + "\" would overwrite the input");
      }
    }
  }
  return plan;
}

// One line on stderr, not interleaved with a codec's output caught meanwhile.
void Say(const std::string& line) {
  // Another thread's capture makes this wait until stderr is restored. The lock is recursive, so a
  // thread that is capturing itself gets through, and its line lands in the captured text.
  const std::lock_guard lock(StderrLock());
  std::fprintf(stderr, "quenvale: %s\n", line.c_str());
}

// Keeps only the frames of one chunk of the plan.
void NarrowToChunk(RenderPlan& plan, const Chunk& chunk) {
  // The range is worked out from the full frame list before any list is cut, and the frames
  // themselves are cut last because the test on the inputs compares against their number.
  const ChunkRange r = ChunkOf(plan.frames.size(), chunk);
  // The tail is erased first so that begin still counts from the original start. For a range of 3
  // to 6 out of 10, entries 6 to 9 go, then 0 to 2, leaving 3, 4 and 5.
  const auto keep = [&](auto& v) {
    v.erase(v.begin() + static_cast<std::ptrdiff_t>(r.end), v.end());
    v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(r.begin));
  };
  // A single input shared by the frames has one entry and must stay whole.
  if (plan.inputs.size() == plan.frames.size() && plan.inputs.size() > 1) keep(plan.inputs);
  keep(plan.outputs);
  keep(plan.subimages);
  keep(plan.frames);
}

// Everything that decides a frame's bytes but its number (and the input's
// contents, stamped per frame): what a frame's record is checked against.
nlohmann::json DigestedSettings(const RenderOptions& opt, const RenderPlan& plan,
                                const ParamSettings& settings, const Host& host) {
  // Whatever is added to or changed in this document changes the digest, so frames recorded
  // earlier no longer count as current and render again. The module enters by the digest of its
  // file, so a rebuilt module has the same effect.
  nlohmann::json j{{"parameters", settings.ToJson()},
                   {"depth", opt.depth},
                   {"downsample", opt.downsample},
                   {"rate", {plan.rate.num, plan.rate.den}},
                   {"input", opt.input},
                   {"subimage", opt.subimage.value_or(-1)},
                   {"fixnan", opt.fixnan},
                   {"module", DigestOfFile(host.module().path())}};
  // This key and the two below are added when they apply, so the digest of a run without them does
  // not depend on values it does not use.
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
  // The guard calls f during stack unwinding, where an exception leaving the destructor would end
  // the program, so f has to deal with its own failures.
  explicit OnUnwind(F f) : f_(std::move(f)) {}
  ~OnUnwind() {
    if (std::uncaught_exceptions() > entered_) f_();
  }
  OnUnwind(const OnUnwind&) = delete;
  OnUnwind& operator=(const OnUnwind&) = delete;

 private:
  F f_;
  // Counting is what makes this work inside another unwinding: a guard built while one exception
  // is in flight starts at 1 and fires at 2, where a plain test for any exception would fire on a
  // normal exit.
  int entered_ = std::uncaught_exceptions();
};

// The output's set-up: a movie takes its size, alpha, depth and audio from
// the input. `digest` gives each image file a record (farm renders).
FrameSinkSetup SinkSetup(const RenderOptions& opt, const RenderPlan& plan,
                         const MovieFrameSource* movie, const LayerInput* still, bool own_times,
                         const std::string& digest) {
  // The movie and the still are passed on as pointers, not copies, so both have to stay alive and
  // in place while the setup or something built from it uses them.
  FrameSinkSetup s;
  s.output = opt.output;
  s.movie = plan.movie_out;
  s.say = Say;
  s.max_pixels = opt.max_pixels;
  // The digest is empty outside farm renders, and the setup then leaves its settings and
  // instruction set blank.
  if (!digest.empty()) {
    s.settings = digest;
    s.simd = qb::SimdTargetName(qb::SimdTargetFromEnvironment());
  }
  s.codec = opt.codec;
  s.quality = opt.quality;
  s.depth = opt.depth;
  s.data_type = opt.data_type;
  s.downsample = opt.downsample;
  s.audio = !opt.no_audio;
  s.input_movie = movie;
  s.input = opt.input;
  // The frame list may be empty after NarrowToChunk, and calling back() on an empty list is
  // undefined.
  if (!plan.frames.empty()) s.last_frame = plan.frames.back();
  if (still) {
    s.still = &still->world;
    s.still_bits = still->bits;
  }
  s.own_times = own_times;
  s.rate = plan.rate;
  return s;
}

// Resolves the input, makes the plan, narrows it to a chunk, looks for frames that are already
// current, checks files, and then hands everything to the render loop. --plan and a lone
// --save-preset return on the way, before a sink is made. Problems are thrown for main to turn
// into an exit code, except input that ran out, which is returned as one after the summary.
int RunRender(const Host& host, const RenderOptions& opt) {
  ParamSettings settings(SetUp(host));
  if (!opt.preset.empty()) settings.LoadPreset(opt.preset);
  for (const auto& s : opt.sets) settings.SetFromAssignment(s);
  std::optional<ImageFileInfo> file;
  std::unique_ptr<FrameSource> source;
  MovieFrameSource* movie = nullptr;  // the source, when it is a movie
  // A numbered input is not opened here. Its file description stays empty, which is how Plan tells
  // a sequence from a single file.
  if (!opt.input.empty() && !AsUsage([&] { return HasFramePattern(opt.input); })) {
    // Known movie names go to FFmpeg; other files to the image library, and
    // to FFmpeg when that cannot read them but a demuxer knows the content,
    // or when the image library itself only reads them as a movie.
    bool as_movie = IsMovieName(opt.input);
    if (!as_movie) {
      try {
        file = ProbeImage(opt.input, opt.max_pixels);
        as_movie = file->movie;
      } catch (const InputOutputError&) {
        // The image library's own error is rethrown unless the content turns out to be a movie, so
        // a broken picture is still reported as a picture.
        if (!IsMovieContent(opt.input)) throw;
        as_movie = true;
      }
    }
    if (as_movie) {
      auto m = std::make_unique<MovieFrameSource>(
          opt.input,
          MovieReadOptions{.max_pixels = opt.max_pixels, .autorotate = !opt.no_autorotate});
      // The plain pointer is taken before ownership moves to source. It stays valid because source
      // is not replaced when movie is set.
      movie = m.get();
      // Renders at 8 bits without a proxy take 8-bit frames without a float copy.
      movie->DecodeToWorld8(opt.downsample <= 1 && (opt.depth == 0 || opt.depth == 8));
      source = std::move(m);
      const MovieInfo& info = movie->info();
      ImageFileInfo f;
      f.movie = true;
      // A clip's frames are presented to Plan as subimages, which is what its range check and
      // default frame list count. The clip's 64-bit frame number is capped to fit the int.
      f.subimages = static_cast<int>(std::min<std::int64_t>(info.frames, INT32_MAX));
      f.fps_num = info.fps_num;
      f.fps_den = info.fps_den;
      file = f;
    }
  }
  RenderPlan plan = Plan(opt, file);
  std::optional<Chunk> chunk;
  if (opt.chunk_given) {
    // Parsed whenever the option was present, so an empty text reaches the parser and is rejected
    // there instead of meaning the whole job. The environment is handed in for the form that takes
    // its numbers from a scheduler.
    chunk = AsUsage([&] { return ParseChunk(opt.chunk, opt.chunk_count, ProcessEnvironment()); });
    NarrowToChunk(plan, *chunk);
  } else if (opt.chunk_count != 0) {
    throw UsageError("--chunk-count goes with --chunk env");
  }
  // Farm renders record each frame's settings, so a resumed one can tell a
  // current frame from a stale or half-finished one.
  const bool farm = chunk || opt.skip_existing || opt.plan_only;
  // The digest is taken after preset, assignments and plan are final. It does not depend on which
  // chunk was chosen, so frames written by one split of the job are still recognised under
  // another.
  const std::string digest =
      farm ? SettingsDigest(DigestedSettings(opt, plan, settings, host)) : std::string();
  // One flag for each output, 0 meaning it has to be rendered. With --save-preset alone there are
  // no outputs and the vector is empty; that case returns below before anything indexes it.
  std::vector<char> current(plan.outputs.size(), 0);
  // Frames of a movie output share one file and cannot be skipped one by one, so --skip-existing
  // marks nothing there.
  if ((opt.skip_existing && !plan.movie_out) || opt.plan_only) {
    for (std::size_t i = 0; i < plan.outputs.size(); ++i) {
      std::string why;
      // A frame counts as current only against the same settings, the same frame number and the
      // same input stamp; a reason, where one is given, is passed on as a note.
      current[i] = FrameIsCurrent(plan.outputs[i], digest, plan.frames[i],
                                  InputStamp(plan.InputOf(i)), opt.skip_check, &why);
      if (!why.empty()) Say("note: " + why + "; the frame renders again");
    }
  }
  if (opt.plan_only) {
    nlohmann::json frames = nlohmann::json::array();
    for (std::size_t i = 0; i < plan.outputs.size(); ++i) {
      frames.push_back(
          {{"frame", plan.frames[i]}, {"output", plan.outputs[i]}, {"current", current[i] != 0}});
    }
    std::printf("%s\n",
                nlohmann::json{{"settings_digest", digest}, {"frames", frames}}.dump(2).c_str());
    return kExitOk;
  }
  // Plan accepts a missing output only together with --save-preset, so the preset's name is known
  // to be set here.
  if (opt.output.empty()) {
    WriteTextFile(opt.save_preset, settings.PresetText());
    return kExitOk;
  }
  if (!plan.movie_out && (!opt.codec.empty() || opt.quality >= 0)) {
    throw UsageError("--codec and --quality are for movie outputs (.mp4, .mov, .mkv, .webm)");
  }
  // Frames at their own presentation times, unless a rate or time is given.
  const bool own_times = movie && !opt.fps_given && !plan.fixed_time;

  // Inputs and outputs that cannot work are reported before anything is written.
  std::optional<LayerInput> still;
  // Inputs read anew for every frame: numbered files, or a movie's frames.
  const bool input_sequence = (!opt.input.empty() && HasFramePattern(opt.input)) || plan.movie;
  if (opt.input.empty()) {
    source = MakeTestImageSource(plan.test_width, plan.test_height);
  } else if (!movie) {
    ImageSourceOptions o;
    o.max_pixels = opt.max_pixels;
    o.fixnan = opt.fixnan;
    o.say = Say;
    // The still flag decides how the rest runs: a still is read once just below, while a numbered
    // sequence is left for the loop to read frame by frame.
    source = MakeImageSource(std::move(o), /*still=*/!input_sequence);
  }
  if (source->Still()) {
    MovieFrame first;
    std::string why;
    source->Read(plan.frames.front(), opt.input, plan.subimages.front(), first, why);
    // Conversion to the render depth and proxy size also happens once here, and the loop gets the
    // same layer for each frame.
    still = MakeLayer(std::move(first.image), opt.depth, opt.downsample);
  }
  // A separate pass ahead of the loop, so an unreadable input or unwritable output at the last
  // frame is reported before the first one is rendered. Frames that will be skipped are not
  // checked.
  for (std::size_t i = 0; i < plan.frames.size(); ++i) {
    if (current[i]) continue;
    source->Check(plan.InputOf(i));
    if (!plan.movie_out) CheckWritable(plan.outputs[i]);
  }
  // The sink is given the address of the layer inside still, so still must not be reassigned from
  // here on. It is declared earlier and therefore outlives the sink.
  const std::unique_ptr<FrameSink> sink =
      MakeFrameSink(SinkSetup(opt, plan, movie, still ? &*still : nullptr, own_times, digest));
  // Written after the checks above, so a run they turn down leaves an existing preset as it was.
  if (!opt.save_preset.empty()) WriteTextFile(opt.save_preset, settings.PresetText());
  if (movie && !movie->info().note.empty()) {
    Say("note: " + movie->info().note);
  }

  // Timing starts here, so the reported total leaves out probing, planning, checks and the first
  // read of a still.
  const auto start = std::chrono::steady_clock::now();
  nlohmann::json summary;
  RenderLoopResult done;
  // A chunk that fails part way still reports what it did.
  // Frames rendered, skipped and failed, for farm reports.
  const auto tally = [&](const nlohmann::json& failed) {
    // Sorts the frame entries into rendered and skipped by whether they carry a "skipped" key. It
    // reads summary["frames"], which has to be filled in before the call.
    summary["settings_digest"] = digest;
    nlohmann::json rendered = nlohmann::json::array(), skipped = nlohmann::json::array();
    for (const auto& e : summary["frames"]) {
      (e.contains("skipped") ? skipped : rendered).push_back(e["frame"]);
    }
    summary["rendered"] = rendered;
    summary["skipped"] = skipped;
    summary["failed"] = failed;
  };
  // Declared after summary, done and chunk, so it is destroyed before them and its references are
  // still good while the stack unwinds. It stores the document instead of printing it, because the
  // error message is not known yet.
  const OnUnwind report_failure([&] {
    if (!opt.json || !chunk) return;
    summary["frames"] = std::move(done.frames);
    tally({done.failed_at});
    failed_run_document = summary;
  });
  // Filled in before the loop so that a chunk that fails part way still names its index and frames
  // in the stored document.
  if (chunk) {
    summary["chunk"] = {{"index", chunk->index},
                        {"count", chunk->count},
                        {"from", chunk->source},
                        {"frames", plan.frames}};
  }
  // Results are collected in done, which belongs to this function, rather than returned: when the
  // loop throws, the entries made so far remain for report_failure.
  RunRenderLoop(RenderLoop{.plan = plan,
                           .current = current,
                           .source = *source,
                           .still = still ? &*still : nullptr,
                           .sink = *sink,
                           .host = host,
                           .settings = settings,
                           .downsample = opt.downsample,
                           .depth = opt.depth,
                           .movie = movie ? &movie->info() : nullptr,
                           .own_times = own_times,
                           .input = opt.input,
                           .progress = opt.progress,
                           .quiet = opt.quiet,
                           .say = Say},
                done);
  // Input that ran out early does not throw. The frames that could be read are kept and summarised
  // as usual, and the text set here turns the exit code into the input/output one.
  const std::string& unread = done.unread;
  summary["frames"] = std::move(done.frames);
  if (opt.json) {
    summary["module"] = host.module().path();
    summary["parameters"] = settings.ToJson();
    summary["downsample"] = opt.downsample;
    summary["simd"] = qb::SimdTargetName(qb::SimdTargetFromEnvironment());
    // Runs after the frames have moved into the summary, which tally reads. Reaching this point
    // means no frame threw, hence the empty list of failures.
    if (farm) tally(nlohmann::json::array());
    summary["total_seconds"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!unread.empty()) {
      summary["error"] = unread;
      summary["exit"] = kExitInputOutput;
    }
    std::printf("%s\n", summary.dump(2).c_str());
  }
  if (!unread.empty()) {
    // Flushed so that the summary comes out ahead of the error line when both streams go to the
    // same place; stdout may be buffered while stderr is not.
    std::fflush(stdout);
    std::fprintf(stderr, "quenvale: %s\n", unread.c_str());
    return kExitInputOutput;
  }
  return kExitOk;
}

int RunParams(const Host& host, bool json) {
  const auto& declared = SetUp(host);
  if (json) {
    std::printf("%s\n", ParamsToJson(declared).dump(2).c_str());
  } else {
    std::printf("%s", DescribeParams(declared).c_str());
    // Built for its display names, not for values. Where one contains a slash the group is needed
    // to tell parameters apart, and those names are gathered for the closing hint.
    const ParamSettings names(declared);
    std::string shared;
    for (std::size_t i = 0; i < declared.size(); ++i) {
      const std::string key = names.DisplayName(i);
      if (key.find('/') != std::string::npos) shared += (shared.empty() ? "" : ", ") + key;
    }
    std::printf("\nSet values with quenvale render --set Name=value%s.\n",
                shared.empty() ? "" : ("; names that repeat as Group/Name: " + shared).c_str());
  }
  return kExitOk;
}

// The render path's instruction-set targets this processor runs, and the one
// a frame would take now.
nlohmann::json SimdJson() {
  // Asks about each known target in number order, so the list follows the order of the
  // enumeration. The chosen one depends on the environment variable, which main sets from --simd
  // before this runs.
  nlohmann::json available = nlohmann::json::array();
  for (std::int32_t i = 0; i < qb::kSimdTargetCount; ++i) {
    const auto t = static_cast<qb::SimdTarget>(i);
    if (qb::SimdTargetAvailable(t)) available.push_back(qb::SimdTargetName(t));
  }
  return {{"available", available},
          {"chosen", qb::SimdTargetName(qb::SimdTargetFromEnvironment())}};
}

int RunAbout(const Host& host, bool json) {
  const auto about = host.About();
  if (about.err != PF_Err_NONE) {
    throw ModuleSetupError("About failed with error " + std::to_string(about.err));
  }
  // Registration and the resource description are fetched after About has succeeded, and both are
  // printed before any disagreement between them is raised.
  const auto registration = host.Register();
  const auto pipl = host.CheckResourceDescription();
  std::string text = about.text;
  // The module's text may break lines with carriage returns, which on a terminal would overprint
  // the line. The JSON form keeps the text as the module gave it.
  std::replace(text.begin(), text.end(), '\r', '\n');
  if (json) {
    nlohmann::json j{{"about", about.text},
                     {"name", registration.args.name},
                     {"match_name", registration.args.match_name},
                     {"category", registration.args.category},
                     {"entry_point", registration.args.entry_point},
                     {"api_version", std::to_string(registration.args.api_version) + "." +
                                         std::to_string(registration.args.api_subversion)},
                     {"pipl_bytes", pipl.bytes.size()},
                     {"pipl_properties", pipl.pipl.properties.size()},
                     {"consistent", pipl.mismatches.empty()},
                     {"mismatches", pipl.mismatches},
                     {"simd", SimdJson()}};
    std::printf("%s\n", j.dump(2).c_str());
  } else {
    std::printf("%s\n\n", text.c_str());
    std::printf("Registration: \"%s\" (%s) in \"%s\", entry %s, API %d.%d\n",
                registration.args.name.c_str(), registration.args.match_name.c_str(),
                registration.args.category.c_str(), registration.args.entry_point.c_str(),
                registration.args.api_version, registration.args.api_subversion);
    std::printf("\n%s", qb::standin::FormatPipl(pipl).c_str());
    std::string offered;
    const nlohmann::json simd = SimdJson();
    for (const auto& name : simd["available"]) offered += " " + name.get<std::string>();
    std::printf("\nRender path: this processor runs%s; chosen: %s\n", offered.c_str(),
                qb::SimdTargetName(qb::SimdTargetFromEnvironment()));
  }
  // The report is flushed before a mismatch is thrown, so its details come out ahead of the error
  // line that sums them up.
  std::fflush(stdout);
  if (!pipl.mismatches.empty()) {
    throw ModuleSetupError("the resource description disagrees with registration or global setup");
  }
  return kExitOk;
}

// A value from outside, fit for one line: at most 40 bytes, no control characters.
std::string Excerpt(const std::string& text) {
  std::string s = text.substr(0, 40);
  for (char& c : s) {
    // The cast matters where char is signed: bytes of 0x80 and above would be negative, fall below
    // 0x20 and each turn into a question mark.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  // Compares against the original length, so the dots appear when something was cut: 40 bytes come
  // back unchanged, 41 come back as 40 and "...".
  return text.size() > s.size() ? s + "..." : s;
}

// The module takes a name it does not know as "auto", silently: said here.
void WarnAboutSimdVariable() {
  const char* value = std::getenv(qb::kSimdEnvironmentVariable);
  if (qb::SimdRequestRecognised(value)) return;
  std::fprintf(stderr,
               "quenvale: warning: %s=\"%s\" is not an instruction set (scalar, sse2, sse4, "
               "avx2, avx512 or auto): using auto\n",
               qb::kSimdEnvironmentVariable, Excerpt(value).c_str());
}

// Whether the command line asks for JSON, read from the words themselves so
// that a run failing before or while its options are parsed still answers.
bool WantsJson(int argc, char** argv) {
  // Starts at 1 to pass over the program's own name and looks for the exact word, whichever
  // subcommand it follows.
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--json") return true;
  }
  return false;
}

// One line on stderr and, under --json, one document on stdout: the failed
// run's own summary where it made one, with "error" and "exit" added.
int Fail(int code, const std::string& message, bool json) {
  // Also returns the code it was given, so that a handler in main can report and leave in one
  // statement. Earlier output is flushed first to keep the order of the two streams.
  std::fflush(stdout);
  if (json) {
    // Without a stored document the answer is an object holding just the message and the code. The
    // stored one is moved out, so it can be used once.
    nlohmann::json doc =
        failed_run_document ? std::move(*failed_run_document) : nlohmann::json::object();
    doc["error"] = message;
    doc["exit"] = code;
    // A message may quote a file name that is not valid UTF-8, on which a strict dump throws. The
    // replace handler puts a substitute character there, so the failure can still be reported.
    std::printf("%s\n", doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    std::fflush(stdout);
  }
  std::fprintf(stderr, "quenvale: %s\n", message.c_str());
  return code;
}

constexpr char kDescription[] =
    "quenvale renders image files, sequences and movies through the Quenvale Blur effect module,\n"
    "driving it as the host application does.";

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
  what the effect renders in. Image outputs store -d's type if given, else --depth's, else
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
  another encoder. The input's times are kept and its audio copied (--no-audio: none).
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

// Signal handling and the environment come first, then the farm command, which does its own
// parsing. The remaining commands share one parser, and after it one try block loads the module,
// runs the command and turns each kind of exception into its exit code.
int main(int argc, char** argv) {
  // Before anything writes a file: no signal leaves a temporary one, and a
  // closed stderr (render ... 2>&1 | head) does not end the run.
  InstallInterruptCleanup();
  // Library logging stays quiet; SVT-AV1 reads its level only from the
  // environment, so it is set here, before any thread, unless the user set it.
  setenv("SVT_LOG", "1", 0);
  // The farm front end takes the scheduler's options verbatim: parsed apart.
  if (argc > 1 && std::string(argv[1]) == "farm") return qb::cli::RunFarm(argc - 2, argv + 2);
  CLI::App app{kDescription, "quenvale"};
  // Exactly one command has to be given, which is what lets the dispatch further down treat about
  // as the remaining case.
  app.require_subcommand(1);
  // Options of the program (--module, --threads) also after the command.
  app.fallthrough();
  app.set_version_flag("--version", "quenvale 1.0.0");
  app.footer(
      "Run quenvale render --help for the renderer's options.\n"
      "Exit codes: 0 done, 2 usage, 3 input/output, 4 module, 5 render or out of memory.");
  std::string module_path;
  int threads = 0;
  app.add_option("--module", module_path,
                 "Effect module to load (default: $QUENVALE_MODULE, else the installed one or the "
                 "one built beside)");
  app.add_option("--threads", threads, "Render threads (default: all cores)")
      ->check(CLI::Range(1, 1024));
  std::string simd;
  app.add_option("--simd", simd,
                 "Instruction set of the render path: scalar, sse2, sse4, avx2, avx512 or auto "
                 "(default: $QUENVALE_SIMD, else auto); one this processor lacks falls back to "
                 "the best it has")
      ->check(CLI::IsMember({"scalar", "sse2", "sse4", "avx2", "avx512", "auto"}));

  // The options below are bound to the members of this object by reference and filled in during
  // parsing, so it has to stay in place until the command has run.
  RenderOptions ro;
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
  // Notes that the option was present, since an empty text alone looks the same as a missing
  // option.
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
  // Together with the next line this makes --time, --frame and --frames exclude one another in
  // each pairing, so Plan need not rank --frame against --frames.
  time_opt->excludes(frame_opt)->excludes(frames_opt);
  frame_opt->excludes(frames_opt);
  // The accepted values leave out 0, which the field keeps when the option is missing and which
  // stands for the input's own depth.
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
  // An explicit 0 is refused, so 0 can mean that no limit was given; it is replaced by the
  // machine's budget before any command runs.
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
  // The range starts at 0, so the field's -1 still means not given, and RunRender can refuse a
  // quality of 0 or more for image outputs.
  render
      ->add_option("--quality", ro.quality,
                   "Movie quality, CRF-style: lower is better (H.264 default 18, VP9 31)")
      ->check(CLI::Range(0, 63));
  render->add_flag("--no-audio", ro.no_audio,
                   "Leave the input movie's audio out of a movie output");
  render->add_flag("--no-autorotate", ro.no_autorotate,
                   "Read a movie's frames as coded, not turned as its display matrix says");
  std::string skip_value;
  // The text in braces is the value a bare --skip-existing stands for, so the callback sees
  // "times" for it and "content" for --skip-existing=content.
  render
      ->add_flag("--skip-existing{times}", skip_value,
                 "Leave frames that are complete and were rendered with the same settings "
                 "(resumed farm jobs; each frame's record is in .quenvale/frames/ beside it); "
                 "=content also compares each frame's bytes with its record's digest")
      ->each([&](const std::string& v) {
        if (v != "times" && v != "content") {
          // CLI11's own error type makes this a parse error, which main reports as a usage
          // failure. The quoted value is cut to 40 bytes to keep the line short.
          throw CLI::ValidationError("--skip-existing",
                                     "takes times or content, got \"" + v.substr(0, 40) + "\"");
        }
        ro.skip_existing = true;
        if (v == "content") ro.skip_check = SkipCheck::kContent;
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

  // Registered so that the command shows up in the help. With farm as the first word the program
  // has already branched off above, so a match here means that options came before it.
  auto* farm =
      app.add_subcommand("farm",
                         "Render over a Slurm cluster: farm submit, status, resume, verify "
                         "(quenvale farm --help)");
  bool params_json = false, about_json = false;
  auto* params = app.add_subcommand("params", "List the effect's parameters");
  params->add_flag("--json", params_json, "As JSON");
  auto* about = app.add_subcommand("about", "About text, registration and resource facts");
  about->add_flag("--json", about_json, "As JSON");
  LookOptions lo;
  auto* look = AddLookCommand(app, lo);

  // Worked out before parsing, because a parse failure leaves the parsed flags unset and the
  // answer still has to come in the requested form.
  const bool json = WantsJson(argc, argv);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    // Success is itself a kind of ParseError in CLI11, so it has to be caught first or --help
    // would be reported as a usage error.
    return app.exit(e);  // --help, --version
  } catch (const CLI::ParseError& e) {
    return Fail(kExitUsage, std::string(e.what()) + " (see quenvale --help)", json);
  }

  try {
    // The module reads both variables when a frame starts.
    if (threads > 0) {
      ::setenv(qb::kThreadsEnvironmentVariable, std::to_string(threads).c_str(), 1);
    }
    // The last argument lets the option replace a value the user already had in the environment.
    // This has to come before the warning below, which judges the value that will take effect.
    if (!simd.empty()) ::setenv(qb::kSimdEnvironmentVariable, simd.c_str(), 1);
    WarnAboutSimdVariable();
    // Filled in once, ahead of planning, so that the probe, the plan, the reader and the sink work
    // to the same limit.
    if (ro.max_pixels == 0) ro.max_pixels = DefaultPixelBudget();
    // Progress stays on the real stderr while codecs' output is caught.
    if (const int fd = ::fcntl(2, F_DUPFD_CLOEXEC, 3); fd >= 0) {
      // Once fdopen succeeds the stream owns the descriptor, so it is closed by hand only on
      // failure. Progress then stays on stderr itself, the field's default.
      if (std::FILE* stream = ::fdopen(fd, "w"); stream != nullptr) {
        ro.progress = stream;
      } else {
        ::close(fd);
      }
    }
#if defined(QB_DEFAULT_MODULE_PATH)
    if (module_path.empty())
      module_path = qb::standin::DefaultModulePath(argv[0], QB_DEFAULT_MODULE_PATH);
#else
    if (module_path.empty()) module_path = qb::standin::DefaultModulePath(argv[0], nullptr);
#endif
    // A bare file name would send the loader searching the library path.
    if (std::error_code ec; fs::exists(module_path, ec)) {
      // A path that does not exist is left as it was typed, so that the loader's message names
      // what the user gave.
      module_path = fs::absolute(module_path, ec).string();
    }
    // The module is declared before the host that uses it and is therefore destroyed after it.
    const Module module(module_path);
    const Host host(module);
    // Checked before the other commands, so a farm command placed after an option gets a hint
    // about the order of words.
    if (*farm) throw UsageError("farm comes first: quenvale farm submit ... -- render ...");
    if (*render) return RunRender(host, ro);
    if (*params) return RunParams(host, params_json);
    // Global setup runs here too, because the declared parameters are what the names and values of
    // the look are matched against.
    if (*look) return RunLook(SetUp(host), lo);
    return RunAbout(host, about_json);
  } catch (const UsageError& e) {
    // Handlers are tried in order, so each specific type has to stand before the std::exception at
    // the end, which would otherwise take it and lose its exit code.
    return Fail(kExitUsage, e.what(), json);
  } catch (const InputOutputError& e) {
    return Fail(kExitInputOutput, e.what(), json);
  } catch (const ModuleError& e) {
    return Fail(kExitModule, std::string("module: ") + e.what(), json);
  } catch (const qb::standin::PiplError& e) {
    return Fail(kExitModule, std::string("module: ") + e.what(), json);
  } catch (const ModuleSetupError& e) {
    // The module's path is added here because the setup error does not carry it; module_path is
    // declared outside the try block so that it can be read.
    return Fail(kExitModule, "module \"" + module_path + "\": " + e.what(), json);
  } catch (const RenderError& e) {
    return Fail(kExitRender, e.what(), json);
  } catch (const std::bad_alloc&) {
    // By now unwinding has released the buffers of the failed frame, which leaves room to build
    // the message.
    return Fail(kExitRender,
                "out of memory: the frame needs more than this machine has free "
                "(--downsample, a smaller --size or --max-pixels keep it smaller)",
                json);
  } catch (const std::length_error&) {
    // Standard containers throw length_error when asked for more elements than they can ever hold,
    // so it is reported as a memory problem too.
    return Fail(kExitRender, "out of memory: the frame is too large to hold", json);
  } catch (const std::exception& e) {
    // Whatever has no type of its own above counts as a render failure.
    return Fail(kExitRender, e.what(), json);
  }
}
