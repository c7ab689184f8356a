// The plan document between `render --plan` and the farm: its text as the
// renderer prints it, and what the farm refuses to read as a plan.
#include "farm/plan_document.h"

#include <gtest/gtest.h>

#include <string>

namespace qb::farm {
namespace {

// The text is what scripts and older farms read: keys and layout fixed.
TEST(PlanDocument, TextIsTheRenderersAndReadsBack) {
  const PlanDocument plan{.settings_digest = "00ff00ff00ff00ff",
                          .frames = {{.frame = 7, .output = "out/f.0007.png", .current = true},
                                     {.frame = 9, .output = "out/f \"9\".png", .current = false}}};
  const std::string text = PlanText(plan);
  EXPECT_EQ(text, R"({
  "frames": [
    {
      "current": true,
      "frame": 7,
      "output": "out/f.0007.png"
    },
    {
      "current": false,
      "frame": 9,
      "output": "out/f \"9\".png"
    }
  ],
  "settings_digest": "00ff00ff00ff00ff"
})");
  const auto back = ReadPlan(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->settings_digest, plan.settings_digest);
  ASSERT_EQ(back->frames.size(), 2u);
  EXPECT_EQ(back->frames[1].frame, 9);
  EXPECT_EQ(back->frames[1].output, plan.frames[1].output);
  EXPECT_FALSE(back->frames[1].current);
  EXPECT_TRUE(back->frames[0].current);
}

// Anything else the renderer's stdout might hold is no plan, and says so
// instead of a JSON library's type error.
TEST(PlanDocument, WhatIsNoPlanIsRefused) {
  const struct {
    const char* name;  // the fault the row catches
    const char* text;
  } cases[] = {
      {"not JSON (a codec's words on stdout)", "frame 1 of 4"},
      {"a list, not an object", "[1, 2]"},
      {"no digest: every frame stale", R"({"frames": []})"},
      {"a digest that is a number", R"({"settings_digest": 5, "frames": []})"},
      {"frames as an object", R"({"settings_digest": "a", "frames": {}})"},
      {"a frame number as text",
       R"({"settings_digest": "a", "frames": [{"frame": "1", "output": "x", "current": true}]})"},
      {"a frame without its output",
       R"({"settings_digest": "a", "frames": [{"frame": 1, "current": true}]})"},
      {"current as a number",
       R"({"settings_digest": "a", "frames": [{"frame": 1, "output": "x", "current": 1}]})"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(ReadPlan(c.text).has_value()) << c.name;
  }
  EXPECT_TRUE(ReadPlan(R"({"settings_digest": "a", "frames": []})").has_value());
}

}  // namespace
}  // namespace qb::farm
