// Whole frames at 1920x1080 and 480x270 (a preview, where a render's start
// and tail weigh most) through the built module's EffectMain, driven by the
// stand-in host as a host renders them: 8-bit and float, at the default
// parameters, with the whole frame melting and at a heavy setting, through
// every instruction-set target this processor runs (forced with QUENVALE_SIMD,
// which the module reads when a frame starts) on one thread, and through the
// best target on the thread counts of QB_BENCH_THREADS (2 unless set).
// QB_BENCH_SIZES=480x270 (or a comma-separated list) keeps the sizes named.
//
// Steps are counted by running the kernel once more over the same frame with
// a pixel type of this file whose sampler counts its calls (one per point of
// the march), so the shipped kernel carries no counter. QB_BENCH_NO_COUNT=1
// skips the count (for profiling the renders alone).
//
// QB_BENCH_BASE=path/to/an/older/module compares two builds instead: both
// modules are loaded into this process and render the same frames in
// alternating rounds (QB_BENCH_ROUNDS, 3 by default), every size x target x
// depth x look at 1 and 2 threads (QB_BENCH_THREADS lists others), and the
// best CPU and wall time of each are printed with the ratios old/new; the
// scalar target renders the 8-bit default and heavy frames at every size and
// thread count for the ratios against it (once where a frame takes seconds) (QB_BENCH_NO_SCALAR=1
// skips them). QB_BENCH_DEPTHS=8-bit,float and QB_BENCH_LOOKS=default,heavy keep the depths and
// looks named. On a busy machine ratios of one run hold where absolute times do not; CPU time holds
// better than wall time on one thread, wall time is what more threads are for.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "bench/frames/bench_threads.h"
#include "core/param_id.h"
#include "core/pixel.h"
#include "host/build_render_settings.h"
#include "render/melt_kernel.h"
#include "render/simd_target.h"
#include "standin/host.h"

namespace qb {

// Float pixels whose sampler counts the points of the march.
struct StepCountingPixel {
  float alpha, red, green, blue;
};

namespace bench_steps {
thread_local std::int64_t t_samples = 0;
}  // namespace bench_steps

template <>
PixelF SampleBilinear<StepCountingPixel>(const ImageView& world, float u, float v,
                                         std::int32_t edgeMode) {
  ++bench_steps::t_samples;
  return SampleBilinear<PixelFloat>(world, u, v, edgeMode);
}

}  // namespace qb

