// quenvale: renders stills and sequences through the effect module, driven by
// the stand-in host exactly as the host application drives it.
//
//   quenvale render [-i IN] -o OUT [--set Name=value ...] [options]
//   quenvale params [--json]
//   quenvale about  [--json]
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "cli/frame_spec.h"
#include "cli/image_io.h"
#include "cli/param_binding.h"
#include "cli/test_image.h"
#include "core/identity.h"
#include "standin/host.h"
#include "standin/report.h"

namespace {

namespace fs = std::filesystem;
using qb::cli::Image;
using qb::cli::ImageIoError;
using qb::cli::UsageError;
using qb::standin::Depth;
using qb::standin::Host;
using qb::standin::Module;
using qb::standin::ModuleError;
using qb::standin::World;

// Exit codes by class of failure.
enum Exit : int { kOk = 0, kUsage = 2, kInputOutput = 3, kModule = 4, kRender = 5 };

struct RenderError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

constexpr char kModuleFileName[] = "QuenvaleBlur.so";

std::string DefaultModulePath() {
  if (const char* env = std::getenv("QUENVALE_MODULE"); env != nullptr && *env != '\0') return env;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    for (const fs::path& candidate : {exe.parent_path() / kModuleFileName,
                                      exe.parent_path().parent_path() / "host" / kModuleFileName}) {
      if (fs::exists(candidate, ec)) return candidate.string();
    }
  }
#if defined(QB_DEFAULT_MODULE_PATH)
  return QB_DEFAULT_MODULE_PATH;
#else
  return kModuleFileName;
#endif
}

// A frame rate as a fraction: "30", "29.97", "30000/1001".
struct Rate {
  std::int64_t num = 30;
  std::int64_t den = 1;
};

Rate ParseRate(const std::string& text) {
  const std::size_t slash = text.find('/');
  try {
    std::size_t used = 0;
    if (slash != std::string::npos) {
      const std::int64_t num = std::stoll(text.substr(0, slash), &used);
      if (used != slash) throw std::invalid_argument("");
      const std::string rest = text.substr(slash + 1);
      const std::int64_t den = std::stoll(rest, &used);
      if (used != rest.size() || num <= 0 || den <= 0 || num > 1'000'000 || den > 1'000'000) {
        throw std::invalid_argument("");
      }
      return {num, den};
    }
    const double fps = std::stod(text, &used);
    if (used != text.size() || !(fps > 0.0) || fps > 1'000'000.0) throw std::invalid_argument("");
    // Decimal rates to a fraction over 1000 (29.97 -> 29970/1000).
    if (fps == std::floor(fps)) return {static_cast<std::int64_t>(fps), 1};
    return {std::llround(fps * 1000.0), 1000};
  } catch (const std::exception&) {
    throw UsageError("--fps: \"" + text + "\" is not a frame rate (30, 29.97 or 30000/1001)");
  }
}

// The host's frame time: current_time / time_scale seconds.
struct FrameTime {
  A_long current_time = 0;
  A_u_long time_scale = 30;
};

FrameTime TimeOfFrame(std::int64_t frame, const Rate& rate) {
  const std::int64_t t = frame * rate.den;
  if (t > INT32_MAX || t < INT32_MIN || rate.num > INT32_MAX) {
    throw UsageError("frame " + std::to_string(frame) + " is too far out for the host's clock");
  }
  return {static_cast<A_long>(t), static_cast<A_u_long>(rate.num)};
}

FrameTime TimeOfSeconds(double seconds) {
  const double t = std::round(seconds * 1000.0);
  if (!std::isfinite(t) || t > INT32_MAX || t < INT32_MIN) {
    throw UsageError("--time: " + std::to_string(seconds) + " is out of range");
  }
  return {static_cast<A_long>(t), 1000u};
}

Depth DepthFromBits(int bits) {
  return bits == 16 ? Depth::k16 : bits == 32 ? Depth::kFloat : Depth::k8;
}

