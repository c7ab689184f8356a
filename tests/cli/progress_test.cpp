// The time-left estimate from the pace at which frames are written.
#include "cli/progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace qb::cli {
namespace {

std::vector<double> Every(double from, double step, int count) {
  std::vector<double> t;
  for (int i = 0; i < count; ++i) t.push_back(from + step * i);
  return t;
}

TEST(EtaEstimate, FollowsThePaceOfWrittenFrames) {
  struct Case {
    std::string what;
    std::vector<double> written;  // the first frame began at 0
    double now;
    std::size_t left;
    double expected;
  };
  std::vector<double> slow_then_fast = Every(4, 4, 5);  // 4 s a frame
  for (double t : Every(21, 1, 10)) slow_then_fast.push_back(t);
  const Case cases[] = {
      {"nothing written: no estimate", {}, 5, 10, -1},
      {"one frame: its whole time", {3}, 3, 4, 12},
      {"less the time since the last write", {3}, 4, 4, 11},
      // Three frames in flight take 3 s each but finish one a second: the
      // sum of frame times would say 15 s.
      {"overlapped frames count by throughput", Every(3, 1, 10), 12, 5, 5},
      {"the latest frames set the pace", slow_then_fast, 30, 10, 10},
      {"never below zero", {3}, 60, 4, 0},
  };
  for (const Case& c : cases) {
    EtaEstimate eta;
    eta.FirstBegan(0);
    for (double t : c.written) eta.Written(t);
    EXPECT_DOUBLE_EQ(eta.SecondsLeft(c.now, c.left), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace qb::cli

namespace qb::cli {
namespace {

// A written frame's line names its own cost, render and write apart, not the
// time it spent waiting in the pipeline.
TEST(Progress, WrittenLineNamesTheFramesRenderAndWrite) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  {
    Progress p(2, Progress::Style::kLines, f);
    p.FrameStarted(7);
    p.FrameWritten(7, "out.0007.png", 0.25, 1.5);
  }
  std::rewind(f);
  char line[256] = {};
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  std::fclose(f);
  EXPECT_NE(std::string(line).find(
                "frame 7 (1/2) written to out.0007.png: rendered in 0.25 s, written in 1.50 s"),
            std::string::npos)
      << line;
}

}  // namespace
}  // namespace qb::cli
