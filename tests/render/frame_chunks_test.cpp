// The frame's threads: the thread count read from the environment, and every
// chunk run exactly once whatever the count.
#include "render/frame_chunks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "tests/render/thread_setting.h"

namespace qb {
namespace {

TEST(ThreadCount, ParsedFromTheEnvironment) {
  struct Case {
    const char* text;
    bool list;
    std::int32_t want;
  };
  const Case cases[] = {
      {nullptr, false, 0}, {"", false, 0},    {"4", false, 4},   {" 3\t", false, 3},
      {"0", false, 0},     {"-2", false, 0},  {"2x", false, 0},  {"x2", false, 0},
      {"1.5", false, 0},   {"4,2", false, 0}, {"4,2", true, 4},  {"6 ,1", true, 6},
      {",4", true, 0},     {"64", false, 64}, {"65", false, 64}, {"99999999999", false, 64},
      {"007", false, 7},   {"+3", false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseThreadCount(c.text, c.list), c.want)
        << (c.text ? c.text : "(null)") << (c.list ? " as a list" : "");
  }
}

TEST(RunChunks, EveryChunkRunsOnce) {
  for (const char* threads : {"1", "2", "7", "64"}) {
    const test::ThreadSetting setting(threads);
    for (std::int32_t count : {0, 1, 3, 200}) {
      SCOPED_TRACE(std::string(threads) + " threads, " + std::to_string(count) + " chunks");
      const auto runs = std::make_unique<std::atomic<int>[]>(static_cast<std::size_t>(count) + 1);
      ForEachChunk(count, [&](std::int32_t c) { runs[static_cast<std::size_t>(c)].fetch_add(1); });
      for (std::int32_t c = 0; c < count; ++c) {
        ASSERT_EQ(runs[static_cast<std::size_t>(c)].load(), 1) << "chunk " << c;
      }
    }
  }
}

// Helpers start only while chunks are left for them, yet a frame whose chunks
// keep every thread busy gets all the threads asked for.
TEST(RunChunks, SlowChunksGetEveryThreadAskedFor) {
  const test::ThreadSetting setting("8");
  std::mutex lock;
  std::set<std::thread::id> seen;
  std::atomic<int> ran{0};
  ForEachChunk(48, [&](std::int32_t) {
    {
      const std::lock_guard<std::mutex> hold(lock);
      seen.insert(std::this_thread::get_id());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ran.fetch_add(1);
  });
  EXPECT_EQ(ran.load(), 48);
  EXPECT_EQ(seen.size(), 8u);
}

}  // namespace
}  // namespace qb
