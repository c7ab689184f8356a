// The frei0r entry points against the standard's contract: the parameter
// list, set/get round trips, clamping, defaults, bad sizes and pointers, and
// instances used from several threads at once.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/param_decls.h"
#include "frei0r/frei0r_params.h"
#include "frei0r/straight_alpha.h"
#include "render/settings_from_values.h"
#include "tests/render/thread_setting.h"

extern "C" {
#include <frei0r.h>
}

namespace qb::frei0r {
namespace {

// NaN compares unequal to everything, itself included, so the tests that send it check which
// earlier value was kept and not the NaN.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Keeps the module between init and deinit for one scope. Declare it before any InstanceHandle in
// the same test: locals are destroyed in reverse order, so the instances are then gone before
// f0r_deinit runs.
struct Plugin {
  Plugin() { EXPECT_EQ(f0r_init(), 1); }
  ~Plugin() { f0r_deinit(); }
};

// Sole owner of one instance, since the destructor hands p back to the module. A refused
// construction leaves p null, so tests assert on p before use; the destructor then calls
// f0r_destruct with null, which NullPointersAreHandled requires to be harmless.
struct InstanceHandle {
  f0r_instance_t p;
  InstanceHandle(unsigned w, unsigned h) : p(f0r_construct(w, h)) {}
  ~InstanceHandle() { f0r_destruct(p); }
};

// The start value of -1 lies outside what these parameters hold, so a get that writes nothing
// shows up as -1 instead of passing for a real 0.
double GetDouble(f0r_instance_t inst, int i) {
  double v = -1.0;
  f0r_get_param_value(inst, &v, i);
  return v;
}

// A frei0r string value travels as the address of a char pointer. The text is copied into the
// result at once, so a later set cannot change what was read, and a pointer left null becomes a
// visible marker because building a std::string from null is undefined.
std::string GetString(f0r_instance_t inst, int i) {
  char* v = nullptr;
  f0r_get_param_value(inst, &v, i);
  return v == nullptr ? "<null>" : v;
}

// Both coordinates start at -1, outside the frame's 0..1 fractions, so a position that was not
// written is recognisable.
f0r_param_position_t GetPosition(f0r_instance_t inst, int i) {
  f0r_param_position_t v{-1, -1};
  f0r_get_param_value(inst, &v, i);
  return v;
}

// Searches just the first kF0rParamCount entries, the ones backed by a ParamId. The extra
// parameters after them are reached by constants such as kTimeUnitsIndex. The tests use the result
// as an index without checking for -1, so pass only ids that are in the table.
int IndexOf(ParamId id) {
  for (int i = 0; i < kF0rParamCount; ++i) {
    if (kF0rParams[i].id == id) return i;
  }
  return -1;
}

TEST(Frei0rContract, PluginInfoDescribesAnRgbaFilter) {
  Plugin plugin;
  f0r_plugin_info_t info{};
  f0r_get_plugin_info(&info);
  EXPECT_STREQ(info.name, "Quenvale Blur");
  EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
  EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
  EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
  EXPECT_EQ(info.num_params, 29);
  EXPECT_NE(info.author, nullptr);
  EXPECT_NE(info.explanation, nullptr);
}

TEST(Frei0rContract, EveryControlIsListedWithItsTypeAndExplanation) {
  struct Expected {
    const char* name;
    int type;
  };
  const Expected expected[] = {
      {"Center", F0R_PARAM_POSITION},
      {"Amount", F0R_PARAM_DOUBLE},
      {"Radius", F0R_PARAM_DOUBLE},
      {"Falloff", F0R_PARAM_DOUBLE},
      {"Aspect", F0R_PARAM_DOUBLE},
      {"Rotation", F0R_PARAM_DOUBLE},
      {"Mode", F0R_PARAM_BOOL},
      {"Preserve", F0R_PARAM_DOUBLE},
      {"Detail", F0R_PARAM_DOUBLE},
      {"Mix", F0R_PARAM_DOUBLE},
      {"Edge", F0R_PARAM_STRING},
      {"Type", F0R_PARAM_STRING},
      {"Flow/Strength", F0R_PARAM_DOUBLE},
      {"Scale", F0R_PARAM_DOUBLE},
      {"Complexity", F0R_PARAM_DOUBLE},
      {"Evolution", F0R_PARAM_DOUBLE},
      {"Speed", F0R_PARAM_DOUBLE},
      {"Seed", F0R_PARAM_DOUBLE},
      {"Scatter", F0R_PARAM_DOUBLE},
      {"Diffusion", F0R_PARAM_DOUBLE},
      {"Fade", F0R_PARAM_DOUBLE},
      {"Wind/Strength", F0R_PARAM_DOUBLE},
      {"Direction", F0R_PARAM_DOUBLE},
      {"Reference width", F0R_PARAM_DOUBLE},
      {"Picture width", F0R_PARAM_DOUBLE},
      {"Center horizontal", F0R_PARAM_DOUBLE},
      {"Center vertical", F0R_PARAM_DOUBLE},
      {"Time units", F0R_PARAM_DOUBLE},
      {"Frame rate", F0R_PARAM_DOUBLE},
  };
  ASSERT_EQ(std::size(expected), static_cast<std::size_t>(kF0rAllParamCount));
  for (int i = 0; i < kF0rAllParamCount; ++i) {
    f0r_param_info_t info{};
    f0r_get_param_info(&info, i);
    EXPECT_STREQ(info.name, expected[i].name) << i;
    EXPECT_EQ(info.type, expected[i].type) << info.name;
    ASSERT_NE(info.explanation, nullptr);
    EXPECT_GT(std::strlen(info.explanation), 10u) << info.name;
  }
  // Indices outside the list leave the record alone.
  f0r_param_info_t untouched{"x", 99, "y"};
  f0r_get_param_info(&untouched, -1);
  f0r_get_param_info(&untouched, kF0rAllParamCount);
  f0r_get_param_info(nullptr, 0);
  EXPECT_EQ(untouched.type, 99);
}

// A plug-in added with no parameters gives the effect's own defaults.
TEST(Frei0rContract, DefaultsGiveTheEffectsDefaultSettings) {
  // Nothing is set on this instance, so the getters show what a host sees right after
  // construction. The second half builds the same defaults by hand and follows them through
  // ToControlValues.
  InstanceHandle inst(64, 48);
  ASSERT_NE(inst.p, nullptr);
  EXPECT_EQ(GetString(inst.p, IndexOf(Edge)), "Mirror");
  EXPECT_EQ(GetString(inst.p, IndexOf(Type)), "Curl");
  EXPECT_EQ(GetPosition(inst.p, IndexOf(Center)).x, 0.5);
  EXPECT_EQ(GetDouble(inst.p, IndexOf(Mode)), 0.0);

  F0rValue values[kF0rParamCount];
  for (int i = 0; i < kF0rParamCount; ++i) values[i] = DefaultValue(kF0rParams[i]);
  const ControlValues c = ToControlValues(values, 64, 48);
  // Centre is a fraction of the frame turned into 16.16 fixed-point pixels: 0.5 of 64 is 32,
  // stored as 32 x 65536, and 0.5 of 48 is 24.
  EXPECT_EQ(c.centerX, 32 * 65536);
  EXPECT_EQ(c.centerY, 24 * 65536);
  for (const ParamDecl& d : kParamDecls) {
    if (d.kind != ParamKind::FloatSlider) continue;
    // Points at the member of ControlValues that belongs to the declaration, so one comparison
    // after the switch serves all the sliders listed.
    const double ControlValues::*field = nullptr;
    switch (d.id) {
      case Amount:
        field = &ControlValues::amount;
        break;
      case Radius:
        field = &ControlValues::radius;
        break;
      case Aspect:
        field = &ControlValues::aspect;
        break;
      case Scale:
        field = &ControlValues::scale;
        break;
      case Mix:
        field = &ControlValues::mix;
        break;
      case Scatter:
        field = &ControlValues::scatter;
        break;
      default:
        // Continues the outer loop, not the switch. Sliders without a case are left out of the
        // comparison, and field is never null when it is used.
        continue;
    }
    // Compared exactly: a default that has been turned into a 0..1 fraction and back must not
    // drift from the declared one.
    EXPECT_EQ(c.*field, static_cast<double>(d.floatSlider.dephault)) << d.name;
  }
  EXPECT_EQ(c.detail, 128);
  EXPECT_EQ(c.complexity, 4);
  EXPECT_EQ(c.diffusion, 64);
  EXPECT_EQ(c.edge, Mirror);
  EXPECT_EQ(c.type, Curl);
  EXPECT_EQ(c.rotation, 0);
  EXPECT_EQ(c.mode, 0);
}

// Every parameter takes a value and gives it back; values outside [0, 1] are
// clamped, NaN and unknown items are refused and keep the previous value.
TEST(Frei0rContract, SetGetRoundTripsAndClamps) {
  InstanceHandle inst(16, 16);
  ASSERT_NE(inst.p, nullptr);
  // Stops before the extra parameters, whose values are pixels or time units with ranges of their
  // own; they have separate tests below.
  for (int i = 0; i < kF0rParamCount; ++i) {
    f0r_param_info_t info{};
    f0r_get_param_info(&info, i);
    SCOPED_TRACE(info.name);
    switch (info.type) {
      case F0R_PARAM_DOUBLE:
      case F0R_PARAM_BOOL: {
        // Pairs of value sent and value expected back. Order matters: NaN follows 7.5, so the
        // value it must leave in place is the clamped 1.0. Checkboxes share the table, which means
        // 0.3125 comes back as it is and is not snapped to 0 or 1 by the getter.
        const double cases[][2] = {{0.3125, 0.3125}, {0.0, 0.0}, {1.0, 1.0},
                                   {-4.0, 0.0},      {7.5, 1.0}, {kNaN, 1.0}};
        for (const auto& c : cases) {
          double v = c[0];
          f0r_set_param_value(inst.p, &v, i);
          EXPECT_EQ(GetDouble(inst.p, i), c[1]) << c[0];
        }
        break;
      }
      case F0R_PARAM_POSITION: {
        f0r_param_position_t v{0.125, 0.875};
        f0r_set_param_value(inst.p, &v, i);
        EXPECT_EQ(GetPosition(inst.p, i).x, 0.125);
        EXPECT_EQ(GetPosition(inst.p, i).y, 0.875);
        v = {-1.0, 3.0};
        f0r_set_param_value(inst.p, &v, i);
        EXPECT_EQ(GetPosition(inst.p, i).x, 0.0);
        EXPECT_EQ(GetPosition(inst.p, i).y, 1.0);
        // The y of 0.5 would be valid alone, yet y must still read 1.0 from the set before: NaN in
        // one coordinate refuses the whole position.
        v = {kNaN, 0.5};
        f0r_set_param_value(inst.p, &v, i);
        EXPECT_EQ(GetPosition(inst.p, i).y, 1.0);
        break;
      }
      case F0R_PARAM_STRING: {
        const ParamDecl& d = DeclOf(kF0rParams[i].id);
        // Popup items are numbered from 1, so numChoices itself is a valid item.
        for (std::int32_t item = 1; item <= d.popup.numChoices; ++item) {
          const std::string name = PopupItemName(d.id, item);
          // Sends the name in capitals and expects the declared spelling back, which shows that
          // matching ignores case and that the getter returns the item's own name and not the text
          // it was given.
          std::string upper = name;
          for (char& ch : upper)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
          char* text = upper.data();
          f0r_set_param_value(inst.p, &text, i);
          EXPECT_EQ(GetString(inst.p, i), name);
        }
        // An item can also be chosen by its number, with spaces around it allowed. Keep " 1 "
        // last: it leaves item 1 selected, which the refusal checks below expect to find
        // unchanged.
        const char* by_number[] = {"2", " 1 "};
        for (const char* t : by_number) {
          char* text = const_cast<char*>(t);
          f0r_set_param_value(inst.p, &text, i);
          EXPECT_EQ(GetString(inst.p, i), PopupItemName(d.id, std::atoi(t)));
        }
        // Each of these must leave item 1 in place. "1x" shows that the whole text has to be a
        // number, since a parser that stops at the first odd character would read it as 1.
        const char* refused[] = {"0", "9", "Nope", "", "-1", "1x"};
        for (const char* t : refused) {
          char* text = const_cast<char*>(t);
          f0r_set_param_value(inst.p, &text, i);
          EXPECT_EQ(GetString(inst.p, i), PopupItemName(d.id, 1)) << t;
        }
        // Here the address passed is valid but the char pointer stored there is null, a different
        // case from passing a null parameter.
        char* none = nullptr;
        f0r_set_param_value(inst.p, &none, i);
        EXPECT_EQ(GetString(inst.p, i), PopupItemName(d.id, 1));
        break;
      }
      default:
        ADD_FAILURE() << "unexpected type " << info.type;
    }
  }
}

// The mapping onto the effect's units, one case per kind of control.
TEST(Frei0rContract, ValuesMapOntoTheSliderSpanTurnAndLayer) {
  // Starts from the defaults so that only the controls set below differ. A slider value is the
  // fraction times the slider's top and then limited to its range, not a blend between bottom and
  // top: 0.3 on 10..400 gives 120, where a blend would give 127.
  F0rValue v[kF0rParamCount];
  for (int i = 0; i < kF0rParamCount; ++i) v[i] = DefaultValue(kF0rParams[i]);
  v[IndexOf(Center)] = {0.25, 1.0};
  v[IndexOf(Amount)] = {0.125};      // 0..1000
  v[IndexOf(Aspect)] = {0.3};        // 10..400: 0.3 x 400
  v[IndexOf(Rotation)] = {0.25};     // a quarter turn
  v[IndexOf(Mode)] = {0.5};          // ticked from 0.5
  v[IndexOf(Detail)] = {1.0 / 3.0};  // 16..256: 256 / 3 to the nearest step
  v[IndexOf(Scale)] = {0.0005};      // 0.1..100: below the bottom, the bottom
  v[IndexOf(Complexity)] = {0.0};    // 1..8: the bottom
  v[IndexOf(Diffusion)] = {0.25};    // 1..256: 64
  // A popup carries its item number here, not a fraction.
  v[IndexOf(Type)] = {Ridged};
  v[IndexOf(Direction)] = {1.0};
  const ControlValues c = ToControlValues(v, 1920, 1080);
  EXPECT_EQ(c.centerX, 480 * 65536);
  EXPECT_EQ(c.centerY, 1080 * 65536);
  EXPECT_EQ(c.amount, 125.0);
  EXPECT_EQ(c.aspect, 0.3 * 400);
  EXPECT_EQ(c.rotation, 90 * 65536);
  EXPECT_EQ(c.mode, 1);
  // 256 / 3 is 85.33, and the nearest whole step is 85.
  EXPECT_EQ(c.detail, 85);
  // 0.0005 x 100 is 0.05, below the slider's bottom. The limit is declared in single precision, so
  // the expected value is 0.1f widened to double, which is not equal to the double 0.1.
  EXPECT_EQ(c.scale, static_cast<double>(0.1f));
  EXPECT_EQ(c.complexity, 1);
  EXPECT_EQ(c.diffusion, 64);
  EXPECT_EQ(c.type, Ridged);
  // A full turn stays 360 degrees and is not wrapped to 0.
  EXPECT_EQ(c.direction, 360 * 65536);
}

// A value typed into an editor that stores shown / top (Kdenlive) renders as
// typed, for every slider whose span does not start at 0.
TEST(Frei0rContract, ShownOverTopMapsBackToTheShownValue) {
  struct Case {
    ParamId id;
    double shown;
  };
  // Worked case: Aspect 237.5 with a top of 400 is stored as 0.59375, and 0.59375 x 400 is 237.5
  // again. The bottoms 10, 16, 0.1 and 1 are included because a mapping that added the bottom
  // would miss them.
  const Case cases[] = {{Aspect, 100},   {Aspect, 10},    {Aspect, 237.5}, {Detail, 16},
                        {Detail, 200},   {Scale, 3},      {Scale, 0.1},    {Scale, 7.5},
                        {Complexity, 1}, {Complexity, 6}, {Diffusion, 1},  {Diffusion, 100}};
  for (const Case& k : cases) {
    F0rValue v[kF0rParamCount];
    for (int i = 0; i < kF0rParamCount; ++i) v[i] = DefaultValue(kF0rParams[i]);
    const ParamDecl& d = DeclOf(k.id);
    // Float and integer sliders keep their limits in different members, so the kind must be
    // checked before the top is read.
    const double top = d.kind == ParamKind::FloatSlider
                           ? static_cast<double>(d.floatSlider.sliderMax)
                           : static_cast<double>(d.intSlider.sliderMax);
    v[IndexOf(k.id)] = {k.shown / top};
    const ControlValues c = ToControlValues(v, 64, 48);
    // The last arm takes whatever is not named before it, so an id added to the cases needs its
    // own arm here.
    const double got = k.id == Aspect       ? c.aspect
                       : k.id == Scale      ? c.scale
                       : k.id == Detail     ? c.detail
                       : k.id == Complexity ? c.complexity
                                            : c.diffusion;
    // Floats reach the render in single precision.
    EXPECT_EQ(static_cast<float>(got), static_cast<float>(k.shown)) << d.name << " " << k.shown;
  }
}

// The host's time unit: ffmpeg's milliseconds at 1000 units a second render
// as the same time in seconds; below 1 (and NaN, ignored) means seconds.
TEST(Frei0rContract, TimeUnitsTurnTheHostsTimeIntoSeconds) {
  InstanceHandle inst(16, 12);
  ASSERT_NE(inst.p, nullptr);
  // Speed is set so that the picture depends on time; the ASSERT_NE below confirms it does.
  // Without that difference the equalities that follow would prove nothing.
  double speed = 0.5;
  f0r_set_param_value(inst.p, &speed, IndexOf(Speed));
  std::vector<std::uint32_t> in(16 * 12);
  for (std::size_t i = 0; i < in.size(); ++i)
    in[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 0x0A0703u);
  auto render = [&](double time) {
    std::vector<std::uint32_t> out(in.size());
    f0r_update(inst.p, time, in.data(), out.data());
    return out;
  };
  const auto seconds = render(0.04), later = render(0.08);
  ASSERT_NE(seconds, later);
  double units = 1000.0;
  f0r_set_param_value(inst.p, &units, kTimeUnitsIndex);
  // 40.0 / 1000 rounds to the same double as the literal 0.04, so the two renders can be compared
  // byte for byte.
  EXPECT_EQ(render(40.0), seconds);
  EXPECT_EQ(render(80.0), later);
  double got = 0.0;
  f0r_get_param_value(inst.p, &got, kTimeUnitsIndex);
  EXPECT_EQ(got, 1000.0);
  double nan = kNaN;
  f0r_set_param_value(inst.p, &nan, kTimeUnitsIndex);
  f0r_get_param_value(inst.p, &got, kTimeUnitsIndex);
  EXPECT_EQ(got, 1000.0);
  // Values below 1 are stored as 0 and not raised to 1, while 1 itself is kept. Very large values
  // stop at kMaxTimeUnits.
  const double table[][2] = {{0.5, 0.0}, {-3.0, 0.0}, {1.0, 1.0}, {1e12, kMaxTimeUnits}};
  for (const auto& t : table) {
    double given = t[0];
    f0r_set_param_value(inst.p, &given, kTimeUnitsIndex);
    f0r_get_param_value(inst.p, &got, kTimeUnitsIndex);
    EXPECT_EQ(got, t[1]) << t[0];
  }
  // The last row of the table left the unit at its maximum, so it has to be set back before the
  // time is read as seconds again.
  units = 0.0;
  f0r_set_param_value(inst.p, &units, kTimeUnitsIndex);
  EXPECT_EQ(render(0.04), seconds);
}

// A time no clip can have (ffmpeg's "no value" scaled by a time base, the
// same for every frame) renders the plug-in's own count of frames at Frame
// rate, as the renderer hands frame N at that rate; a clip's time, small and
// negative included, stays the host's. It is said once on stderr.
TEST(Frei0rContract, TimeNoClipCanHaveCountsFramesAtTheFrameRate) {
  const double no_time = -9223372036854775808.0;
  struct Row {
    const char* fault;
    double time, units, rate;
    std::int32_t num, den;  // 0/0: the host's time is rendered
  } rows[] = {
      {"ffmpeg's frozen milliseconds at 1/25 render one state", no_time / 25 * 1000, 1000, 25, 25,
       1},
      {"a frozen time at 1/90000 is taken as a clip's", no_time / 90000 * 1000, 1000, 50, 50, 1},
      {"30000/1001 printed as a double counts at another rate", -3.8e20, 1000, 30000.0 / 1001,
       30000, 1001},
      {"29.97 is not 2997/100", no_time, 0, 29.97, 2997, 100},
      {"no rate set does not count at render's 30", no_time, 1000, 0, 30, 1},
      {"an infinite time renders time 0", std::numeric_limits<double>::infinity(), 0, 24, 24, 1},
      {"a B-frame clip's first time, before 0, is counted", -83.0, 1000, 25, 0, 0},
      {"a late time in a long clip is counted", 3.0e8, 0, 25, 0, 0},
  };
  std::vector<std::uint32_t> in(16 * 12);
  for (std::size_t i = 0; i < in.size(); ++i)
    in[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 0x0A0703u);
  auto render = [&](f0r_instance_t p, double time) {
    std::vector<std::uint32_t> out(in.size());
    f0r_update(p, time, in.data(), out.data());
    return out;
  };
  for (const Row& row : rows) {
    InstanceHandle inst(16, 12), reference(16, 12);
    double speed = 0.5, rate = row.rate, units = row.units;
    f0r_set_param_value(inst.p, &speed, IndexOf(Speed));
    f0r_set_param_value(reference.p, &speed, IndexOf(Speed));
    f0r_set_param_value(inst.p, &rate, kFrameRateIndex);
    f0r_set_param_value(inst.p, &units, kTimeUnitsIndex);
    double got = -1.0;
    f0r_get_param_value(inst.p, &got, kFrameRateIndex);
    EXPECT_EQ(got, row.rate) << row.fault;
    testing::internal::CaptureStderr();
    for (std::int32_t k = 0; k < 3; ++k) {
      const double seconds =
          row.num == 0
              ? static_cast<double>(static_cast<float>(row.time / (units >= 1 ? units : 1)))
              : static_cast<double>(static_cast<float>(k * row.den) / static_cast<float>(row.num));
      EXPECT_EQ(render(inst.p, row.time), render(reference.p, seconds))
          << row.fault << ", frame " << k;
    }
    const std::string said = testing::internal::GetCapturedStderr();
    std::size_t times = 0;
    for (std::size_t at = said.find("counting frames"); at != std::string::npos;
         at = said.find("counting frames", at + 1))
      ++times;
    EXPECT_EQ(times, row.num == 0 ? 0u : 1u) << row.fault << ": " << said;
  }
}

// The rate as the plug-in takes it back from a double: the fraction the
// renderer parses from the same text.
TEST(Frei0rContract, FrameRateComesBackAsItsFraction) {
  const struct {
    double given;
    std::int32_t num, den;
  } rows[] = {{25, 25, 1},
              {30000.0 / 1001, 30000, 1001},
              {24000.0 / 1001, 24000, 1001},
              {29.97, 2997, 100},
              {23.976, 2997, 125},
              {0.5, 1, 2},
              {0, 30, 1},
              {-25, 30, 1},
              {kNaN, 30, 1},
              {1e7, 30, 1}};
  for (const auto& r : rows) {
    const FrameRate got = FrameRateOf(r.given);
    EXPECT_EQ(got.num, r.num) << r.given;
    EXPECT_EQ(got.den, r.den) << r.given;
  }
}

// Refusal means a null instance. Either side being zero is enough, and so is either side being too
// large: 32768 is refused as a width although the height of 8 is fine.
TEST(Frei0rContract, BadSizesAreRefused) {
  const unsigned sizes[][2] = {{0, 0}, {0, 8}, {8, 0}, {32768, 8}, {8, 40000}};
  for (const auto& s : sizes) {
    f0r_instance_t inst = f0r_construct(s[0], s[1]);
    EXPECT_EQ(inst, nullptr) << s[0] << "x" << s[1];
    // Runs on null when the size was refused, which must be harmless, and releases the instance if
    // the check above failed.
    f0r_destruct(inst);
  }
}

// Sizes of 1 and sizes the standard does not list (not multiples of 8) render.
TEST(Frei0rContract, AnyPositiveSizeRenders) {
  const unsigned sizes[][2] = {{1, 1}, {1, 9}, {13, 1}, {7, 5}};
  for (const auto& s : sizes) {
    InstanceHandle inst(s[0], s[1]);
    ASSERT_NE(inst.p, nullptr);
    // The output starts with 0xDE in its top byte, so a pixel the render skips fails the opacity
    // check below.
    std::vector<std::uint32_t> in(s[0] * s[1], 0xFF4080C0u), out(in.size(), 0xDEADBEEFu);
    f0r_update(inst.p, 0.0, in.data(), out.data());
    for (std::uint32_t px : out) EXPECT_EQ(px >> 24, 0xFFu);  // opaque stays opaque
  }
}

TEST(Frei0rContract, NullPointersAreHandled) {
  Plugin plugin;
  // These calls have no result to check; the test is that they return.
  f0r_get_plugin_info(nullptr);
  f0r_update(nullptr, 0.0, nullptr, nullptr);
  f0r_destruct(nullptr);
  double v = 0.5;
  f0r_set_param_value(nullptr, &v, 0);
  f0r_get_param_value(nullptr, &v, 0);

  InstanceHandle inst(8, 8);
  ASSERT_NE(inst.p, nullptr);
  f0r_set_param_value(inst.p, nullptr, 1);
  f0r_get_param_value(inst.p, nullptr, 1);
  // One index on each side of the list, so both bounds checks are exercised.
  f0r_set_param_value(inst.p, &v, -1);
  f0r_set_param_value(inst.p, &v, kF0rAllParamCount);
  std::vector<std::uint32_t> in(64, 0xFFFFFFFFu), out(64, 0x12345678u);
  f0r_update(inst.p, 0.0, in.data(), nullptr);
  // No input frame: a transparent output.
  f0r_update(inst.p, 0.0, nullptr, out.data());
  for (std::uint32_t px : out) EXPECT_EQ(px, 0u);
  // In place: the same bytes as from a separate buffer.
  std::vector<std::uint32_t> frame(64);
  for (std::size_t i = 0; i < frame.size(); ++i)
    frame[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 0x030507u);
  // Rendered before the in-place call, because that call overwrites the frame both renders start
  // from.
  std::vector<std::uint32_t> separate(64);
  f0r_update(inst.p, 0.5, frame.data(), separate.data());
  f0r_update(inst.p, 0.5, frame.data(), frame.data());
  EXPECT_EQ(frame, separate);
  // Times that are not numbers render as time 0.
  std::vector<std::uint32_t> at_zero(64), at_nan(64);
  double speed = 0.5;
  f0r_set_param_value(inst.p, &speed, IndexOf(Speed));
  f0r_update(inst.p, 0.0, in.data(), at_zero.data());
  f0r_update(inst.p, kNaN, in.data(), at_nan.data());
  EXPECT_EQ(at_zero, at_nan);
}

// Center horizontal and vertical are Center's two fractions; the reference width is whole
// pixels, 0 below one pixel, and leaves a frame of its own width unchanged.
TEST(Frei0rContract, ExtraParametersAliasCenterAndTakeReferenceWidthInPixels) {
  Plugin plugin;
  InstanceHandle inst(32, 16);
  ASSERT_NE(inst.p, nullptr);
  // Two sets through the aliases must show up as one Center. The y of 1.5 is clamped to 1.0 just
  // as it would be through Center itself.
  double x = 0.25, y = 1.5;
  f0r_set_param_value(inst.p, &x, kCenterXIndex);
  f0r_set_param_value(inst.p, &y, kCenterYIndex);
  EXPECT_EQ(GetPosition(inst.p, IndexOf(Center)).x, 0.25);
  EXPECT_EQ(GetPosition(inst.p, IndexOf(Center)).y, 1.0);
  f0r_param_position_t pos{0.75, 0.125};
  f0r_set_param_value(inst.p, &pos, IndexOf(Center));
  // The other direction: after Center is set, both aliases read its new coordinates, so there is
  // one stored position and not two copies.
  EXPECT_EQ(GetDouble(inst.p, kCenterXIndex), 0.75);
  EXPECT_EQ(GetDouble(inst.p, kCenterYIndex), 0.125);

  const struct {
    double given, kept;
  } widths[] = {{0.0, 0.0}, {0.4, 0.0}, {-5.0, 0.0}, {1919.6, 1920.0}, {1e9, 32767.0}};
  for (const auto& w : widths) {
    double v = w.given;
    f0r_set_param_value(inst.p, &v, kReferenceWidthIndex);
    EXPECT_EQ(GetDouble(inst.p, kReferenceWidthIndex), w.kept) << w.given;
  }

  std::vector<std::uint32_t> in(32 * 16);
  for (std::size_t i = 0; i < in.size(); ++i)
    in[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 0x0B0D11u);
  // Sets the width anew for each render, so the calls do not depend on their order.
  auto render = [&](double reference) {
    double v = reference;
    f0r_set_param_value(inst.p, &v, kReferenceWidthIndex);
    std::vector<std::uint32_t> out(in.size());
    f0r_update(inst.p, 0.0, in.data(), out.data());
    return out;
  };
  const auto own = render(0.0);
  // A reference equal to the frame's 32 columns means a scale of 1, the same as 0, which stands
  // for the frame's own width. With 64 the frame counts as a half-size picture and the result must
  // differ.
  EXPECT_EQ(render(32.0), own);
  EXPECT_NE(render(64.0), own);
}

// A picture narrower than the frame renders as a frame of its own width; the
// columns right of it pass through.
TEST(Frei0rContract, PictureWidthRendersTheLeftColumnsAsTheirOwnFrame) {
  Plugin plugin;
  constexpr unsigned kW = 24, kPadded = 32, kH = 12;
  // The eight padding columns hold one fixed value, so a change to them, or colour from them
  // leaking into the picture, can be noticed.
  std::vector<std::uint32_t> picture(kW * kH), padded(kPadded * kH, 0x11223344u);
  for (std::size_t y = 0; y < kH; ++y) {
    for (std::size_t x = 0; x < kW; ++x) {
      picture[y * kW + x] = 0xFF000000u | static_cast<std::uint32_t>((y * kW + x) * 0x0B0D11u);
      // The two buffers have different row lengths, 24 and 32, so the same pixel has a different
      // offset in each.
      padded[y * kPadded + x] = picture[y * kW + x];
    }
  }
  InstanceHandle own(kW, kH), wide(kPadded, kH);
  ASSERT_NE(own.p, nullptr);
  ASSERT_NE(wide.p, nullptr);
  double columns = kW;
  f0r_set_param_value(wide.p, &columns, kPictureWidthIndex);
  EXPECT_EQ(GetDouble(wide.p, kPictureWidthIndex), kW);
  std::vector<std::uint32_t> want(picture.size()), got(padded.size());
  f0r_update(own.p, 0.5, picture.data(), want.data());
  f0r_update(wide.p, 0.5, padded.data(), got.data());
  for (std::size_t y = 0; y < kH; ++y) {
    for (std::size_t x = 0; x < kPadded; ++x) {
      // The left 24 columns must equal the render of the narrow frame; the others must still hold
      // the padding.
      const std::uint32_t expected = x < kW ? want[y * kW + x] : 0x11223344u;
      ASSERT_EQ(got[y * kPadded + x], expected) << x << "," << y;
    }
  }
  // In place, the same.
  f0r_update(wide.p, 0.5, padded.data(), padded.data());
  // The in-place render replaces the input, so it has to come after the render into a separate
  // buffer.
  EXPECT_EQ(padded, got);
}

// The division of the straight-alpha conversion is a table's multiply and
// shift: the same quotient as the integer division for every channel and alpha.
TEST(Frei0rContract, DissociateByTableIsTheDivisionForEveryBytePair) {
  for (unsigned a = 0; a < 256; ++a) {
    for (unsigned c = 0; c < 256; ++c) {
      const unsigned want = a == 0 ? c : std::min(255u, c * 255u / a);
      ASSERT_EQ(DissociateChannel(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(a)), want)
          << "c " << c << " a " << a;
    }
  }
}

// The conversions share the frame's threads and the melt writes into the
// host's frame: on any number of threads, and with the input as the output,
// a frame with every kind of alpha comes out as one thread renders it apart.
TEST(Frei0rContract, ThreadsAndInPlaceGiveTheSameBytes) {
  Plugin plugin;
  constexpr unsigned kW = 40, kH = 37;  // a short last chunk of rows
  std::vector<std::uint32_t> in(kW * kH);
  for (std::size_t i = 0; i < in.size(); ++i) {
    const std::uint32_t alpha = (i % 5 == 0) ? 0u : (i % 3 == 0) ? 255u : (i * 37u) & 255u;
    in[i] = alpha << 24 | static_cast<std::uint32_t>(i * 0x0B0D11u & 0xFFFFFFu);
  }
  InstanceHandle inst(kW, kH);
  ASSERT_NE(inst.p, nullptr);
  double amount = 0.5;
  f0r_set_param_value(inst.p, &amount, IndexOf(Amount));
  auto render = [&](const char* threads, bool inPlace) {
    const test::ThreadSetting setting(threads);
    std::vector<std::uint32_t> out = in;
    if (inPlace) {
      f0r_update(inst.p, 0.75, out.data(), out.data());
    } else {
      std::fill(out.begin(), out.end(), 0xA5A5A5A5u);
      f0r_update(inst.p, 0.75, in.data(), out.data());
    }
    return out;
  };
  const std::vector<std::uint32_t> want = render("1", false);
  EXPECT_NE(want, in);  // the look melts
  for (const char* threads : {"1", "3", "8"}) {
    EXPECT_EQ(render(threads, false), want) << threads << " threads";
    EXPECT_EQ(render(threads, true), want) << threads << " threads, in place";
  }
}

TEST(Frei0rContract, ReferenceWidthIsTheHostsDownsampledRender) {
  // A 960 x 540 frame with a reference of 1920 is treated as a 1920 x 1080 layer at half
  // resolution. The factor is kept as 960/1920, not reduced to 1/2.
  const FrameFacts half = FrameFactsFor(960, 540, 1920.0);
  EXPECT_EQ(half.layerWidth, 1920);
  EXPECT_EQ(half.layerHeight, 1080);
  EXPECT_EQ(half.downsampleX.num, 960);
  EXPECT_EQ(half.downsampleX.den, 1920u);
  // With a reference of 0 the frame is its own layer, and the factor is 1/1.
  const FrameFacts own = FrameFactsFor(960, 540, 0.0);
  EXPECT_EQ(own.layerWidth, 960);
  EXPECT_EQ(own.downsampleX.num, 1);
  EXPECT_EQ(own.downsampleX.den, 1u);
}

// A frame of half alpha whose colours change every pixel.
std::vector<std::uint32_t> HalfAlphaFrame(unsigned w, unsigned h) {
  std::vector<std::uint32_t> frame(std::size_t{w} * h);
  for (std::size_t i = 0; i < frame.size(); ++i)
    frame[i] = 0x80000000u | static_cast<std::uint32_t>(i * 0x0B0D11u);
  return frame;
}

// Construct, set, update and destruct from several threads at once, each on
// its own instance; every thread must get the bytes a lone render gives.
TEST(Frei0rContract, InstancesOnSeparateThreadsAgree) {
  Plugin plugin;
  constexpr unsigned kW = 24, kH = 16;
  const std::vector<std::uint32_t> in = HalfAlphaFrame(kW, kH);
  auto render = [&](std::vector<std::uint32_t>& out) {
    f0r_instance_t inst = f0r_construct(kW, kH);
    ASSERT_NE(inst, nullptr);
    double amount = 0.0625;
    f0r_set_param_value(inst, &amount, IndexOf(Amount));
    char type[] = "Cellular";
    char* text = type;
    f0r_set_param_value(inst, &text, IndexOf(Type));
    out.assign(in.size(), 0);
    f0r_update(inst, 1.25, in.data(), out.data());
    f0r_destruct(inst);
  };
  std::vector<std::uint32_t> expected;
  render(expected);
  constexpr int kThreads = 4;
  std::array<std::vector<std::uint32_t>, kThreads> results;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) render(results[t]);
    });
  }
  for (auto& th : threads) th.join();
  for (const auto& r : results) EXPECT_EQ(r, expected);
}

