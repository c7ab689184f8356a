// The built effect module driven through the stand-in host with the real
// command protocol: loading, registration, the resource description, global
// setup, parameter setup, About, host faults and render calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/identity.h"
#include "core/param_id.h"
#include "standin/host.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace qb::standin {
namespace {

// The ways a suite can be missing: refused, handed out as null, or no SP
// Basic Suite to ask.
struct SuiteFault {
  const char* what;
  Faults faults;
};

// Only the first two cases are aimed at the named suite. The third takes away the means of
// acquiring any suite, so it ignores the argument.
std::vector<SuiteFault> MissingSuite(const char* suite) {
  std::vector<SuiteFault> cases(3);
  cases[0].what = "AcquireSuite fails";
  cases[0].faults.fail_suite = suite;
  cases[1].what = "AcquireSuite yields null";
  cases[1].faults.null_suite = suite;
  cases[2].what = "no SP Basic Suite";
  cases[2].faults.null_basic_suite = true;
  return cases;
}

// Loads the module once and shares it, with one host, among all tests of the suite. Options,
// faults and out_data are therefore passed with each call instead of being set on the host.
class ModuleProtocol : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* path = std::getenv("QB_MODULE");
    // Leaving host_ null is the signal that SetUp turns into a skip for each test.
    if (path == nullptr || *path == '\0') return;
    module_ = std::make_unique<Module>(path);
    // The host is built on the loaded module, so the module has to exist first and, in
    // TearDownTestSuite, go last.
    host_ = std::make_unique<Host>(*module_);
  }
  static void TearDownTestSuite() {
    host_.reset();
    module_.reset();
  }
  void SetUp() override {
    // A skip raised in SetUp keeps the test body from running, so the tests can use host_ and
    // module_ without a null check.
    if (!host_) GTEST_SKIP() << "QB_MODULE does not name the built effect module";
  }

  // out_data with every byte set, so that fields the module leaves alone
  // can be told from fields it writes.
  static PF_OutData Prefilled() {
    PF_OutData out;
    std::memset(&out, 0xA7, sizeof out);
    return out;
  }

  static std::unique_ptr<Module> module_;
  static std::unique_ptr<Host> host_;
};

std::unique_ptr<Module> ModuleProtocol::module_;
std::unique_ptr<Host> ModuleProtocol::host_;

// Both flag words are expected in two places, the resource description and the out_data of global
// setup, so a change to the module's flags must reach both.
constexpr PF_OutFlags kOutFlags =
    PF_OutFlag_NON_PARAM_VARY | PF_OutFlag_DEEP_COLOR_AWARE | PF_OutFlag_SEND_UPDATE_PARAMS_UI;
constexpr PF_OutFlags2 kOutFlags2 = PF_OutFlag2_SUPPORTS_THREADED_RENDERING;
// The two lines are joined by a single carriage return: 19 characters, the return and 55 more make
// the 75 that the About test expects.
constexpr char kAboutText[] =
    "Quenvale Blur, v1.0\rOrganic dissolving blur driven by flow-field advection.";

TEST_F(ModuleProtocol, RegistersWithTheNineArguments) {
  const RegistrationResult r = host_->Register();
  EXPECT_EQ(r.err, PF_Err_NONE);
  EXPECT_EQ(r.calls, 1);
  EXPECT_TRUE(r.context_matches);
  EXPECT_EQ(r.args.name, "Quenvale Blur");
  EXPECT_EQ(r.args.match_name, "Zinto_QuenvaleBlur");
  EXPECT_EQ(r.args.category, "Blur & Sharpen");
  EXPECT_EQ(r.args.entry_point, "EffectMain");
  EXPECT_EQ(r.args.kind, 0x65464B54);
  EXPECT_EQ(r.args.api_version, 13);
  EXPECT_EQ(r.args.api_subversion, 28);
  EXPECT_EQ(r.args.reserved_info, 8);
  // Registration is expected to work without acquiring a single suite.
  EXPECT_TRUE(r.report.Clean());
  EXPECT_EQ(r.report.TotalAcquisitions(), 0);

  // The callback's answer comes back unchanged, also when it is an error.
  const RegistrationResult refused = host_->Register(12345);
  EXPECT_EQ(refused.err, 12345);
  EXPECT_EQ(refused.calls, 1);
}

