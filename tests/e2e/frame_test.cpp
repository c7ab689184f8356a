// Whole frames through the stand-in host against the built module: every
// output pixel is written and nothing else is, memory layout does not change
// pixels, an input smaller than the output is handled, downsampling means what
// the host means by it, concurrent render calls match serial ones, and row
// offsets past 2^31 bytes work.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/param_id.h"
#include "tests/e2e/e2e_frames.h"

namespace qb::e2e {
namespace {

std::string Describe(const char* look, Depth depth, Layout layout) {
  return std::string(look) + ", " + DepthName(depth) + ", padding " +
         std::to_string(layout.row_padding) + (layout.bottom_up ? ", bottom-up" : "");
}

class Frames : public ModuleTest {
 protected:
  // Renders `params` over `input` into `output` with the look's frame facts.
  static void RenderInto(const Look& look, const ParamValues& params, const World& input,
                         World& output) {
    const CommandResult r = host().Render(MakeRequest(look, params, input, output));
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_TRUE(r.report.Clean()) << ::testing::PrintToString(r.report.anomalies);
  }
};

// A small rim (pixels outside it are copied, inside they march) and a busy
// look with transparent edges, in three layouts each.
TEST_F(Frames, EveryPixelIsWrittenAndNothingOutsideTheFrame) {
  const Layout layouts[] = {{0, false}, {12, false}, {20, true}};
  for (const char* name : {"rotated_ellipse_rim", "cellular_transparent_fade"}) {
    const Look& look = FindLook(name);
    const ParamValues params = ParamsOf(look);
    for (Depth depth : kDepths) {
      std::vector<std::uint8_t> reference;
      for (const Layout& layout : layouts) {
        SCOPED_TRACE(Describe(name, depth, layout));
        const World input = MakeInput(look, depth, layout);
        const std::vector<std::uint8_t> input_before = input.PixelBytes();
        // An 8-bit marker is a storable value: a pixel that is never written
        // would keep whichever marker it had, so the two renders would differ.
        std::vector<std::uint8_t> frames[2];
        for (int marker : {0, 1}) {
          World output = MakeOutput(look, depth, layout);
          output.FillMarker(marker);
          RenderInto(look, params, input, output);
          frames[marker] = output.PixelBytes();
          if (depth != Depth::k8) {
            EXPECT_EQ(output.CountMarker(marker), 0u);
          }
          EXPECT_TRUE(output.CheckGuards().ok()) << output.CheckGuards().Describe();
        }
        EXPECT_EQ(frames[0], frames[1]);
        EXPECT_TRUE(input.CheckGuards().ok()) << input.CheckGuards().Describe();
        EXPECT_EQ(input.PixelBytes(), input_before);
        if (reference.empty()) {
          reference = frames[0];
        } else {
          EXPECT_EQ(frames[0], reference) << "pixels depend on the memory layout";
        }
      }
    }
  }
}

// Pixels of the output beyond the input's extent have a transparent own value;
// the input is never read outside its own pixels, so bytes around it (padding,
// row order in memory) cannot change the result.
TEST_F(Frames, InputSmallerThanTheOutput) {
  struct Size {
    A_long width, height;
  };
  const Size sizes[] = {{16, 30}, {16, kLayerHeight}, {kLayerWidth, 30}, {1, 1}};
  const Look& look = FindLook("inward_simplex_clamp");
  ParamValues copy = ParamsOf(look);
  copy.SetFloat(Amount, 0);  // every pixel keeps its own value
  for (Depth depth : kDepths) {
    for (const Size& size : sizes) {
      SCOPED_TRACE(std::string(DepthName(depth)) + " input " + std::to_string(size.width) + "x" +
                   std::to_string(size.height));
      // No guard bytes around the tight input: a read past it leaves the
      // allocation, which the address sanitizer reports.
      World tight(WorldLayout{size.width, size.height, depth, 0, false, 0});
      World loose(WorldLayout{size.width, size.height, depth, 40, true});
      tight.FillTestPattern(kInputSeed);
      loose.FillTestPattern(kInputSeed);
      const std::size_t pixel = standin::PixelSize(depth);

      World copied = MakeOutput(look, depth);
      copied.FillMarker();
      RenderInto(look, copy, tight, copied);
      for (A_long y = 0; y < copied.height(); ++y) {
        for (A_long x = 0; x < copied.width(); ++x) {
          const std::uint8_t* got = copied.Row(y) + static_cast<std::size_t>(x) * pixel;
          if (x < size.width && y < size.height) {
            ASSERT_EQ(std::memcmp(got, tight.Row(y) + static_cast<std::size_t>(x) * pixel, pixel),
                      0)
                << x << "," << y;
          } else {
            const std::vector<std::uint8_t> zero(pixel, 0);
            ASSERT_EQ(std::memcmp(got, zero.data(), pixel), 0) << x << "," << y;
          }
        }
      }

      for (std::int32_t edge : {Clamp, Mirror, Wrap, Transparent}) {
        ParamValues params = ParamsOf(look);
        params.SetInt(Edge, edge);
        World a = MakeOutput(look, depth);
        World b = MakeOutput(look, depth, {16, true});
        // Different markers: a pixel written in neither render would differ.
        a.FillMarker(0);
        b.FillMarker(1);
        RenderInto(look, params, tight, a);
        RenderInto(look, params, loose, b);
        if (depth != Depth::k8) {
          EXPECT_EQ(a.CountMarker(), 0u) << "edge " << edge;
        }
        EXPECT_TRUE(a.CheckGuards().ok()) << a.CheckGuards().Describe();
        EXPECT_TRUE(b.CheckGuards().ok()) << b.CheckGuards().Describe();
        EXPECT_TRUE(loose.CheckGuards().ok()) << loose.CheckGuards().Describe();
        EXPECT_EQ(a.PixelBytes(), b.PixelBytes()) << "edge " << edge;
      }
    }
  }
}

// At a downsampled resolution the host hands over the smaller frame, points
// in its pixels and the factors; lengths shrink by the smaller factor. With
// the flow off (its step length follows the full layer size) that is the same
// frame as a layer of the smaller size with Amount and Radius scaled by hand.
TEST_F(Frames, DownsampledFrameEqualsTheSmallerLayerWithScaledLengths) {
  struct Case {
    PF_RationalScale x, y;
    double scale;  // the smaller factor
  };
  const Case cases[] = {{{1, 2}, {1, 2}, 0.5}, {{1, 2}, {1, 4}, 0.25}, {{2, 3}, {1, 3}, 1.0 / 3}};
  for (const Case& c : cases) {
    const A_long full_w = kLayerWidth * static_cast<A_long>(c.x.den) / c.x.num;
    const A_long full_h = kLayerHeight * static_cast<A_long>(c.y.den) / c.y.num;
    SCOPED_TRACE(std::to_string(full_w) + "x" + std::to_string(full_h) + " at " +
                 std::to_string(c.x.num) + "/" + std::to_string(c.x.den) + " x " +
                 std::to_string(c.y.num) + "/" + std::to_string(c.y.den));
    ASSERT_EQ(standin::DownsampledSize(full_w, c.x), kLayerWidth);
    ASSERT_EQ(standin::DownsampledSize(full_h, c.y), kLayerHeight);
    ParamValues reduced = host().DefaultValues();
    reduced.SetInt(Detail, 40);
    reduced.SetInt(Complexity, 2);
    reduced.SetFloat(FlowStrength, 0);
    reduced.SetFloat(WindStrength, 300);
    reduced.SetFloat(Amount, 200);
    reduced.SetFloat(Radius, 60);
    reduced.SetPoint(Center, 0.25 * full_w, 0.75 * full_h);
    ParamValues scaled = reduced;
    // The products are exact in single precision for these factors but 1/3,
    // where the effect's single-precision factor is used: 1/3 rounded to single.
    const double factor = static_cast<double>(static_cast<float>(c.scale));
    scaled.SetFloat(Amount, static_cast<double>(static_cast<float>(200 * factor)));
    scaled.SetFloat(Radius, static_cast<double>(static_cast<float>(60 * factor)));
    scaled.SetPoint(Center, 0.25 * kLayerWidth, 0.75 * kLayerHeight);
    for (Depth depth : kDepths) {
      SCOPED_TRACE(DepthName(depth));
      World input(kLayerWidth, kLayerHeight, depth);
      input.FillTestPattern(kInputSeed);
      World down(kLayerWidth, kLayerHeight, depth);
      World full(kLayerWidth, kLayerHeight, depth);
      RenderRequest request;
      request.input = &input;
      request.output = &down;
      request.params = &reduced;
      request.downsample_x = c.x;
      request.downsample_y = c.y;
      request.layer_width = full_w;
      request.layer_height = full_h;
      EXPECT_EQ(host().Render(request).err, PF_Err_NONE);
      request.output = &full;
      request.params = &scaled;
      request.downsample_x = {1, 1};
      request.downsample_y = {1, 1};
      request.layer_width = kLayerWidth;
      request.layer_height = kLayerHeight;
      EXPECT_EQ(host().Render(request).err, PF_Err_NONE);
      EXPECT_EQ(down.PixelBytes(), full.PixelBytes());
      EXPECT_NE(down.PixelBytes(), input.PixelBytes());
    }
  }
}

// The host may run render calls at once on several threads, each with its own
// worker threads; each call must give the bytes that a lone call gives. The
// threads leave a barrier together and render different looks, depths and
// layouts, so state shared between calls would mix their pixels; the frames
// are large enough that every call is still running when the last one starts,
// which the test measures rather than assumes.
TEST_F(Frames, ConcurrentRenderCallsMatchSerialCalls) {
  struct Job {
    const char* look;
    Depth depth;
    Layout layout;
  };
  const Job jobs[] = {{"inward_simplex_clamp", Depth::k8, {0, false}},
                      {"turbulent_wrap_dispersion", Depth::k16, {16, true}},
                      {"ridged_wind", Depth::kFloat, {0, false}},
                      {"time_negative", Depth::k16, {0, false}},
                      {"cellular_transparent_fade", Depth::kFloat, {32, true}},
                      {"unpremultiplied_part_mix", Depth::k8, {12, true}}};
  constexpr std::size_t kThreads = std::size(jobs);
  using Clock = std::chrono::steady_clock;
  std::vector<ParamValues> params;
  for (const Job& job : jobs) params.push_back(ParamsOf(FindLook(job.look)));
  std::vector<World> inputs;
  const auto world = [&](std::size_t i, A_long width, A_long height) {
    return World(WorldLayout{width, height, jobs[i].depth, jobs[i].layout.row_padding,
                             jobs[i].layout.bottom_up});
  };
  const auto request = [&](std::size_t i, World& output) {
    RenderRequest r;
    r.input = &inputs[i];
    r.output = &output;
    r.params = &params[i];
    r.current_time = FindLook(jobs[i].look).current_time;
    return r;
  };

  // Serial frames, then the same frames from all threads at once, taller
  // each round until the renders overlap for at least half of the shortest:
  // the render path's speed differs many times over by instruction set,
  // sanitizers, Wine and the machine's load. Every round's pixels count.
  constexpr A_long kWidth = 64;
  for (A_long height = 32;; height *= 2) {
    SCOPED_TRACE("height " + std::to_string(height));
    inputs.clear();
    std::vector<std::vector<std::uint8_t>> serial;
    for (std::size_t i = 0; i < kThreads; ++i) {
      inputs.push_back(world(i, kWidth, height));
      inputs.back().FillTestPattern(kInputSeed + static_cast<std::uint32_t>(i));
      World out = world(i, kWidth, height);
      out.FillMarker(0);
      ASSERT_EQ(host().Render(request(i, out)).err, PF_Err_NONE) << jobs[i].look;
      serial.push_back(out.PixelBytes());
    }

    // Different markers from the serial frames: a pixel left unwritten differs.
    std::vector<World> outputs;
    for (std::size_t i = 0; i < kThreads; ++i) {
      outputs.push_back(world(i, kWidth, height));
      outputs.back().FillMarker(1);
    }
    std::vector<Clock::time_point> starts(kThreads), ends(kThreads);
    std::vector<CommandResult> results(kThreads);
    // A spinning start line rather than std::latch, whose waiting the
    // MinGW runtime implements without a futex.
    std::atomic<std::size_t> waiting{kThreads};
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        waiting.fetch_sub(1);
        while (waiting.load() != 0) std::this_thread::yield();
        starts[t] = Clock::now();
        results[t] = host().Render(request(t, outputs[t]));
        ends[t] = Clock::now();
      });
    }
    for (std::thread& thread : threads) thread.join();