// A proxy of the layer at 1/factor size: each proxy pixel the mean of its
// factor x factor block (clipped at the far edges), as a host's proxy would be.
Image Downsample(const Image& full, int factor) {
  if (factor <= 1) return full;
  Image proxy;
  proxy.depth = full.depth;
  proxy.width = qb::standin::DownsampledSize(full.width, {1, static_cast<A_u_long>(factor)});
  proxy.height = qb::standin::DownsampledSize(full.height, {1, static_cast<A_u_long>(factor)});
  proxy.rgba.assign(static_cast<std::size_t>(proxy.width) * proxy.height * 4, 0.0f);
  for (std::int32_t y = 0; y < proxy.height; ++y) {
    for (std::int32_t x = 0; x < proxy.width; ++x) {
      double sum[4] = {0, 0, 0, 0};
      int count = 0;
      for (std::int32_t sy = y * factor; sy < std::min(full.height, (y + 1) * factor); ++sy) {
        for (std::int32_t sx = x * factor; sx < std::min(full.width, (x + 1) * factor); ++sx) {
          const float* p = &full.rgba[(static_cast<std::size_t>(sy) * full.width + sx) * 4];
          for (int c = 0; c < 4; ++c) sum[c] += p[c];
          ++count;
        }
      }
      float* d = &proxy.rgba[(static_cast<std::size_t>(y) * proxy.width + x) * 4];
      for (int c = 0; c < 4; ++c) d[c] = static_cast<float>(sum[c] / std::max(count, 1));
    }
  }
  return proxy;
}

// Premultiplied RGBA floats into a host world (alpha first; 8-bit 0..255,
// 16-bit 0..32768, float as is) and back: the only place pixel layouts meet.
World ToWorld(const Image& image, Depth depth) {
  World world(image.width, image.height, depth);
  auto quantise = [](float v, float max) {
    const float t = std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f) * max + 0.5f;
    return static_cast<unsigned>(t);
  };
  for (std::int32_t y = 0; y < image.height; ++y) {
    for (std::int32_t x = 0; x < image.width; ++x) {
      const float* p = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
      switch (depth) {
        case Depth::k8: {
          auto& d = world.At<PF_Pixel8>(x, y);
          d.alpha = static_cast<A_u_char>(quantise(p[3], 255.0f));
          d.red = static_cast<A_u_char>(quantise(p[0], 255.0f));
          d.green = static_cast<A_u_char>(quantise(p[1], 255.0f));
          d.blue = static_cast<A_u_char>(quantise(p[2], 255.0f));
          break;
        }
        case Depth::k16: {
          auto& d = world.At<PF_Pixel16>(x, y);
          d.alpha = static_cast<A_u_short>(quantise(p[3], 32768.0f));
          d.red = static_cast<A_u_short>(quantise(p[0], 32768.0f));
          d.green = static_cast<A_u_short>(quantise(p[1], 32768.0f));
          d.blue = static_cast<A_u_short>(quantise(p[2], 32768.0f));
          break;
        }
        case Depth::kFloat:
          world.At<PF_PixelFloat>(x, y) = {p[3], p[0], p[1], p[2]};
          break;
      }
    }
  }
  return world;
}

Image FromWorld(const World& world) {
  Image image;
  image.width = world.width();
  image.height = world.height();
  image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
  for (std::int32_t y = 0; y < image.height; ++y) {
    for (std::int32_t x = 0; x < image.width; ++x) {
      float* d = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
      switch (world.depth()) {
        case Depth::k8: {
          const auto& s = world.At<PF_Pixel8>(x, y);
          d[0] = s.red / 255.0f, d[1] = s.green / 255.0f, d[2] = s.blue / 255.0f;
          d[3] = s.alpha / 255.0f;
          break;
        }
        case Depth::k16: {
          const auto& s = world.At<PF_Pixel16>(x, y);
          d[0] = s.red / 32768.0f, d[1] = s.green / 32768.0f, d[2] = s.blue / 32768.0f;
          d[3] = s.alpha / 32768.0f;
          break;
        }
        case Depth::kFloat: {
          const auto& s = world.At<PF_PixelFloat>(x, y);
          d[0] = s.red, d[1] = s.green, d[2] = s.blue, d[3] = s.alpha;
          break;
        }
      }
    }
  }
  return image;
}

std::string FormatDuration(double seconds) {
  const auto s = static_cast<long long>(std::max(0.0, std::round(seconds)));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
  return buf;
}