TEST_F(ModuleProtocol, ResourceDescriptionDecodesAndAgrees) {
  const Host::PiplCheck check = host_->CheckResourceDescription();
  // The exact size is asserted first because the offsets below describe this one layout; a longer
  // name or an added property would move them.
  ASSERT_EQ(check.bytes.size(), 298u);
  const Pipl& p = check.pipl;
  EXPECT_TRUE(p.problems.empty()) << ::testing::PrintToString(p.problems);
  EXPECT_EQ(p.marker, 1);
  EXPECT_EQ(p.list_version, 0u);
  EXPECT_EQ(p.count, 12u);

  struct Expected {
    const char* key;
    std::size_t offset;
    std::uint32_t length;
  };
  // Offsets mark where a property's 16-byte header starts, after 10 bytes for the marker, version
  // and count. The data follows, padded to a multiple of four: "kind" at 10 takes 16 + 4 bytes, so
  // "name" starts at 30, and "eINF" at 182 pads its 2 bytes to 4, so "eGLO" starts at 202. The
  // last one ends at 278 + 16 + 4 = 298, the full size.
  const Expected expected[] = {{"kind", 10, 4},  {"name", 30, 16},  {"catg", 62, 16},
                               {"8664", 94, 12}, {"ePVR", 122, 4},  {"eSVR", 142, 4},
                               {"eVER", 162, 4}, {"eINF", 182, 2},  {"eGLO", 202, 4},
                               {"eGL2", 222, 4}, {"eMNA", 242, 20}, {"aeFL", 278, 4}};
  // Must stop the test on a mismatch, since the loop indexes p.properties by the length of the
  // expected table.
  ASSERT_EQ(p.properties.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].key);
    EXPECT_EQ(FourCCToString(p.properties[i].key), expected[i].key);
    EXPECT_EQ(p.properties[i].offset, expected[i].offset);
    EXPECT_EQ(p.properties[i].length, expected[i].length);
    EXPECT_EQ(FourCCToString(p.properties[i].vendor), "8BIM");
    EXPECT_EQ(p.properties[i].id, 0u);
  }

  EXPECT_EQ(p.kind, 0x65464B54u);
  EXPECT_EQ(p.name, "Quenvale Blur");
  EXPECT_EQ(p.category, "Blur & Sharpen");
  EXPECT_EQ(p.entry_point, "EffectMain");
  EXPECT_EQ(p.pipl_major, 2);
  EXPECT_EQ(p.pipl_minor, 0);
  EXPECT_EQ(p.api_version, 13);
  EXPECT_EQ(p.api_subversion, 28);
  // The same number is expected in my_version after global setup, so a version change has to be
  // made in both.
  EXPECT_EQ(p.version, 0x80001u);
  EXPECT_EQ(p.info_flags, 0);
  EXPECT_EQ(p.out_flags, static_cast<std::uint32_t>(kOutFlags));
  EXPECT_EQ(p.out_flags2, static_cast<std::uint32_t>(kOutFlags2));
  EXPECT_EQ(p.match_name, "Zinto_QuenvaleBlur");
  EXPECT_EQ(p.reserved_info, 8u);

  EXPECT_TRUE(check.mismatches.empty()) << ::testing::PrintToString(check.mismatches);
}

#if defined(_WIN32)
// The host finds the description through the Win32 resource API.
TEST_F(ModuleProtocol, PiplResourceIsFoundByTypeIdAndLanguage) {
  const auto handle = static_cast<HMODULE>(module_->native_handle());
  // Type, id and language are all given, so a resource stored under another id or language does
  // not satisfy this lookup.
  HRSRC info = FindResourceExA(handle, "PIPL", MAKEINTRESOURCEA(16000), 1033);
  ASSERT_NE(info, nullptr);
  // Asserted before the bytes are read, because the span and the vector below take 298 as the
  // length.
  ASSERT_EQ(SizeofResource(handle, info), 298u);
  const auto* bytes = static_cast<const std::uint8_t*>(LockResource(LoadResource(handle, info)));
  ASSERT_NE(bytes, nullptr);
  const Pipl p = DecodePipl(std::span<const std::uint8_t>(bytes, 298));
  EXPECT_TRUE(p.problems.empty()) << ::testing::PrintToString(p.problems);
  EXPECT_EQ(p.properties.size(), 12u);
  EXPECT_EQ(p.match_name, "Zinto_QuenvaleBlur");
  // Ties the two ways of reading together: ReadPiplBytes must give the same bytes as the Win32
  // lookup.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 298), ReadPiplBytes(*module_));
}
#endif

