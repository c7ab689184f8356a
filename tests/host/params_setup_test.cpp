// The parameter set as the host receives it: 31 definitions compared byte for
// byte with definitions built here from one table, and add_param refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/effect_entry.h"
#include "tests/host/fake_host.h"

namespace qb::test {
namespace {

// One expected definition. The host receives string pointers, which are
// compared by content (`text`) and then blanked before the byte comparison.
struct Expected {
  // Pointers inside stay null here; the expected string is kept in text, so the bytes match once
  // the received pointer is blanked.
  PF_ParamDef def;
  const char* text = nullptr;  // popup items or checkbox label
  bool hostStrcpy = false;     // name copied through the host's strcpy
};

Expected Blank(A_long id, PF_ParamType type, const char* name) {
  Expected e;
  // Zeroes the whole union and any padding, so SameBytes can compare entire definitions and an
  // unset field is expected to be zero. It also clears the bytes after the name's terminator.
  std::memset(&e.def, 0, sizeof e.def);
  e.def.uu.id = id;
  e.def.param_type = type;
  // Unbounded copy: the name and its terminator must fit in def.name.
  std::strcpy(e.def.name, name);
  return e;
}

Expected GroupStart(A_long id, const char* name) {
  return Blank(id, PF_Param_GROUP_START, name);
}
Expected GroupEnd(A_long id) {
  return Blank(id, PF_Param_GROUP_END, "");
}

Expected FloatSlider(A_long id, const char* name, float validMin, float validMax, float sliderMin,
                     float sliderMax, float dflt, A_short precision, A_short displayFlags) {
  Expected e = Blank(id, PF_Param_FLOAT_SLIDER, name);
  PF_FloatSliderDef& fs = e.def.u.fs_d;
  // The current value is a double while the default is a float, so both are derived from the same
  // float to agree exactly.
  fs.value = static_cast<double>(dflt);
  fs.dephault = dflt;
  fs.valid_min = validMin;
  fs.valid_max = validMax;
  fs.slider_min = sliderMin;
  fs.slider_max = sliderMax;
  fs.precision = precision;
  fs.display_flags = displayFlags;
  fs.curve_tolerance = 0.05f;
  return e;
}

Expected IntSlider(A_long id, const char* name, A_long validMin, A_long validMax, A_long dflt) {
  Expected e = Blank(id, PF_Param_SLIDER, name);
  PF_SliderDef& sd = e.def.u.sd;
  sd.value = dflt;
  sd.dephault = dflt;
  // One range serves as both the valid and the slider limits; FloatSlider takes them separately
  // because Amount, for example, accepts 2500 but slides to 1000.
  sd.valid_min = validMin;
  sd.slider_min = validMin;
  sd.valid_max = validMax;
  sd.slider_max = validMax;
  return e;
}

Expected Angle(A_long id, const char* name) {
  Expected e = Blank(id, PF_Param_ANGLE, name);  // 0 degrees
  e.hostStrcpy = true;
  return e;
}

Expected Point(A_long id, const char* name) {
  Expected e = Blank(id, PF_Param_POINT, name);
  e.def.u.td.x_value = e.def.u.td.x_dephault = 0x320000;  // 50 percent in 16.16
  e.def.u.td.y_value = e.def.u.td.y_dephault = 0x320000;
  e.hostStrcpy = true;
  return e;
}

Expected Checkbox(A_long id, const char* name, const char* label) {
  Expected e = Blank(id, PF_Param_CHECKBOX, name);  // unchecked
  e.text = label;
  return e;
}

Expected Popup(A_long id, const char* name, const char* items, A_short choices, A_short dflt) {
  Expected e = Blank(id, PF_Param_POPUP, name);
  // Popup values count from 1, so a default of 2 in "Clamp|Mirror|Wrap|Transparent" selects
  // Mirror. choices must equal the number of items between the bars.
  e.def.u.pd.value = dflt;
  e.def.u.pd.dephault = dflt;
  e.def.u.pd.num_choices = choices;
  e.text = items;
  return e;
}

constexpr A_short kPlain = 0;
constexpr A_short kPercent = 1;

const std::vector<Expected>& ExpectedParameters() {
  // Rows stand in the order of the add_param calls, and each id equals its 1-based position.
  // StopsAtTheFirstRefusal relies on that match, so a new row means renumbering those after it.
  static const std::vector<Expected> table = {
      GroupStart(1, "Melt"),
      Point(2, "Center"),
      FloatSlider(3, "Amount", 0, 2500, 0, 1000, 250, 1, kPlain),
      FloatSlider(4, "Radius", 0, 5000, 0, 2000, 500, 0, kPlain),
      FloatSlider(5, "Falloff", 0, 100, 0, 100, 50, 1, kPercent),
      FloatSlider(6, "Aspect", 10, 1000, 10, 400, 100, 1, kPercent),
      Angle(7, "Rotation"),
      Checkbox(8, "Mode", "Inward"),
      FloatSlider(9, "Preserve", 0, 100, 0, 100, 50, 1, kPercent),
      IntSlider(10, "Detail", 16, 256, 128),
      FloatSlider(11, "Mix", 0, 100, 0, 100, 100, 1, kPercent),
      Popup(12, "Edge", "Clamp|Mirror|Wrap|Transparent", 4, 2),
      GroupEnd(13),
      GroupStart(14, "Flow"),
      Popup(15, "Type", "Curl|Simplex|Turbulent|Cellular|Ridged", 5, 1),
      FloatSlider(16, "Strength", 0, 500, 0, 200, 100, 1, kPercent),
      FloatSlider(17, "Scale", 0.1f, 100, 0.1f, 100, 3, 1, kPlain),
      IntSlider(18, "Complexity", 1, 8, 4),
      Angle(19, "Evolution"),
      FloatSlider(20, "Speed", 0, 500, 0, 200, 0, 1, kPlain),
      FloatSlider(21, "Seed", 0, 10000, 0, 10000, 0, 0, kPlain),
      GroupEnd(22),
      GroupStart(23, "Dispersion"),
      FloatSlider(24, "Scatter", 0, 100, 0, 100, 30, 1, kPercent),
      IntSlider(25, "Diffusion", 1, 256, 64),
      FloatSlider(26, "Fade", 0, 100, 0, 100, 0, 1, kPercent),
      GroupEnd(27),
      GroupStart(28, "Wind"),
      FloatSlider(29, "Strength", 0, 1000, 0, 1000, 0, 1, kPercent),
      Angle(30, "Direction"),
      GroupEnd(31),
  };
  return table;
}

// The address of the popup item list or checkbox label, which only the
// definition's type tells apart.
const A_char** TextPointer(PF_ParamDef& def) {
  // The type must be checked first, because in other definitions the same union bytes hold
  // numbers. Returning the slot's address lets the caller both read the string and blank it.
  if (def.param_type == PF_Param_POPUP) {
    return &def.u.pd.u.namesptr;
  }
  if (def.param_type == PF_Param_CHECKBOX) {
    return &def.u.bd.u.nameptr;
  }
  return nullptr;
}

TEST(ParamsSetup, DeclaresTheThirtyOneDefinitionsExactly) {
  FakeHost host;
  host.out_data.num_params = 0;
  const PF_InData inBefore = host.in_data;

  ASSERT_EQ(host.Send(PF_Cmd_PARAMS_SETUP), PF_Err_NONE);

  // One more than the 31 definitions added, because the host's implicit input layer counts as
  // parameter 0.
  EXPECT_EQ(host.out_data.num_params, 32);
  EXPECT_TRUE(SameBytes(host.in_data, inBefore)) << "in_data was written";
  // With no suite acquired, the recorded name copies must have come through in_data.utils.
  EXPECT_EQ(host.acquireCalls, 0);
  const std::vector<Expected>& expected = ExpectedParameters();
  // Fatal on mismatch, because the loop below indexes both lists with the same i.
  ASSERT_EQ(host.addedDefinitions.size(), expected.size());
  ASSERT_EQ(expected.size(), 31u);

  std::vector<std::string> strcpyNames;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("definition " + std::to_string(i + 1) + " " + expected[i].def.name);
    EXPECT_EQ(host.addParamIndices[i], -1);
    // Working copies, since the text pointer is blanked below and the recorded and expected
    // definitions should stay intact.
    PF_ParamDef got = host.addedDefinitions[i];
    PF_ParamDef want = expected[i].def;
    EXPECT_EQ(got.uu.id, want.uu.id);
    EXPECT_EQ(got.param_type, want.param_type);
    EXPECT_STREQ(got.name, want.name);
    // Runs before the byte comparison, as string addresses differ even when contents agree. The
    // strings are read after Send has returned, so they have to outlive the setup call.
    if (const A_char** text = TextPointer(got)) {
      ASSERT_NE(*text, nullptr);
      EXPECT_STREQ(*text, expected[i].text);
      *text = nullptr;
    }
    EXPECT_TRUE(SameBytes(got, want)) << "a field differs, or a field meant to be zero is not";
    // Collected in table order, giving Center, Rotation, Evolution and Direction, so the final
    // comparison checks sequence as well as content.
    if (expected[i].hostStrcpy) {
      strcpyNames.emplace_back(want.name);
    }
  }
  // Point and angle names go through the host's string copy, and only those.
  EXPECT_EQ(host.strcpySources, strcpyNames);
}

struct Refusal {
  int at;
  PF_Err code;
};

TEST(ParamsSetup, StopsAtTheFirstRefusal) {
  // Covers the first, second, a middle and the last call. 9999 and -5 check that the host's code
  // is returned unchanged.
  for (const Refusal r : {Refusal{1, PF_Err_OUT_OF_MEMORY}, Refusal{2, PF_Err_INVALID_INDEX},
                          Refusal{16, 9999}, Refusal{31, -5}}) {
    SCOPED_TRACE(r.at);
    FakeHost host;
    host.refuseAddParamAt = r.at;
    host.refusalCode = r.code;
    // Still holds the constructor's 0xA5 marker, so even a partial count written to num_params
    // would show.
    const PF_OutData before = host.out_data;

    EXPECT_EQ(host.Send(PF_Cmd_PARAMS_SETUP), r.code);

    // AddParam records a definition before refusing it, so the refused one is included: a refusal
    // at 16 leaves 16 entries, and a 17th would mean setup carried on.
    EXPECT_EQ(host.addedDefinitions.size(), static_cast<std::size_t>(r.at));
    EXPECT_TRUE(SameBytes(host.out_data, before)) << "num_params or other output written";
    // The size check above does not stop the test, and back() on an empty vector is undefined.
    if (!host.addedDefinitions.empty()) {
      EXPECT_EQ(host.addedDefinitions.back().uu.id, r.at);
    }
  }
}

}  // namespace
}  // namespace qb::test