// A progress bar on a terminal; one plain line per frame otherwise (farm logs).
class Progress {
 public:
  Progress(std::size_t total, bool quiet) : total_(total), quiet_(quiet), tty_(::isatty(2) != 0) {}

  void FrameDone(std::size_t done, std::int64_t frame, const std::string& path, double seconds,
                 double elapsed, bool skipped) {
    if (quiet_) return;
    const double left = done == 0 ? 0.0 : elapsed / static_cast<double>(done) * static_cast<double>(total_ - done);
    if (tty_) {
      constexpr int kWidth = 30;
      const int filled = static_cast<int>(kWidth * done / std::max<std::size_t>(total_, 1));
      std::fprintf(stderr, "\r[%s%s] %zu/%zu frames, %s left ", std::string(filled, '#').c_str(),
                   std::string(kWidth - filled, '.').c_str(), done, total_,
                   FormatDuration(left).c_str());
      if (done == total_) std::fprintf(stderr, "\n");
    } else {
      std::fprintf(stderr, "quenvale: frame %lld (%zu/%zu) %s %s, %.2f s, %s left\n",
                   static_cast<long long>(frame), done, total_, skipped ? "skipped" : "->",
                   path.c_str(), seconds, FormatDuration(left).c_str());
    }
    std::fflush(stderr);
  }

 private:
  std::size_t total_;
  bool quiet_;
  bool tty_;
};

struct RenderOptions {
  std::string input;
  std::string output;
  std::vector<std::string> sets;
  std::string preset;
  std::string save_preset;
  std::optional<double> time;
  std::optional<std::int64_t> frame;
  std::string fps = "30";
  std::string frames;
  int depth = 0;  // 0: the input's
  int downsample = 1;
  std::string size = "320x180";
  bool skip_existing = false;
  bool json = false;
  bool quiet = false;
};