TEST_F(ModuleProtocol, GlobalSetupAssignsVersionAndFlags) {
  CommandOptions options;
  // Starting from 0xA7 bytes shows that the module assigns these fields itself; values left over
  // or merged into old bits would not equal the expected ones.
  options.out_data = Prefilled();
  const CommandResult r = host_->GlobalSetup(options);
  EXPECT_EQ(r.err, PF_Err_NONE);
  EXPECT_EQ(r.out.my_version, 0x80001u);
  EXPECT_EQ(r.out.out_flags, kOutFlags);
  EXPECT_EQ(r.out.out_flags2, kOutFlags2);
  EXPECT_EQ(r.report.TotalAcquisitions(), 0);
  EXPECT_TRUE(r.report.Clean());
}

TEST_F(ModuleProtocol, ParamsSetupDeclaresThirtyOneParameters) {
  // One row per add_param call, in call order. A group's start row has an empty group because it
  // is not yet inside one, while its end row still belongs to the group it closes.
  struct Row {
    ParamId id;
    PF_ParamType type;
    const char* name;
    const char* group;
  };
  const Row rows[] = {
      {MeltGroup, PF_Param_GROUP_START, "Melt", ""},
      {Center, PF_Param_POINT, "Center", "Melt"},
      {Amount, PF_Param_FLOAT_SLIDER, "Amount", "Melt"},
      {Radius, PF_Param_FLOAT_SLIDER, "Radius", "Melt"},
      {Falloff, PF_Param_FLOAT_SLIDER, "Falloff", "Melt"},
      {Aspect, PF_Param_FLOAT_SLIDER, "Aspect", "Melt"},
      {Rotation, PF_Param_ANGLE, "Rotation", "Melt"},
      {Mode, PF_Param_CHECKBOX, "Mode", "Melt"},
      {Preserve, PF_Param_FLOAT_SLIDER, "Preserve", "Melt"},
      {Detail, PF_Param_SLIDER, "Detail", "Melt"},
      {Mix, PF_Param_FLOAT_SLIDER, "Mix", "Melt"},
      {Edge, PF_Param_POPUP, "Edge", "Melt"},
      {MeltGroupEnd, PF_Param_GROUP_END, "", "Melt"},
      {FlowGroup, PF_Param_GROUP_START, "Flow", ""},
      {Type, PF_Param_POPUP, "Type", "Flow"},
      {FlowStrength, PF_Param_FLOAT_SLIDER, "Strength", "Flow"},
      {Scale, PF_Param_FLOAT_SLIDER, "Scale", "Flow"},
      {Complexity, PF_Param_SLIDER, "Complexity", "Flow"},
      {Evolution, PF_Param_ANGLE, "Evolution", "Flow"},
      {Speed, PF_Param_FLOAT_SLIDER, "Speed", "Flow"},
      {Seed, PF_Param_FLOAT_SLIDER, "Seed", "Flow"},
      {FlowGroupEnd, PF_Param_GROUP_END, "", "Flow"},
      {DispersionGroup, PF_Param_GROUP_START, "Dispersion", ""},
      {Scatter, PF_Param_FLOAT_SLIDER, "Scatter", "Dispersion"},
      {Diffusion, PF_Param_SLIDER, "Diffusion", "Dispersion"},
      {Fade, PF_Param_FLOAT_SLIDER, "Fade", "Dispersion"},
      {DispersionGroupEnd, PF_Param_GROUP_END, "", "Dispersion"},
      {WindGroup, PF_Param_GROUP_START, "Wind", ""},
      {WindStrength, PF_Param_FLOAT_SLIDER, "Strength", "Wind"},
      {Direction, PF_Param_ANGLE, "Direction", "Wind"},
      {WindGroupEnd, PF_Param_GROUP_END, "", "Wind"},
  };
  CommandOptions options;
  options.out_data = Prefilled();
  const ParamsSetupResult r = host_->ParamsSetup(options);
  EXPECT_EQ(r.err, PF_Err_NONE);
  EXPECT_EQ(r.add_param_calls, 31);
  // One more than the 31 declared parameters, because the count includes the input layer, which is
  // parameter 0 and is never added by the module.
  EXPECT_EQ(r.out.num_params, 32);
  // Guards the indexing in the loop and in the label and item checks after it.
  ASSERT_EQ(r.params.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const DeclaredParam& p = r.params[i];
    SCOPED_TRACE(rows[i].id);
    // Together with the next check this pins the id to both the position in the call order and the
    // ParamId value, so reordering either one alone fails. It is also why the lookups below can
    // use an id minus one as an index.
    EXPECT_EQ(p.disk_id(), static_cast<A_long>(i + 1));
    EXPECT_EQ(p.disk_id(), rows[i].id);
    // An index of -1 asks the host to append the parameter at the end of the list.
    EXPECT_EQ(p.index_arg, -1);
    EXPECT_EQ(p.type(), rows[i].type);
    EXPECT_EQ(p.name, rows[i].name);
    EXPECT_TRUE(p.name_terminated);
    EXPECT_EQ(p.group, rows[i].group);
  }
  // Only the checkbox and the two popups carry text besides their name, so they are checked apart
  // from the table.
  EXPECT_EQ(r.params[Mode - 1].label, "Inward");
  EXPECT_EQ(r.params[Edge - 1].items,
            (std::vector<std::string>{"Clamp", "Mirror", "Wrap", "Transparent"}));
  EXPECT_EQ(r.params[Type - 1].items,
            (std::vector<std::string>{"Curl", "Simplex", "Turbulent", "Cellular", "Ridged"}));
  // These are the names of the one point and the three angle parameters, in declaration order.
  // Names of the other types must not appear in the record of strcpy calls.
  EXPECT_EQ(r.strcpy_calls,
            (std::vector<std::string>{"Center", "Rotation", "Evolution", "Direction"}));
  EXPECT_EQ(r.report.TotalAcquisitions(), 0);
  EXPECT_TRUE(r.report.Clean()) << ::testing::PrintToString(r.report.anomalies);
}

