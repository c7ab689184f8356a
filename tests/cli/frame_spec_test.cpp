// Frame lists and numbered file names.
#include "cli/frame_spec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace qb::cli {
namespace {

// Tables of inputs and expected results pin down two parsers: one turns a frame list into frame
// numbers, the other puts a frame number into a file name. Each has a test for the text it accepts
// and one for the text it must refuse with std::invalid_argument. The cases share no state, and
// each assertion prints its input, so a failing row can be found.
TEST(FrameList, ParsesRangesStepsAndLists) {
  struct Case {
    std::string text;
    std::vector<std::int64_t> frames;
  };
  const Case cases[] = {
      {"7", {7}},
      {"1-3", {1, 2, 3}},
      {"1-10x3", {1, 4, 7, 10}},
      {"1-9x4", {1, 5, 9}},
      {"1,5,10-12", {1, 5, 10, 11, 12}},
      {"3,1,3,2-3", {3, 1, 2}},  // order kept, repeats dropped
      {"-2-1", {-2, -1, 0, 1}},
      {"-3--1", {-3, -2, -1}},
      {" 1 , 2 ", {1, 2}},
      {"0", {0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseFrameList(c.text), c.frames) << c.text;
  }
}

TEST(FrameList, RefusesMalformedLists) {
  for (const std::string text : {"", ",", "1,,2", "5-1", "1-5x0", "1-5x-2", "a", "1-", "1-5x",
                                 "1-5y2", "1.5", "1-3,", "99999999999", "1-2000000000",
                                 // Repeats count: the work is bounded by the list.
                                 "1-600000,1-600000"}) {
    EXPECT_THROW(ParseFrameList(text), std::invalid_argument) << text;
  }
}

TEST(FramePattern, ExpandsHashAtAndPrintf) {
  struct Case {
    std::string name;
    std::int64_t frame;
    std::string expanded;
    bool has_pattern;
  };
  // A # stands for four digits and an @ for one, and a run adds up: #@ is five wide, so frame 3
  // gives 00003. A minus sign takes up one place of the width. %% becomes a plain % and does not
  // count as a pattern.
  const Case cases[] = {
      {"f.#.png", 12, "f.0012.png", true},       {"f.##.png", 12, "f.00000012.png", true},
      {"f.@@@.png", 12, "f.012.png", true},      {"f.#@.png", 3, "f.00003.png", true},
      {"f.%04d.png", 12, "f.0012.png", true},    {"f.%d.png", 12, "f.12.png", true},
      {"f.#.png", 123456, "f.123456.png", true},  // wider than the padding
      {"f.#.png", -5, "f.-005.png", true},       {"dir_#/f.png", 1, "dir_0001/f.png", true},
      {"plain.png", 9, "plain.png", false},      {"50%%.png", 9, "50%.png", false},
      {"a%%_%03d.png", 12, "a%_012.png", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HasFramePattern(c.name), c.has_pattern) << c.name;
    EXPECT_EQ(ExpandFramePattern(c.name, c.frame), c.expanded) << c.name;
  }
}

TEST(FramePattern, RefusesMalformedPatterns) {
  for (const std::string name :
       {"f.%4d.png", "f.%x.png", "f.%04x.png", "f.%", "f%.png", "a#b#.png", "a%04d#.png",
        "f.%099d.png", "f.#########.png", "f.@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@.png"}) {
    // Both functions must refuse the same names, so a caller that only asks whether a name has a
    // pattern gets the error too.
    EXPECT_THROW(HasFramePattern(name), std::invalid_argument) << name;
    EXPECT_THROW(ExpandFramePattern(name, 1), std::invalid_argument) << name;
  }
}

}  // namespace
}  // namespace qb::cli