int RunRender(const Host& host, const RenderOptions& opt) {
  const auto& declared = host.Params();
  qb::cli::ParamSettings settings(declared);
  if (!opt.preset.empty()) settings.LoadPreset(opt.preset);
  for (const auto& s : opt.sets) settings.SetFromAssignment(s);
  if (!opt.save_preset.empty()) settings.SavePreset(opt.save_preset);

  if (opt.time && (opt.frame || !opt.frames.empty())) {
    throw UsageError("--time cannot be combined with --frame or --frames");
  }
  if (opt.frame && !opt.frames.empty()) throw UsageError("give --frame or --frames, not both");
  const Rate rate = ParseRate(opt.fps);
  std::vector<std::int64_t> frames;
  if (!opt.frames.empty()) {
    try {
      frames = qb::cli::ParseFrameList(opt.frames);
    } catch (const std::invalid_argument& e) {
      throw UsageError(e.what());
    }
  } else {
    frames.push_back(opt.frame.value_or(0));
  }
  const bool sequence = !opt.frames.empty();
  try {
    if (frames.size() > 1 && !qb::cli::HasFramePattern(opt.output)) {
      throw UsageError("--output needs a frame pattern (#, @ or %04d) to write " +
                       std::to_string(frames.size()) + " frames");
    }
    // Malformed patterns are reported before anything renders.
    (void)qb::cli::ExpandFramePattern(opt.output, frames.front());
    if (!opt.input.empty()) (void)qb::cli::ExpandFramePattern(opt.input, frames.front());
  } catch (const std::invalid_argument& e) {
    throw UsageError(e.what());
  }
  if (opt.downsample < 1 || opt.downsample > 64) throw UsageError("--downsample takes 1 to 64");
  if (opt.depth != 0 && opt.depth != 8 && opt.depth != 16 && opt.depth != 32) {
    throw UsageError("--depth takes 8, 16 or 32");
  }
  int test_width = 0, test_height = 0;
  if (opt.input.empty()) {
    char x = 0;
    if (std::sscanf(opt.size.c_str(), "%d%c%d", &test_width, &x, &test_height) != 3 || x != 'x' ||
        test_width < 1 || test_height < 1 || test_width > 16384 || test_height > 16384) {
      throw UsageError("--size takes WIDTHxHEIGHT, for example 480x270");
    }
  }
  const bool input_sequence = !opt.input.empty() && qb::cli::HasFramePattern(opt.input);
  for (std::int64_t f : frames) {
    const std::string out = qb::cli::ExpandFramePattern(opt.output, f);
    if (!opt.input.empty() && qb::cli::SameFile(qb::cli::ExpandFramePattern(opt.input, f), out)) {
      throw UsageError("output \"" + out + "\" would overwrite the input");
    }
  }

  std::optional<Image> still;
  auto load = [&](std::int64_t f) -> Image {
    if (opt.input.empty()) {
      Image image;
      image.width = test_width;
      image.height = test_height;
      image.rgba = qb::cli::MakeTestImage(test_width, test_height);
      image.depth = 8;
      return image;
    }
    return qb::cli::ReadImage(qb::cli::ExpandFramePattern(opt.input, f));
  };

  const auto params = settings.Apply();
  const auto start = std::chrono::steady_clock::now();
  Progress progress(frames.size(), opt.quiet);
  nlohmann::json summary;
  summary["frames"] = nlohmann::json::array();
  std::size_t done = 0;
  for (std::int64_t f : frames) {
    const auto frame_start = std::chrono::steady_clock::now();
    const std::string out_path = qb::cli::ExpandFramePattern(opt.output, f);
    nlohmann::json entry{{"frame", f}, {"output", out_path}};
    std::error_code ec;
    if (opt.skip_existing && fs::exists(out_path, ec)) {
      entry["skipped"] = true;
      summary["frames"].push_back(entry);
      ++done;
      progress.FrameDone(done, f, out_path, 0.0,
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                         true);
      continue;
    }
    if (!still || input_sequence) still = load(f);
    const Image& full = *still;
    const Image layer = Downsample(full, opt.downsample);
    const int bits = opt.depth != 0 ? opt.depth : full.depth;
    const Depth depth = DepthFromBits(bits);
    const World input = ToWorld(layer, depth);
    World output(layer.width, layer.height, depth);

    qb::standin::RenderRequest request;
    request.input = &input;
    request.output = &output;
    request.params = &params;
    const FrameTime t = opt.time ? TimeOfSeconds(*opt.time) : TimeOfFrame(f, rate);
    request.current_time = t.current_time;
    request.time_scale = t.time_scale;
    request.downsample_x = {1, static_cast<A_u_long>(opt.downsample)};
    request.downsample_y = {1, static_cast<A_u_long>(opt.downsample)};
    request.layer_width = full.width;
    request.layer_height = full.height;
    const auto result = host.Render(request);
    if (result.err != PF_Err_NONE) {
      throw RenderError("render of frame " + std::to_string(f) + " failed with error " +
                        std::to_string(result.err));
    }
    for (const auto& line : result.report.anomalies) {
      std::fprintf(stderr, "quenvale: warning: %s\n", line.c_str());
    }
    qb::cli::WriteImage(out_path, FromWorld(output), bits);

    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - frame_start).count();
    entry["seconds"] = seconds;
    entry["width"] = layer.width;
    entry["height"] = layer.height;
    entry["depth"] = bits;
    entry["time"] = static_cast<double>(t.current_time) / t.time_scale;
    summary["frames"].push_back(entry);
    ++done;
    progress.FrameDone(done, f, out_path, seconds,
                       std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                       false);
  }
  if (opt.json) {
    summary["module"] = host.module().path();
    summary["sequence"] = sequence;
    summary["parameters"] = settings.ToJson();
    summary["total_seconds"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s\n", summary.dump(2).c_str());
  }
  return kOk;
}

int RunParams(const Host& host, bool json) {
  const auto& declared = host.Params();
  if (json) {
    std::printf("%s\n", qb::cli::ParamsToJson(declared).dump(2).c_str());
  } else {
    std::printf("%s", qb::cli::DescribeParams(declared).c_str());
  }
  return kOk;
}