TEST_F(ModuleProtocol, AboutWritesTheTextAndReleasesTheSuite) {
  const AboutResult r = host_->About();
  EXPECT_EQ(r.err, PF_Err_NONE);
  // Checked apart from the text so that a wrong length shows up as a number.
  EXPECT_EQ(r.text.size(), 75u);
  EXPECT_EQ(r.text, kAboutText);
  const SuiteUsage* ansi = r.report.Find(kPFANSISuite);
  ASSERT_NE(ansi, nullptr);
  // The acquired and released counts are compared separately, so a suite taken twice fails even if
  // it is given back twice.
  EXPECT_EQ(ansi->acquired, 1);
  EXPECT_EQ(ansi->released, 1);
  EXPECT_EQ(r.report.TotalAcquisitions(), 1);
  EXPECT_TRUE(r.report.Clean()) << ::testing::PrintToString(r.report.unreleased);
}

// With the Premiere application id the module must return success without writing any output field
// or asking for a suite.
TEST_F(ModuleProtocol, AboutUnderTheVideoEditorTouchesNothing) {
  CommandOptions options;
  options.appl_id = PF_ApplId_PREMIERE;
  options.out_data = Prefilled();
  const AboutResult r = host_->About(options);
  EXPECT_EQ(r.err, PF_Err_NONE);
  // Compares the whole structure with the prefilled one, so a write to any field shows, not just
  // one to the message.
  EXPECT_EQ(std::memcmp(&r.out, &*options.out_data, sizeof r.out), 0);
  EXPECT_EQ(r.report.TotalAcquisitions(), 0);
  EXPECT_TRUE(r.report.Clean());
}

// In each of the three cases About must report the error, leave the message buffer as it was and
// hold no suite.
TEST_F(ModuleProtocol, AboutWithoutTheAnsiSuiteFailsWith516) {
  for (const SuiteFault& c : MissingSuite(kPFANSISuite)) {
    SCOPED_TRACE(c.what);
    CommandOptions options;
    options.faults = c.faults;
    options.out_data = Prefilled();
    const AboutResult r = host_->About(options);
    EXPECT_EQ(r.err, PF_Err_BAD_CALLBACK_PARAM);
    // Covers the 256 bytes of the message, which still hold the 0xA7 fill if nothing was written.
    EXPECT_EQ(std::memcmp(r.out.return_msg, options.out_data->return_msg, 256), 0);
    EXPECT_TRUE(r.report.unreleased.empty()) << ::testing::PrintToString(r.report.unreleased);
  }
}

// The host refuses the k-th add_param call. The module must stop there, return the host's code
// unchanged and leave num_params alone, so the count may only be written once the last definition
// is accepted.
TEST_F(ModuleProtocol, RefusedDefinitionStopsParameterSetup) {
  struct Case {
    int k;
    PF_Err code;
  };
  // Covers the first, second, a middle and the last call. The codes 4242 and -7 show that
  // arbitrary values, negative ones included, pass through.
  const Case cases[] = {{1, PF_Err_OUT_OF_MEMORY}, {2, PF_Err_INVALID_INDEX}, {16, 4242}, {31, -7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.k);
    CommandOptions options;
    options.faults.refuse_add_param_at = c.k;
    options.faults.refuse_code = c.code;
    options.out_data = Prefilled();
    const ParamsSetupResult r = host_->ParamsSetup(options);
    EXPECT_EQ(r.err, c.code);
    EXPECT_EQ(r.add_param_calls, c.k);
    // The refused definition is not recorded: with k = 16 there are 16 calls but 15 stored
    // parameters.
    EXPECT_EQ(r.params.size(), static_cast<std::size_t>(c.k - 1));
    EXPECT_EQ(r.out.num_params, options.out_data->num_params);
  }
}