// One instance updated from several threads at once, as a host that slices
// its work over one instance does: the instance's own input copy serves one
// update at a time, and an update that finds it taken still gets the bytes
// a lone update gives (in place too).
TEST(Frei0rContract, OneInstanceUpdatedFromSeveralThreadsAgrees) {
  Plugin plugin;
  constexpr unsigned kW = 40, kH = 32;
  const std::vector<std::uint32_t> in = HalfAlphaFrame(kW, kH);
  f0r_instance_t inst = f0r_construct(kW, kH);
  ASSERT_NE(inst, nullptr);
  double amount = 0.0625;
  f0r_set_param_value(inst, &amount, IndexOf(Amount));
  std::vector<std::uint32_t> expected(in.size());
  f0r_update(inst, 1.25, in.data(), expected.data());
  EXPECT_NE(expected, in);
  constexpr int kThreads = 6;
  std::array<std::vector<std::uint32_t>, kThreads> results;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        std::vector<std::uint32_t> frame = in;
        if (t % 2 == 0) {
          f0r_update(inst, 1.25, frame.data(), frame.data());
        } else {
          std::vector<std::uint32_t> out(in.size());
          f0r_update(inst, 1.25, frame.data(), out.data());
          frame = out;
        }
        if (frame != expected) results[t] = frame;
      }
    });
  }
  for (auto& th : threads) th.join();
  f0r_destruct(inst);
  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(results[t].empty()) << "thread " << t;
}

}  // namespace
}  // namespace qb::frei0r
