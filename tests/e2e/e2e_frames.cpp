/*
 * Builds the frames that the end-to-end tests render: a table of named looks, each a change to the
 * module's default parameters plus a time and downsample factors, and the worlds and request that
 * go with a look. ModuleTest::Render runs the whole path, from input and marked output through
 * parameters and request to the host, and checks the result. A test that needs to repeat or
 * instrument a render can assemble the same pieces itself. The module and its host are shared
 * statics, so SetUpTestSuite has to run before anything that uses them.
 */
#include "tests/e2e/e2e_frames.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "core/param_id.h"

namespace qb::e2e {
namespace {

// Most looks march fewer steps with fewer octaves than the defaults, so that
// the whole table stays quick under the sanitizers and under Wine.
void Cheap(ParamValues& p) {
  p.SetInt(Detail, 40);
  p.SetInt(Complexity, 2);
}

std::vector<Look> MakeLooks() {
  std::vector<Look> looks;
  // The empty adjuster leaves the module's own defaults as they are, including their full step and
  // octave counts.
  looks.push_back({"defaults", [](ParamValues&) {}});
  looks.push_back({"inward_simplex_clamp", [](ParamValues& p) {
                     Cheap(p);
                     p.SetCheckbox(Mode, true);
                     p.SetInt(Type, Simplex);
                     p.SetInt(Edge, Clamp);
                   }});
  looks.push_back({"turbulent_wrap_dispersion", [](ParamValues& p) {
                     Cheap(p);
                     p.SetInt(Type, Turbulent);
                     p.SetInt(Edge, Wrap);
                     p.SetFloat(Scatter, 80);
                     p.SetInt(Diffusion, 200);
                   }});
  looks.push_back({"cellular_transparent_fade", [](ParamValues& p) {
                     Cheap(p);
                     p.SetInt(Type, Cellular);
                     p.SetInt(Edge, Transparent);
                     p.SetFloat(Fade, 100);
                   }});
  looks.push_back({"ridged_wind", [](ParamValues& p) {
                     Cheap(p);
                     p.SetInt(Type, Ridged);
                     p.SetFloat(WindStrength, 400);
                     p.SetAngleDegrees(Direction, 135);
                   }});
  looks.push_back({"no_scatter_premultiplied", [](ParamValues& p) {
                     Cheap(p);
                     p.SetFloat(Scatter, 0);
                     p.SetFloat(Preserve, 100);
                   }});
  looks.push_back({"unpremultiplied_part_mix", [](ParamValues& p) {
                     Cheap(p);
                     p.SetFloat(Preserve, 0);
                     p.SetFloat(Mix, 60);
                   }});
  // A small rotated ellipse: pixels outside its rough rim keep their input.
  looks.push_back({"rotated_ellipse_rim", [](ParamValues& p) {
                     Cheap(p);
                     p.SetAngleDegrees(Rotation, 30);
                     p.SetFloat(Aspect, 250);
                     p.SetFloat(Radius, 12);
                     p.SetFloat(Falloff, 80);
                   }});
  looks.push_back({"inward_offset_center", [](ParamValues& p) {
                     Cheap(p);
                     p.SetCheckbox(Mode, true);
                     p.SetPoint(Center, 4, 36);
                     p.SetFloat(Amount, 600);
                   }});
  // Sets its own Detail and Complexity instead of calling Cheap: fewer steps than Cheap's 40, but
  // 8 octaves instead of 2.
  looks.push_back({"strong_fine_flow", [](ParamValues& p) {
                     p.SetInt(Detail, 24);
                     p.SetInt(Complexity, 8);
                     p.SetFloat(FlowStrength, 400);
                     p.SetFloat(Scale, 20);
                     p.SetFloat(Seed, 4269);
                     p.SetAngleDegrees(Evolution, 200);
                   }});
  looks.push_back({"most_steps", [](ParamValues& p) {
                     p.SetInt(Detail, 256);
                     p.SetInt(Complexity, 1);
                   }});
  // The same moment either side of zero: time must reach the flow and rim.
  looks.push_back({"time_negative",
                   [](ParamValues& p) {
                     Cheap(p);
                     p.SetFloat(Speed, 40);
                     p.SetAngleDegrees(Evolution, -90);
                   },
                   -45});
  // Must match time_negative in everything but the time, so that a difference between the two
  // frames comes from time alone. With the time scale of 30 from MakeRequest, -45 and 45 are 1.5
  // seconds before and after zero.
  looks.push_back({"time_positive",
                   [](ParamValues& p) {
                     Cheap(p);
                     p.SetFloat(Speed, 40);
                     p.SetAngleDegrees(Evolution, -90);
                   },
                   45});
  // Cheap is the adjuster itself here, and 0 the time. The two fractions are the x and y factors,
  // which set both the size of the worlds and what the request tells the effect.
  looks.push_back({"downsampled_half", Cheap, 0, {1, 2}, {1, 2}});
  looks.push_back({"downsampled_uneven", Cheap, 0, {1, 2}, {1, 4}});
  return looks;
}

}  // namespace

// Built on first use and unchanged afterwards, so references to its looks stay valid for the rest
// of the run.
const std::vector<Look>& Looks() {
  static const std::vector<Look> looks = MakeLooks();
  return looks;
}

// Tests pick looks by these strings, so renaming one in the table makes its lookup throw rather
// than quietly render something else.
const Look& FindLook(const std::string& name) {
  for (const Look& look : Looks()) {
    if (name == look.name) return look;
  }
  throw std::invalid_argument("no look named " + name);
}

A_long OutputWidth(const Look& look) {
  return standin::DownsampledSize(kLayerWidth, look.downsample_x);
}

A_long OutputHeight(const Look& look) {
  return standin::DownsampledSize(kLayerHeight, look.downsample_y);
}

World MakeInput(const Look& look, Depth depth, Layout layout) {
  World input(WorldLayout{OutputWidth(look), OutputHeight(look), depth, layout.row_padding,
                          layout.bottom_up});
  input.FillTestPattern(kInputSeed);
  return input;
}

World MakeOutput(const Look& look, Depth depth, Layout layout) {
  return World(WorldLayout{OutputWidth(look), OutputHeight(look), depth, layout.row_padding,
                           layout.bottom_up});
}

// The request keeps only the addresses of the worlds and parameters, so all three must outlive
// every render made with it; a temporary passed as `params` would dangle. The layer size stays at
// full resolution even when the worlds are downsampled.
RenderRequest MakeRequest(const Look& look, const ParamValues& params, const World& input,
                          World& output) {
  RenderRequest request;
  request.input = &input;
  request.output = &output;
  request.params = &params;
  request.current_time = look.current_time;
  request.time_scale = 30;
  request.downsample_x = look.downsample_x;
  request.downsample_y = look.downsample_y;
  request.layer_width = kLayerWidth;
  request.layer_height = kLayerHeight;
  return request;
}

// The xor comes before the multiply, as FNV-1a requires, and the product wraps modulo 2^64. Empty
// input returns the starting value.
std::uint64_t Fnv1a64(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t hash = 0xCBF29CE484222325ull;
  for (std::uint8_t b : bytes) {
    hash ^= b;
    hash *= 0x100000001B3ull;
  }
  return hash;
}

// Gives a C++ literal of fixed width: 255 becomes 0x00000000000000FFull. That is 21 characters and
// the terminator, which fits in 24.
std::string Hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llXull", static_cast<unsigned long long>(value));
  return text;
}

