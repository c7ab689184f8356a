// The built bundle's frames for every case against the digests of quenvale
// render's frames, which the native frames test keeps true: on Linux the same
// check as there, for the Win64 bundle under Wine the only one (quenvale is
// built natively only). Each in one instance, in MLT's instance per frame and
// in the general context.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ofx_frames.h"
#include "ofxstandin/session.h"

namespace qb::ofxtest {
namespace {

class BundleFrames : public ::testing::TestWithParam<Case> {};

TEST_P(BundleFrames, MatchQuenvalesDigests) {
  const Case& c = GetParam();
  const char* bundle = std::getenv("QB_OFX_BUNDLE");
  ofxstandin::SessionOptions options;
  options.binary = bundle != nullptr && *bundle != '\0' ? bundle : QB_OFX_BUNDLE;
  options.frame_rate = c.fps;
  options.params = OfxParams(FindLook(c.look));
  // Once in one instance; twice as MLT runs it, Load ... DestroyInstance for
  // every frame without Unload between; once in the general context, as
  // node-based hosts prefer.
  const struct {
    const char* name;
    bool per_frame;
    const char* context;
  } runs[] = {{"one instance", false, kOfxImageEffectContextFilter},
              {"instance per frame", true, kOfxImageEffectContextFilter},
              {"general context", false, kOfxImageEffectContextGeneral}};
  for (const auto& run : runs) {
    options.instance_per_frame = run.per_frame;
    options.context = run.context;
    ofxstandin::Session s(options);
    const auto out = s.Render(std::vector<FrameJob>(run.per_frame ? 2 : 1, JobOf(c)));
    s.Unload();
    for (const std::string& f : s.report().faults) ADD_FAILURE() << run.name << ": " << f;
    ASSERT_EQ(out.size(), run.per_frame ? 2u : 1u) << run.name;
    for (const Picture& p : out) {
      EXPECT_EQ(Fnv1a(p.bytes), DigestOf(c.name))
          << run.name << ": measured 0x" << std::hex << std::uppercase << Fnv1a(p.bytes);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BundleFrames, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace qb::ofxtest