namespace {

using qb::standin::Depth;
using qb::standin::Host;
using qb::standin::Module;
using qb::standin::ParamValues;
using qb::standin::World;

struct Size {
  A_long width, height;
  friend bool operator<(const Size& a, const Size& b) {
    return a.width != b.width ? a.width < b.width : a.height < b.height;
  }
};

constexpr Size kSizes[] = {{1920, 1080}, {480, 270}};

std::string SizeName(const Size& size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// Whether the comma-separated list in the variable names `name`; an unset or
// empty variable names everything.
bool Listed(const char* variable, std::string_view name) {
  const char* text = std::getenv(variable);
  const std::string_view list = text != nullptr ? text : "";
  if (list.empty()) return true;
  for (std::size_t at = 0; at <= list.size();) {
    const std::size_t comma = std::min(list.find(',', at), list.size());
    if (list.substr(at, comma - at) == name) return true;
    at = comma + 1;
  }
  return false;
}

// The sizes of kSizes that QB_BENCH_SIZES names.
std::vector<Size> BenchSizes() {
  std::vector<Size> sizes;
  for (const Size& size : kSizes) {
    if (Listed("QB_BENCH_SIZES", SizeName(size))) sizes.push_back(size);
  }
  return sizes;
}

struct StepCount {
  std::int64_t pixels = 0;
  std::int64_t marching = 0;  // pixels that march (at least one sample)
  std::int64_t steps = 0;     // samples over all pixels
};

StepCount CountSteps(const qb::ImageView& input, const qb::RenderSettings& s, std::int32_t width,
                     std::int32_t height) {
  const float rw = 1.0f / static_cast<float>(width);
  const float rh = 1.0f / static_cast<float>(height);
  std::int64_t marching = 0, steps = 0;
#pragma omp parallel for schedule(dynamic, 8) reduction(+ : marching, steps)
  for (std::int32_t i = 0; i < height; ++i) {
    const float v = (static_cast<float>(i) + 0.5f) * rh;
    for (std::int32_t j = 0; j < width; ++j) {
      const float u = (static_cast<float>(j) + 0.5f) * rw;
      qb::bench_steps::t_samples = 0;
      qb::MeltPixel<qb::StepCountingPixel>(u, v, s, input, qb::PixelF{0.5f, 0.5f, 0.5f, 1.0f});
      steps += qb::bench_steps::t_samples;
      marching += qb::bench_steps::t_samples > 0 ? 1 : 0;
    }
  }
  return StepCount{static_cast<std::int64_t>(height) * width, marching, steps};
}

qb::ImageView ViewOf(const World& world) {
  const PF_EffectWorld& w = *world.pf();
  return qb::ImageView{static_cast<const std::byte*>(w.data), w.rowbytes, w.width, w.height};
}

// The module, for its declared parameters and the whole-frame renders.
const Host& TheHost() {
  static const std::unique_ptr<Module> module = [] {
    const char* path = std::getenv("QB_MODULE");
    return std::make_unique<Module>(path != nullptr && *path != '\0' ? path : QB_MODULE_PATH);
  }();
  static const Host host(*module);
  return host;
}

// kMaskOnly: the defaults with Radius 0, so that (but for the centre pixel)
// every pixel computes its mask and keeps its input: the mask's own cost.
// kMeltAll: Radius 2000, so that every pixel marches.
enum class Setting { kDefault, kMeltAll, kHeavy, kMaskOnly };

const char* SettingName(Setting setting) {
  switch (setting) {
    case Setting::kDefault:
      return "default";
    case Setting::kMeltAll:
      return "melt_all";
    case Setting::kHeavy:
      return "heavy";
    case Setting::kMaskOnly:
      break;
  }
  return "mask_only";
}

ParamValues ParamsOf(Setting setting) {
  ParamValues params = TheHost().DefaultValues();
  if (setting == Setting::kHeavy) {
    params.SetInt(qb::Detail, 256);
    params.SetInt(qb::Complexity, 8);
    params.SetFloat(qb::Scatter, 30);  // on, as by default
  } else if (setting == Setting::kMaskOnly) {
    params.SetFloat(qb::Radius, 0);
  } else if (setting == Setting::kMeltAll) {
    params.SetFloat(qb::Radius, 2000);
  }
  return params;
}

// The settings that RenderFrame derives for a frame of the given size.
qb::RenderSettings SettingsFor(const ParamValues& values, const World& input, const World& output) {
  std::vector<PF_ParamDef> defs = values.Resolve(output.width(), output.height(),
                                                 PF_RationalScale{1, 1}, PF_RationalScale{1, 1});
  defs[0].param_type = PF_Param_LAYER;
  defs[0].u.ld = *input.pf();
  std::vector<PF_ParamDef*> list;
  for (PF_ParamDef& d : defs) list.push_back(&d);
  PF_InData in_data{};
  in_data.width = output.width();
  in_data.height = output.height();
  in_data.time_scale = 30;
  in_data.downsample_x = PF_RationalScale{1, 1};
  in_data.downsample_y = PF_RationalScale{1, 1};
  return qb::BuildRenderSettings(list.data(), *output.pf(), in_data);
}

struct Frame {
  World input;
  World output;
  StepCount count;
};

Frame& FrameFor(Setting setting, Depth depth, Size size) {
  static std::map<std::tuple<Setting, Depth, Size>, std::unique_ptr<Frame>> frames;
  static std::map<std::pair<Setting, Size>, StepCount> counts;
  std::unique_ptr<Frame>& frame = frames[{setting, depth, size}];
  if (!frame) {
    World input(size.width, size.height, depth);
    input.FillTestPattern(1);
    World output(size.width, size.height, depth);
    const std::pair<Setting, Size> key{setting, size};
    if (std::getenv("QB_BENCH_NO_COUNT") != nullptr) {
      counts[key] = StepCount{std::int64_t{size.width} * size.height, 1, 1};
    } else if (counts.find(key) == counts.end()) {
      // The mask does not depend on the pixels, so one count serves every depth.
      World probe(size.width, size.height, Depth::kFloat);
      const qb::RenderSettings s = SettingsFor(ParamsOf(setting), probe, output);
      counts[key] = CountSteps(ViewOf(probe), s, size.width, size.height);
    }
    frame = std::make_unique<Frame>(Frame{std::move(input), std::move(output), counts[key]});
  }
  return *frame;
}

// CPU time of all threads of the process, in seconds: on a busy machine the
// wall-clock figures of a one-thread frame are inflated, this is not.
double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void Report(benchmark::State& state, double seconds, double cpu_seconds, const StepCount& c) {
  const double pixels = static_cast<double>(c.pixels);
  state.counters["cpu_s"] = cpu_seconds;
  state.counters["fps"] = 1.0 / seconds;
  state.counters["ns_per_px"] = seconds * 1e9 / pixels;
  state.counters["ns_per_step"] = seconds * 1e9 / static_cast<double>(c.steps > 0 ? c.steps : 1);
  state.counters["march_pct"] = 100.0 * static_cast<double>(c.marching) / pixels;
  state.counters["mask_only_pct"] = 100.0 * static_cast<double>(c.pixels - c.marching) / pixels;
  state.counters["steps_per_marching_px"] =
      static_cast<double>(c.steps) / static_cast<double>(c.marching > 0 ? c.marching : 1);
}

void BM_WholeFrame(benchmark::State& state, Setting setting, Depth depth, Size size,
                   qb::SimdTarget target) {
  setenv(qb::kSimdEnvironmentVariable, qb::SimdTargetName(target), 1);
  Frame& frame = FrameFor(setting, depth, size);
  const ParamValues params = ParamsOf(setting);
  // The module reads the thread count at every render.
  setenv("QUENVALE_THREADS", std::to_string(state.range(0)).c_str(), 1);
  qb::standin::RenderRequest request;
  request.input = &frame.input;
  request.output = &frame.output;
  request.params = &params;
  double seconds = 0, cpu_seconds = 0;
  for (auto _ : state) {
    const double cpu_start = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const PF_Err err = TheHost().Render(request).err;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu_seconds += ProcessCpuSeconds() - cpu_start;
    if (err != PF_Err_NONE) state.SkipWithError("the render command failed");
    state.SetIterationTime(elapsed);
    seconds += elapsed;
  }
  const auto n = static_cast<double>(state.iterations());
  Report(state, seconds / n, cpu_seconds / n, frame.count);
}

}  // namespace

// One render of a frame by a host, in CPU seconds and wall seconds.
std::pair<double, double> TimeRender(const Host& host, Setting setting, Depth depth, Size size,
                                     qb::SimdTarget target, int threads) {
  setenv(qb::kSimdEnvironmentVariable, qb::SimdTargetName(target), 1);
  setenv("QUENVALE_THREADS", std::to_string(threads).c_str(), 1);
  Frame& frame = FrameFor(setting, depth, size);
  const ParamValues params = ParamsOf(setting);
  qb::standin::RenderRequest request;
  request.input = &frame.input;
  request.output = &frame.output;
  request.params = &params;
  const double cpu_start = ProcessCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  const PF_Err err = host.Render(request).err;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = ProcessCpuSeconds() - cpu_start;
  if (err != PF_Err_NONE) {
    std::fprintf(stderr, "render failed\n");
    std::exit(1);
  }
  return {cpu, wall};
}

int CompareModules(const char* basePath) {
  setenv("QB_BENCH_NO_COUNT", "1", 1);  // the step counts are not reported here
  const Module baseModule(basePath);
  const Host base(baseModule);
  const Host& fresh = TheHost();
  const char* roundsText = std::getenv("QB_BENCH_ROUNDS");
  const int rounds = roundsText != nullptr ? std::max(1, std::atoi(roundsText)) : 3;
  const Setting looks[] = {Setting::kDefault, Setting::kHeavy, Setting::kMaskOnly};
  const Depth depths[] = {Depth::k8, Depth::k16, Depth::kFloat};
  std::printf(
      "| size | target | depth | look | threads | old CPU s | new CPU s | CPU old/new | old wall s "
      "| new wall s | wall old/new |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
  // QB_BENCH_ONLY=avx512 (or avx512/8-bit/heavy, ...) keeps the rows whose
  // name starts with it; the scalar ratios then only when it names no depth.
  const char* onlyText = std::getenv("QB_BENCH_ONLY");
  const std::string only = onlyText != nullptr ? onlyText : "";
  // QB_BENCH_THREADS=1,2,8 sets the thread counts compared (1 and 2 unless set).
  const std::vector<int> threadCounts = qb::bench::BenchThreadCounts({1, 2});
  const std::vector<Size> sizes = BenchSizes();
  struct Best {
    double cpu = 1e30, wall = 1e30;
    void Take(std::pair<double, double> cpuWall) {
      cpu = std::min(cpu, cpuWall.first);
      wall = std::min(wall, cpuWall.second);
    }
  };
  // The new module's 8-bit frames, for the ratios against scalar.
  std::map<std::tuple<Size, Setting, int, qb::SimdTarget>, Best> best8;
  for (const Size& size : sizes) {
    for (std::int32_t t = 1; t < qb::kSimdTargetCount; ++t) {
      const auto target = static_cast<qb::SimdTarget>(t);
      if (!qb::SimdTargetAvailable(target)) continue;
      for (const Depth depth : depths) {
        if (!Listed("QB_BENCH_DEPTHS", qb::standin::DepthName(depth))) continue;
        for (const Setting look : looks) {
          if (!Listed("QB_BENCH_LOOKS", SettingName(look))) continue;
          const std::string row = std::string(qb::SimdTargetName(target)) + "/" +
                                  qb::standin::DepthName(depth) + "/" + SettingName(look);
          if (row.compare(0, only.size(), only) != 0) continue;
          for (const int threads : threadCounts) {
            Best old, now;
            for (int r = 0; r < rounds; ++r) {
              old.Take(TimeRender(base, look, depth, size, target, threads));
              now.Take(TimeRender(fresh, look, depth, size, target, threads));
            }
            if (depth == Depth::k8) best8[{size, look, threads, target}] = now;
            std::printf("| %s | %s | %s | %s | %d | %.4f | %.4f | %.2fx | %.4f | %.4f | %.2fx |\n",
                        SizeName(size).c_str(), qb::SimdTargetName(target),
                        qb::standin::DepthName(depth), SettingName(look), threads, old.cpu, now.cpu,
                        old.cpu / now.cpu, old.wall, now.wall, old.wall / now.wall);
            std::fflush(stdout);
          }
        }
      }
    }
  }
  if (only.find('/') != std::string::npos || std::getenv("QB_BENCH_NO_SCALAR") != nullptr) {
    return 0;
  }
  std::printf(
      "\n| size | look (8-bit) | threads | scalar CPU s | scalar wall s | target | CPU ratio | "
      "wall ratio |\n|---|---|---|---|---|---|---|---|\n");
  for (const Size& size : sizes) {
    const bool large = size.width * size.height >= 1920 * 1080;
    for (const Setting look : {Setting::kDefault, Setting::kHeavy}) {
      if (!Listed("QB_BENCH_LOOKS", SettingName(look))) continue;
      for (const int threads : threadCounts) {
        // A 1080p scalar frame on one or two threads takes seconds, steady
        // enough at once; shorter ones are timed in every round.
        const int scalarRounds = large && threads <= 2 ? 1 : rounds;
        Best scalar;
        for (int r = 0; r < scalarRounds; ++r) {
          scalar.Take(TimeRender(fresh, look, Depth::k8, size, qb::SimdTarget::Scalar, threads));
        }
        for (const auto& [key, seconds] : best8) {
          const auto& [keySize, keyLook, keyThreads, keyTarget] = key;
          if (keySize.width != size.width || keySize.height != size.height || keyLook != look ||
              keyThreads != threads) {
            continue;
          }
          std::printf("| %s | %s | %d | %.4f | %.4f | %s | %.1fx | %.1fx |\n",
                      SizeName(size).c_str(), SettingName(look), threads, scalar.cpu, scalar.wall,
                      qb::SimdTargetName(keyTarget), scalar.cpu / seconds.cpu,
                      scalar.wall / seconds.wall);
        }
        std::fflush(stdout);
      }
    }
  }
  return 0;
}

int main(int argc, char** argv) {
  if (const char* base = std::getenv("QB_BENCH_BASE"); base != nullptr && *base != '\0') {
    return CompareModules(base);
  }
  const std::pair<Setting, Depth> frames[] = {
      {Setting::kDefault, Depth::k8}, {Setting::kDefault, Depth::kFloat},
      {Setting::kMeltAll, Depth::k8}, {Setting::kMeltAll, Depth::kFloat},
      {Setting::kHeavy, Depth::k8},   {Setting::kHeavy, Depth::kFloat},
      {Setting::kMaskOnly, Depth::k8}};
  const qb::SimdTarget best = qb::BestSimdTarget();
  const std::vector<int> threadCounts = qb::bench::BenchThreadCounts({2});
  for (const Size& size : BenchSizes()) {
    for (const auto& [setting, depth] : frames) {
      for (std::int32_t t = 0; t < qb::kSimdTargetCount; ++t) {
        const auto target = static_cast<qb::SimdTarget>(t);
        if (!qb::SimdTargetAvailable(target)) continue;
        const std::string name = std::string("WholeFrame/") + SizeName(size) + "/" +
                                 SettingName(setting) + "/" + qb::standin::DepthName(depth) + "/" +
                                 qb::SimdTargetName(target);
        auto* b =
            benchmark::RegisterBenchmark(name.c_str(), &BM_WholeFrame, setting, depth, size, target)
                ->Arg(1);
        if (target == best) {
          for (const int threads : threadCounts) {
            if (threads != 1) b->Arg(threads);
          }
        }
        b->ArgName("threads")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
