// The stand-in OFX host's instruments against a fake plug-in binary: the
// images it hands over (every depth, both row orders, bounds away from 0, a
// render window inside the image), keyed parameters, the actions in hosts'
// order, and each fault a plug-in must not commit, seen in the report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_kinds.h"
#include "ofx_frames.h"
#include "ofxstandin/session.h"

namespace qb::ofxtest {
namespace {

using ofxstandin::Session;
using ofxstandin::SessionOptions;

using Fake = FakeKind;

SessionOptions FakeOptions(int plugin) {
  SessionOptions o;
  o.binary = QB_OFX_FAKE;
  o.plugin = plugin;
  return o;
}

bool HasFault(const Session& s, const std::string& piece) {
  const auto& faults = s.report().faults;
  return std::any_of(faults.begin(), faults.end(),
                     [&](const std::string& f) { return f.find(piece) != std::string::npos; });
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += "  " + l + "\n";
  return text;
}

// What the good fake makes of `source`: green is the row's number from the
// bottom, blue (float only) the level.
Picture GoodOutput(const Picture& source, double level) {
  Picture out = source;
  const std::size_t bytes = ofxstandin::BytesPerChannel(source.depth);
  for (int r = 0; r < source.height; ++r) {
    for (int x = 0; x < source.width; ++x) {
      std::uint8_t* px = &out.bytes[(static_cast<std::size_t>(r) * source.width + x) * 4 * bytes];
      const int row = source.height - r;
      if (bytes == 1) px[1] = static_cast<std::uint8_t>(row);
      if (bytes == 2) {
        const auto s = static_cast<std::uint16_t>(row);
        std::memcpy(px + 2, &s, 2);
      }
      if (bytes == 4) {
        const float g = static_cast<float>(row), b = static_cast<float>(level);
        std::memcpy(px + 4, &g, 4);
        std::memcpy(px + 8, &b, 4);
      }
    }
  }
  return out;
}

// Images in every depth and layout reach the plug-in as the same picture,
// y up from the bounds' bottom row, and come back top-down.
TEST(OfxHostImages, EveryDepthAndLayoutIsTheSamePicture) {
  struct Layout {
    const char* name;
    bool source_negative, output_negative;
    int x1, y1;
    std::size_t padding;
  };
  const Layout layouts[] = {
      {"bottom-up rows", false, false, 0, 0, 0},
      {"top-down memory, negative row bytes", true, true, 0, 0, 0},
      {"mixed orders, bounds away from 0, padded rows", true, false, 13, -5, 20},
      {"bounds away from 0, negative output rows", false, true, -8, 9, 4},
  };
  for (Depth depth : {Depth::kByte, Depth::kShort, Depth::kFloat}) {
    for (const Layout& l : layouts) {
      SCOPED_TRACE(std::string(ofxstandin::DepthName(depth)) + ", " + l.name);
      FrameJob job;
      job.source = MakePicture(23, 17, depth, false, true);
      job.x1 = l.x1;
      job.y1 = l.y1;
      job.source_negative_row_bytes = l.source_negative;
      job.output_negative_row_bytes = l.output_negative;
      job.row_padding = l.padding;
      Session s(FakeOptions(kGood));
      const auto out = s.Render({job});
      s.Unload();
      EXPECT_TRUE(s.report().faults.empty()) << Joined(s.report().faults);
      ASSERT_EQ(out.size(), 1u);
      EXPECT_EQ(out[0].bytes, GoodOutput(job.source, 0.25).bytes);
    }
  }
}

// A render window inside the image: only its pixels change, and a plug-in
// that keeps to it is no fault.
TEST(OfxHostImages, RenderWindowInsideTheImage) {
  FrameJob job;
  job.source = MakePicture(20, 12, Depth::kByte);
  job.x1 = 4;
  job.y1 = 2;
  job.render_window = OfxRectI{7, 3, 20, 10};  // columns 3..15, rows 1..7 from the bottom
  job.output_negative_row_bytes = true;
  Session s(FakeOptions(kGood));
  const auto out = s.Render({job});
  s.Unload();
  EXPECT_TRUE(s.report().faults.empty()) << Joined(s.report().faults);
  ASSERT_EQ(out.size(), 1u);
  const Picture good = GoodOutput(job.source, 0.25);
  for (int r = 0; r < 12; ++r) {
    for (int x = 0; x < 20; ++x) {
      const int from_bottom = 11 - r;
      const bool inside = x >= 3 && x < 16 && from_bottom >= 1 && from_bottom < 8;
      const std::size_t at = (static_cast<std::size_t>(r) * 20 + x) * 4;
      const std::uint8_t fill[4] = {0xA5, 0xA5, 0xA5, 0xA5};
      EXPECT_EQ(std::memcmp(&out[0].bytes[at], inside ? &good.bytes[at] : fill, 4), 0)
          << "pixel " << x << ", row " << r << " from the top";
    }
  }
}

// Keys interpolate linearly between their times and hold outside them; the
// plug-in reads them at the render time.
TEST(OfxHostParams, KeyedDoubleAtTheRenderTime) {
  SessionOptions o = FakeOptions(kGood);
  o.params["level"].keys = {{2, {0.5}}, {6, {1.5}}};
  const struct {
    double time, level;
  } frames[] = {{0, 0.5}, {2, 0.5}, {3, 0.75}, {5.5, 1.375}, {6, 1.5}, {9, 1.5}};
  std::vector<FrameJob> jobs;
  for (const auto& f : frames) {
    FrameJob job;
    job.time = f.time;
    job.source = MakePicture(5, 4, Depth::kFloat);
    jobs.push_back(job);
  }
  Session s(o);
  const auto out = s.Render(jobs);
  s.Unload();
  EXPECT_TRUE(s.report().faults.empty()) << Joined(s.report().faults);
  ASSERT_EQ(out.size(), jobs.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    std::uint32_t got, want;
    const float level = static_cast<float>(frames[i].level);
    std::memcpy(&got, &out[i].bytes[8], 4);
    std::memcpy(&want, &level, 4);
    EXPECT_EQ(got, want) << "time " << frames[i].time;
  }
}

// The actions in the order real hosts run them, once per sequence or, as
// MLT does, Load ... DestroyInstance again for every frame without Unload.
TEST(OfxHostActions, RunInHostsOrder) {
  const std::vector<std::string> setup = {
      "OfxActionLoad", "OfxActionDescribe", "OfxImageEffectActionDescribeInContext",
      "OfxActionCreateInstance", "OfxImageEffectActionGetClipPreferences"};
  const std::vector<std::string> frame = {"OfxImageEffectActionGetRegionOfDefinition",
                                          "OfxImageEffectActionGetRegionsOfInterest",
                                          "OfxImageEffectActionIsIdentity",
                                          "OfxImageEffectActionBeginSequenceRender",
                                          "OfxImageEffectActionRender",
                                          "OfxImageEffectActionEndSequenceRender"};
  for (bool per_frame : {false, true}) {
    SessionOptions o = FakeOptions(kGood);
    o.instance_per_frame = per_frame;
    FrameJob job;
    job.source = MakePicture(4, 4, Depth::kByte);
    Session s(o);
    s.Render({job, job});
    s.Unload();
    std::vector<std::string> want;
    for (int f = 0; f < 2; ++f) {
      if (f == 0 || per_frame) want.insert(want.end(), setup.begin(), setup.end());
      want.insert(want.end(), frame.begin(), frame.end());
      if (per_frame) want.push_back("OfxActionDestroyInstance");
    }
    if (!per_frame) want.push_back("OfxActionDestroyInstance");
    want.push_back("OfxActionUnload");
    std::vector<std::string> got;
    for (const std::string& a : s.report().actions) got.push_back(a.substr(0, a.find(' ')));
    EXPECT_EQ(got, want) << (per_frame ? "instance per frame" : "one instance");
    EXPECT_EQ(s.report().suites_fetched,
              (std::vector<std::string>{"OfxPropertySuite v1", "OfxImageEffectSuite v1",
                                        "OfxParameterSuite v1"}));
  }
}

// Each fault, and what of it the report says.
TEST(OfxHostFaults, EachFaultIsReported) {
  const struct {
    Fake plugin;
    const char* fault;  // a piece of the report's line
  } cases[] = {
      // One byte in the guard row above the image.
      {kWritesOutside, "written outside the render window"},
      {kKeepsImage, "not released by the end of OfxImageEffectActionRender"},
      {kGetValueInRender, "paramGetValue(level) inside Render"},
      {kLeavesThread, "Render returned with"},
      {kThrows, "an exception left the entry point in OfxImageEffectActionRender"},
      {kChangesString, "a string handed to the host changed after its call: \"Fake\""},
      {kWritesSource, "the source image was written to"},
      // The default answer is the render window's region only.
      {kDefaultRegionOfInterest, "leaves out part of the source"},
      {kKeepsMemory, "1 block(s) of image memory never freed"},
  };
  for (const auto& c : cases) {
    FrameJob job;
    job.source = MakePicture(6, 5, Depth::kByte);
    if (c.plugin == kDefaultRegionOfInterest) job.render_window = OfxRectI{1, 1, 4, 3};
    Session s(FakeOptions(c.plugin));
    s.Render({job});
    s.Unload();
    EXPECT_TRUE(HasFault(s, c.fault))
        << "plug-in " << c.plugin << " should give \"" << c.fault << "\"; the report:\n"
        << Joined(s.report().faults);
  }
}

// A plug-in that keeps the suites of the first host it met and calls them
// for the next one in the same process, never fetching them again.
TEST(OfxHostFaults, SuiteNotFetchedByThisHost) {
  FrameJob job;
  job.source = MakePicture(3, 3, Depth::kByte);
  // The binary stays loaded while the first host holds it.
  Session first(FakeOptions(kFetchesOnce));
  first.Render({job});
  first.Unload();
  EXPECT_TRUE(first.report().faults.empty()) << Joined(first.report().faults);
  Session second(FakeOptions(kFetchesOnce));
  second.Render({job});
  second.Unload();
  EXPECT_TRUE(HasFault(second, "called, but its suite was never fetched"))
      << Joined(second.report().faults);
}

// A string received and kept past its call reads as poison afterwards: the
// fake that compares its kept context name renders black.
TEST(OfxHostFaults, StringKeptPastItsCallIsPoisoned) {
  FrameJob job;
  job.source = MakePicture(6, 4, Depth::kByte);
  Session s(FakeOptions(kKeepsString));
  const auto out = s.Render({job});
  s.Unload();
  ASSERT_EQ(out.size(), 1u);
  for (std::size_t i = 0; i < out[0].bytes.size(); i += 4) {
    ASSERT_EQ(out[0].bytes[i], 0) << "the kept string still read as the context at byte " << i;
  }
}

// A plug-in of another API version, or one past the binary's count, is not
// loaded; the binary is refused as a whole, nothing of it runs.
TEST(OfxHostFaults, WrongApiVersionOrPluginNumberIsRefused) {
  const struct {
    int plugin;
    const char* why;
  } cases[] = {{kWrongApiVersion, "is no image effect of API version 1"},
               {kFakeKinds, "plug-ins, not #"},
               {-1, "plug-ins, not #"}};
  for (const auto& c : cases) {
    try {
      Session s(FakeOptions(c.plugin));
      ADD_FAILURE() << "plug-in " << c.plugin << " was loaded";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
    }
    EXPECT_EQ(Session::Serving(), nullptr) << "plug-in " << c.plugin;
  }
}

// A suite the host does not serve is NULL and named in the report.
TEST(OfxHostFaults, UnservedSuiteIsRefusedAndNamed) {
  FrameJob job;
  job.source = MakePicture(3, 3, Depth::kByte);
  Session s(FakeOptions(kAsksForTimeline));
  s.Render({job});
  s.Unload();
  EXPECT_TRUE(s.report().faults.empty()) << Joined(s.report().faults);
  EXPECT_EQ(s.report().suites_refused, std::vector<std::string>{"OfxTimeLineSuite v1"});
}

}  // namespace
}  // namespace qb::ofxtest
