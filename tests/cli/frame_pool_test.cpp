// The render loop's pool of frame buffers: a world comes back to the frame
// after next when its shape fits, is replaced when it does not, and no more
// are out, or held at all, than the pool's size.
#include "cli/frame_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace qb::cli {
namespace {

using standin::Depth;
using standin::World;

const void* DataOf(const PooledWorld& p) {
  return p.world()->pf()->data;
}

TEST(FramePool, AWorldOfTheSameShapeIsReusedAndAnotherShapeReplacesIt) {
  const struct {
    const char* name;
    A_long width, height;
    Depth depth;
    bool reused;
  } cases[] = {
      {"same shape", 6, 4, Depth::k8, true},
      {"other width", 7, 4, Depth::k8, false},
      {"other height", 6, 5, Depth::k8, false},
      {"other depth", 6, 4, Depth::k16, false},
  };
  for (const auto& c : cases) {
    FramePool pool(1);
    const void* first = nullptr;
    {
      PooledWorld p = pool.Take(6, 4, Depth::k8);
      first = DataOf(p);
      p.world()->At<PF_Pixel8>(5, 3) = {1, 2, 3, 4};
    }
    EXPECT_EQ(pool.out(), 0u) << c.name;
    EXPECT_EQ(pool.kept(), 1u) << c.name;
    PooledWorld again = pool.Take(c.width, c.height, c.depth);
    const World& w = *again.world();
    EXPECT_EQ(DataOf(again) == first, c.reused) << c.name;
    EXPECT_EQ(w.width(), c.width) << c.name;
    EXPECT_EQ(w.height(), c.height) << c.name;
    EXPECT_EQ(w.depth(), c.depth) << c.name;
    EXPECT_TRUE(w.CheckGuards().ok()) << c.name;
    if (c.reused) {
      // Its pixels are as its last frame left them: the taker writes them all.
      EXPECT_EQ(w.At<PF_Pixel8>(5, 3).blue, 4) << c.name;
    } else {
      EXPECT_EQ(pool.kept(), 0u) << c.name << ": the misfit was dropped to stay within one";
    }
  }
}

TEST(FramePool, APlaceTakenWithoutAShapeLendsTheWorldKeptLast) {
  FramePool pool(2);
  PooledWorld a = pool.Take(4, 4, Depth::k8);
  PooledWorld b = pool.Take(8, 2, Depth::kFloat);
  const void* last = DataOf(b);
  a = {};
  b = {};
  PooledWorld lent = pool.TakeAny();
  ASSERT_TRUE(lent.world().has_value());
  EXPECT_EQ(DataOf(lent), last);
  // A stage may leave its place empty: the place stays taken until the lease
  // ends, and gives nothing back.
  lent.world().reset();
  EXPECT_EQ(pool.out(), 1u);
  lent = {};
  EXPECT_EQ(pool.out(), 0u);
  EXPECT_EQ(pool.kept(), 1u);
}

TEST(FramePool, NoMoreFramesAreOutThanThePoolHolds) {
  FramePool pool(2);
  PooledWorld a = pool.Take(4, 4, Depth::k8);
  PooledWorld b = pool.TakeAny();
  std::atomic<bool> taken = false;
  std::thread third([&] {
    PooledWorld c = pool.Take(4, 4, Depth::k8);
    taken = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(taken) << "a third frame was taken while two were out";
  const void* given = DataOf(a);
  a = {};
  third.join();
  EXPECT_TRUE(taken);
  EXPECT_EQ(pool.out(), 1u);
  // The third frame reused the world given back, and left it for the next.
  EXPECT_EQ(DataOf(pool.Take(4, 4, Depth::k8)), given);
}

TEST(FramePool, AWorldWithOverwrittenGuardsIsNotKept) {
  FramePool pool(1);
  {
    PooledWorld p = pool.Take(4, 4, Depth::k8);
    p.world()->Row(3)[4 * 4] ^= 0xFF;  // the first guard byte after the last row
    ASSERT_FALSE(p.world()->CheckGuards().ok());
  }
  EXPECT_EQ(pool.out(), 0u);
  EXPECT_EQ(pool.kept(), 0u);
}

}  // namespace
}  // namespace qb::cli
