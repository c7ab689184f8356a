// Frame rates and times as the host's integer clock carries them.
#include "media/frame_time.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace qb::media {
namespace {

TEST(FrameTime, RatesAreExactFractions) {
  struct Case {
    std::string text;
    std::int64_t num, den;
  };
  const Case cases[] = {
      {"30", 30, 1},
      {"24.0", 24, 1},
      {"29.97", 2997, 100},
      {"23.976", 2997, 125},
      {"30000/1001", 30000, 1001},
      {"60/2", 30, 1},
      {"0.5", 1, 2},
  };
  for (const Case& c : cases) {
    const Rate r = ParseRate(c.text);
    EXPECT_EQ(r.num, c.num) << c.text;
    EXPECT_EQ(r.den, c.den) << c.text;
  }
  for (const std::string bad : {"", "0", "0.0", "-30", "abc", "30/0", "30/", "/30", "1.2.3",
                                "30fps", "1/2/3", "2.5/1", "99999999999"}) {
    EXPECT_THROW(ParseRate(bad), std::invalid_argument) << bad;
  }
}

TEST(FrameTime, FrameNIsNOverRateSeconds) {
  struct Case {
    std::int64_t frame;
    std::string rate;
    std::int32_t current_time;
    std::uint32_t time_scale;
  };
  const Case cases[] = {
      {0, "30", 0, 30},          {3, "30", 3, 30},     {90, "30000/1001", 90090, 30000},
      {10, "29.97", 1000, 2997}, {-30, "30", -30, 30},
  };
  for (const Case& c : cases) {
    const HostTime t = TimeOfFrame(c.frame, ParseRate(c.rate));
    EXPECT_EQ(t.current_time, c.current_time) << c.frame << " at " << c.rate;
    EXPECT_EQ(t.time_scale, c.time_scale) << c.frame << " at " << c.rate;
  }
  EXPECT_THROW(TimeOfFrame(3'000'000'000, ParseRate("30")), std::out_of_range);
  EXPECT_THROW(TimeOfFrame(3'000'000, ParseRate("30000/1001")), std::out_of_range);
}

TEST(FrameTime, SecondsAreExactFractions) {
  struct Case {
    std::string text;
    std::int32_t current_time;
    std::uint32_t time_scale;
  };
  const Case cases[] = {
      {"0", 0, 1},         {"2", 2, 1},     {"1.5", 3, 2},
      {"-0.25", -1, 4},    {".5", 1, 2},    {"1001/30000", 1001, 30000},
      {"0.033", 33, 1000}, {"-2/4", -1, 2},
  };
  for (const Case& c : cases) {
    const HostTime t = ParseSeconds(c.text);
    EXPECT_EQ(t.current_time, c.current_time) << c.text;
    EXPECT_EQ(t.time_scale, c.time_scale) << c.text;
  }
  for (const std::string bad : {"", "-", "1.5s", "1,5", "1/0", "one", "1e3"}) {
    EXPECT_THROW(ParseSeconds(bad), std::invalid_argument) << bad;
  }
  EXPECT_THROW(ParseSeconds("3000000000"), std::out_of_range);
  EXPECT_ANY_THROW(ParseSeconds("0.00000000001"));  // finer than the clock can carry
}

}  // namespace
}  // namespace qb::media