// The host is built from the module, so it is defined second and thus destroyed first.
std::unique_ptr<Module> ModuleTest::module_;
std::unique_ptr<Host> ModuleTest::host_;

void ModuleTest::SetUpTestSuite() {
  // Test suites sharing this fixture each call this; later ones reuse the loaded module.
  if (host_) return;
  const char* path = std::getenv("QB_MODULE");
  // Unset and empty are treated alike: the host stays null and SetUp skips each test.
  if (path == nullptr || *path == '\0') return;
  module_ = std::make_unique<Module>(path);
  host_ = std::make_unique<Host>(*module_);
  host_->Params();  // declared once, before any test renders from several threads
}

// The module stays loaded for the whole run.
void ModuleTest::TearDownTestSuite() {}

void ModuleTest::SetUp() {
  if (!host_) GTEST_SKIP() << "QB_MODULE does not name the built effect module";
}

ParamValues ModuleTest::ParamsOf(const Look& look) {
  ParamValues params = host_->DefaultValues();
  look.adjust(params);
  return params;
}

// Uses EXPECT rather than ASSERT because gtest's fatal checks need a void function; the output is
// therefore returned even after a failed render.
World ModuleTest::Render(const Look& look, Depth depth, Layout layout, int marker) {
  const World input = MakeInput(look, depth, layout);
  World output = MakeOutput(look, depth, layout);
  // Marked before the render, so that pixels the effect leaves unwritten hold a known fill.
  output.FillMarker(marker);
  const ParamValues params = ParamsOf(look);
  const CommandResult r = host_->Render(MakeRequest(look, params, input, output));
  EXPECT_EQ(r.err, PF_Err_NONE) << look.name;
  EXPECT_TRUE(r.report.Clean()) << look.name << ::testing::PrintToString(r.report.unreleased)
                                << ::testing::PrintToString(r.report.anomalies);
  return output;
}

}  // namespace qb::e2e