    for (std::size_t i = 0; i < kThreads; ++i) {
      SCOPED_TRACE(Describe(jobs[i].look, jobs[i].depth, jobs[i].layout));
      EXPECT_EQ(results[i].err, PF_Err_NONE);
      EXPECT_TRUE(results[i].report.Clean())
          << ::testing::PrintToString(results[i].report.anomalies);
      EXPECT_TRUE(outputs[i].CheckGuards().ok()) << outputs[i].CheckGuards().Describe();
      EXPECT_TRUE(outputs[i].PixelBytes() == serial[i]) << "pixels differ from a lone render";
    }
    if (HasFailure()) return;

    // Every call was in flight between the last start and the first end.
    using std::chrono::microseconds;
    const auto overlap =
        std::chrono::duration_cast<microseconds>(*std::min_element(ends.begin(), ends.end()) -
                                                 *std::max_element(starts.begin(), starts.end()));
    auto shortest = Clock::duration::max();
    for (std::size_t t = 0; t < kThreads; ++t) shortest = std::min(shortest, ends[t] - starts[t]);
    const auto shortest_us = std::chrono::duration_cast<microseconds>(shortest);
    if (overlap * 2 >= shortest_us) {
      RecordProperty("height", height);
      RecordProperty("overlap_us", static_cast<int>(overlap.count()));
      RecordProperty("shortest_us", static_cast<int>(shortest_us.count()));
      break;
    }
    ASSERT_LT(height, 2048) << "the renders never ran at once: overlap " << overlap.count()
                            << " us, shortest render " << shortest_us.count() << " us";
  }
}