TEST_F(ModuleProtocol, RenderLeavesEverythingOutsideTheOutputAlone) {
  struct Case {
    Depth depth;
    std::size_t padding;
    bool bottom_up;
  };
  // Each depth runs once tightly packed and top-down, then once padded and bottom-up, so an error
  // in stride or row direction shows for every pixel size.
  const Case cases[] = {{Depth::k8, 0, false},     {Depth::k8, 12, true},
                        {Depth::k16, 0, false},    {Depth::k16, 6, true},
                        {Depth::kFloat, 0, false}, {Depth::kFloat, 20, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(DepthName(c.depth)) + " padding " + std::to_string(c.padding) +
                 (c.bottom_up ? " bottom-up" : ""));
    World input(WorldLayout{9, 7, c.depth, c.padding, c.bottom_up});
    World output(WorldLayout{9, 7, c.depth, c.padding, c.bottom_up});
    input.FillTestPattern(3);
    // The output starts as a known marker, and the input is copied below before rendering so that
    // a write to it can be detected afterwards.
    output.FillMarker();
    const std::vector<std::uint8_t> before = input.PixelBytes();
    RenderRequest request;
    request.input = &input;
    request.output = &output;
    const CommandResult r = host_->Render(request);
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_TRUE(input.CheckGuards().ok()) << input.CheckGuards().Describe();
    EXPECT_TRUE(output.CheckGuards().ok()) << output.CheckGuards().Describe();
    EXPECT_EQ(input.PixelBytes(), before);
    // An upper limit, not an exact count: a render may ask for one suite or for none.
    EXPECT_LE(r.report.TotalAcquisitions(), 1);
    EXPECT_TRUE(r.report.Clean()) << ::testing::PrintToString(r.report.unreleased)
                                  << ::testing::PrintToString(r.report.anomalies);
  }
}

// Without the world suite's answer the module goes by the world's deep flag,
// which this host sets on 16-bit and float worlds as a real one does: an 8-bit
// frame renders as usual, a deep one fails and keeps every marker.
TEST_F(ModuleProtocol, RenderWithoutTheWorldSuiteFailsOnlyForDeepWorlds) {
  for (Depth depth : {Depth::k8, Depth::k16, Depth::kFloat}) {
    World input(7, 5, depth);
    input.FillTestPattern(5);
    World expected(7, 5, depth);
    RenderRequest request;
    request.input = &input;
    request.output = &expected;
    // Renders the reference frame with no faults set. It must succeed, or the 8-bit comparison
    // below would have nothing valid to compare with.
    ASSERT_EQ(host_->Render(request).err, PF_Err_NONE);
    for (const SuiteFault& c : MissingSuite(kPFWorldSuite)) {
      SCOPED_TRACE(std::string(DepthName(depth)) + ", " + c.what);
      World output(7, 5, depth);
      output.FillMarker();
      // The same request is reused, so the input and the other settings match the reference
      // render; only the output and the faults change.
      request.output = &output;
      // Assigning the whole set replaces the previous case's faults, so they do not add up from
      // one case to the next.
      request.options.faults = c.faults;
      const CommandResult r = host_->Render(request);
      EXPECT_TRUE(output.CheckGuards().ok()) << output.CheckGuards().Describe();
      EXPECT_TRUE(r.report.unreleased.empty()) << ::testing::PrintToString(r.report.unreleased);
      if (depth == Depth::k8) {
        EXPECT_EQ(r.err, PF_Err_NONE);
        EXPECT_EQ(output.PixelBytes(), expected.PixelBytes());
      } else {
        EXPECT_EQ(r.err, PF_Err_BAD_CALLBACK_PARAM);
        // All 35 pixels must still hold the marker, so the module has to fail before it writes its
        // first pixel rather than partway through the frame.
        EXPECT_EQ(output.CountMarker(), 7u * 5u);
      }
    }
  }
}

}  // namespace
}  // namespace qb::standin
