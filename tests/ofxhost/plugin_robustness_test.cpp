// Values no control can hold, as a host that does not clamp to the declared
// ranges hands them over (MLT passes every value through): the plug-in
// renders a whole frame in every depth without a fault or a crash, natively
// and under Wine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "ofx_frames.h"
#include "ofxstandin/session.h"

namespace qb::ofxtest {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Extreme {
  const char* param;
  std::vector<double> value;
};

const Extreme kExtremes[] = {
    {"amount", {1e9}},
    {"amount", {-5}},
    {"amount", {kNaN}},
    {"radius", {kInf}},
    {"center", {kNaN, kNaN}},
    {"center", {1e30, -1e30}},
    {"rotation", {-720}},
    {"detail", {100000}},
    {"detail", {-3}},
    {"edge", {17}},
    {"type", {-1}},
    {"scale", {0}},
    {"complexity", {0}},
    {"diffusion", {0}},
    {"seed", {-1}},
    {"speed", {1e20}},
    {"mix", {kNaN}},
    {"flow_strength", {kInf}},
    {"wind_strength", {-kInf}},
    {"falloff", {kNaN}},
    {"aspect", {0}},
};

TEST(PluginRobustness, ValuesOutsideTheRangesRenderWithoutAFault) {
  const char* bundle = std::getenv("QB_OFX_BUNDLE");
  for (Depth depth : {Depth::kByte, Depth::kShort, Depth::kFloat}) {
    ofxstandin::SessionOptions options;
    options.binary = bundle != nullptr && *bundle != '\0' ? bundle : QB_OFX_BUNDLE;
    options.frame_rate = 24;
    std::vector<FrameJob> jobs;
    // One frame a value, each at its own time with that value keyed there.
    for (std::size_t i = 0; i < std::size(kExtremes); ++i) {
      FrameJob job;
      job.time = static_cast<double>(i);
      job.source = MakePicture(19, 13, depth, false, true);
      job.source_negative_row_bytes = true;
      jobs.push_back(job);
      const Extreme& e = kExtremes[i];
      auto& keys = options.params[e.param].keys;
      if (keys.empty() && i > 0) keys.push_back({static_cast<double>(i) - 0.5, {}});
      keys.push_back({static_cast<double>(i), e.value});
      keys.push_back({static_cast<double>(i) + 0.5, {}});
    }
    // The keys around a value hold the parameter's default.
    ofxstandin::Session probe(options);
    ASSERT_TRUE(probe.Describe());
    for (const auto& p : probe.params()) {
      auto it = options.params.find(p.name);
      if (it == options.params.end()) continue;
      for (Key& k : it->second.keys) {
        if (k.value.empty()) k.value = p.props->Doubles(kOfxParamPropDefault);
      }
    }
    probe.Unload();
    ofxstandin::Session s(options);
    const auto out = s.Render(jobs);
    s.Unload();
    for (const std::string& f : s.report().faults)
      ADD_FAILURE() << ofxstandin::DepthName(depth) << ": " << f;
    ASSERT_EQ(out.size(), jobs.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].bytes.size(), jobs[i].source.bytes.size())
          << ofxstandin::DepthName(depth) << ", " << kExtremes[i].param << " failed to render";
    }
  }
}

// The frame's two working buffers are the host's image memory, given back
// before Render returns; a host that has none left hears so (it may purge
// its caches and ask again) instead of a crash or a frame of garbage.
TEST(PluginRobustness, FrameBuffersAreTheHostsImageMemory) {
  const char* bundle = std::getenv("QB_OFX_BUNDLE");
  constexpr int kWidth = 19, kHeight = 13;
  const struct {
    Depth depth;
    std::size_t pixel;  // bytes of one rendered pixel
  } depths[] = {{Depth::kByte, 4}, {Depth::kShort, 16}, {Depth::kFloat, 16}};
  for (const auto& d : depths) {
    const std::size_t both = 2 * d.pixel * kWidth * kHeight;
    for (const std::size_t limit : {static_cast<std::size_t>(-1), both - 1}) {
      ofxstandin::SessionOptions options;
      options.binary = bundle != nullptr && *bundle != '\0' ? bundle : QB_OFX_BUNDLE;
      options.image_memory_limit = limit;
      FrameJob job;
      job.source = MakePicture(kWidth, kHeight, d.depth, false, true);
      ofxstandin::Session s(options);
      const auto out = s.Render({job});
      s.Unload();
      const bool short_of_memory = limit == both - 1;
      const std::string what =
          std::string(ofxstandin::DepthName(d.depth)) + (short_of_memory ? ", memory short" : "");
      ASSERT_EQ(out.size(), 1u) << what;
      if (short_of_memory) {
        EXPECT_EQ(s.report().faults,
                  std::vector<std::string>{"Render failed: " + std::to_string(kOfxStatErrMemory)})
            << what;
        EXPECT_TRUE(out[0].bytes.empty()) << what;
      } else {
        for (const std::string& f : s.report().faults) ADD_FAILURE() << what << ": " << f;
        EXPECT_EQ(s.report().image_memory_peak, both) << what;
        EXPECT_EQ(out[0].bytes.size(), job.source.bytes.size()) << what;
      }
    }
  }
}

}  // namespace
}  // namespace qb::ofxtest