// Float rows 64 MiB apart: row 32 starts 2^31 bytes from row 0 and row 33
// beyond it. One top-down and one bottom-up world of a little over 2 GiB
// each, read and written both ways round. Few pixels, so the frame melts
// quickly; filling the padding of the worlds takes most of the time.
TEST_F(Frames, RowOffsetsPastTwoGigabytes) {
  constexpr A_long kWidth = 4, kHeight = 34;
  constexpr std::size_t kStride = std::size_t{1} << 26;
  constexpr std::size_t kPadding = kStride - kWidth * 16;
  ParamValues params = host().DefaultValues();
  params.SetInt(Detail, 40);
  params.SetInt(Complexity, 2);
  params.SetInt(Edge, Clamp);
  RenderRequest request;
  request.params = &params;

  World compact_in(kWidth, kHeight, Depth::kFloat);
  compact_in.FillTestPattern(kInputSeed);
  World compact_out(kWidth, kHeight, Depth::kFloat);
  request.input = &compact_in;
  request.output = &compact_out;
  ASSERT_EQ(host().Render(request).err, PF_Err_NONE);
  const std::vector<std::uint8_t> expected = compact_out.PixelBytes();
  ASSERT_NE(expected, compact_in.PixelBytes());

  World top_down(WorldLayout{kWidth, kHeight, Depth::kFloat, kPadding, false});
  World bottom_up(WorldLayout{kWidth, kHeight, Depth::kFloat, kPadding, true});
  ASSERT_EQ(top_down.rowbytes(), static_cast<A_long>(kStride));
  ASSERT_EQ(bottom_up.rowbytes(), -static_cast<A_long>(kStride));
  struct Pass {
    World* input;
    World* output;
    const char* what;
  };
  for (const Pass& pass : {Pass{&top_down, &bottom_up, "top-down into bottom-up"},
                           Pass{&bottom_up, &top_down, "bottom-up into top-down"}}) {
    SCOPED_TRACE(pass.what);
    pass.input->FillTestPattern(kInputSeed);
    pass.output->FillMarker();
    request.input = pass.input;
    request.output = pass.output;
    EXPECT_EQ(host().Render(request).err, PF_Err_NONE);
    EXPECT_EQ(pass.output->PixelBytes(), expected);
  }
  EXPECT_TRUE(top_down.CheckGuards().ok()) << top_down.CheckGuards().Describe();
  EXPECT_TRUE(bottom_up.CheckGuards().ok()) << bottom_up.CheckGuards().Describe();
}

}  // namespace
}  // namespace qb::e2e