int RunAbout(const Host& host, bool json) {
  const auto about = host.About();
  const auto registration = host.Register();
  const auto pipl = host.CheckResourceDescription();
  std::string text = about.text;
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
                     {"mismatches", pipl.mismatches}};
    std::printf("%s\n", j.dump(2).c_str());
  } else {
    std::printf("%s\n\n", text.c_str());
    std::printf("Registration: \"%s\" (%s) in \"%s\", entry %s, API %d.%d\n",
                registration.args.name.c_str(), registration.args.match_name.c_str(),
                registration.args.category.c_str(), registration.args.entry_point.c_str(),
                registration.args.api_version, registration.args.api_subversion);
    std::printf("\n%s", qb::standin::FormatPipl(pipl).c_str());
  }
  if (about.err != PF_Err_NONE) throw RenderError("About failed with error " + std::to_string(about.err));
  return pipl.mismatches.empty() ? kOk : kModule;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "quenvale: renders image files and sequences through the Quenvale Blur effect module.\n"
      "Images are read and written with OpenImageIO and handed to the effect premultiplied,\n"
      "as the host does: straight-alpha files such as PNG are associated on reading and\n"
      "dissociated on writing, so they round-trip."};
  app.require_subcommand(1);
  std::string module_path;
  int threads = 0;
  app.add_option("--module", module_path, "Effect module to load (default: the one built beside)");
  app.add_option("--threads", threads, "Render threads (default: all cores)")->check(CLI::Range(1, 256));

  RenderOptions ro;
  auto* render = app.add_subcommand("render", "Render a still or a sequence");
  render->add_option("-i,--input", ro.input, "Input image or numbered sequence (default: the built-in test image)");
  render->add_option("-o,--output", ro.output, "Output image; #, @ or %04d stand for the frame number")->required();
  render->add_option("--set", ro.sets, "Parameter value, Name=value (Amount=300, Type=Cellular, Center=960,540, Flow/Strength=80)");
  render->add_option("--preset", ro.preset, "Load parameter values from a JSON preset");
  render->add_option("--save-preset", ro.save_preset, "Write the parameter values to a JSON preset");
  render->add_option("--time", ro.time, "Frame time in seconds");
  render->add_option("--frame", ro.frame, "Frame number (time = frame / fps)");
  render->add_option("--fps", ro.fps, "Frame rate: 30, 29.97 or 30000/1001 (default 30)");
  render->add_option("--frames", ro.frames, "Frames to render: 1-100, 1-100x2, 1,5,10-20");
  render->add_option("--depth", ro.depth, "Bits per channel: 8, 16 or 32 (default: the input's)");
  render->add_option("--downsample", ro.downsample, "Render a proxy at 1/N size");
  render->add_option("--size", ro.size, "Size of the built-in test image (default 320x180)");
  render->add_flag("--skip-existing", ro.skip_existing, "Leave frames whose output exists");
  render->add_flag("--json", ro.json, "Print a machine-readable summary on stdout");
  render->add_flag("-q,--quiet", ro.quiet, "No progress output");
  render->add_option("--threads", threads, "Render threads (default: all cores)")->check(CLI::Range(1, 256));

  bool params_json = false, about_json = false;
  auto* params = app.add_subcommand("params", "List the effect's parameters");
  params->add_flag("--json", params_json, "As JSON");
  auto* about = app.add_subcommand("about", "About text, registration and resource facts");
  about->add_flag("--json", about_json, "As JSON");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "quenvale: %s\n", e.what());
    return kUsage;
  }

  try {
    // The module's OpenMP runtime reads its thread count when it is loaded.
    if (threads > 0) ::setenv("OMP_NUM_THREADS", std::to_string(threads).c_str(), 1);
    if (module_path.empty()) module_path = DefaultModulePath();
    const Module module(module_path);
    const Host host(module);
    if (*render) return RunRender(host, ro);
    if (*params) return RunParams(host, params_json);
    return RunAbout(host, about_json);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "quenvale: %s\n", e.what());
    return kUsage;
  } catch (const ImageIoError& e) {
    std::fprintf(stderr, "quenvale: %s\n", e.what());
    return kInputOutput;
  } catch (const ModuleError& e) {
    std::fprintf(stderr, "quenvale: module: %s\n", e.what());
    return kModule;
  } catch (const qb::standin::PiplError& e) {
    std::fprintf(stderr, "quenvale: module: %s\n", e.what());
    return kModule;
  } catch (const RenderError& e) {
    std::fprintf(stderr, "quenvale: %s\n", e.what());
    return kRender;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quenvale: %s\n", e.what());
    return kRender;
  }
}
