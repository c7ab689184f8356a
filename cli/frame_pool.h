// Host worlds recycled from frame to frame. The render loop takes each
// frame's buffers from a pool as large as the frames it has in flight and
// they come back when the frame is done with them, so that frames of one
// shape allocate no pixel memory (nor have the kernel map and clear it) after
// the first few.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

#include "standin/world.h"

namespace qb::cli {

class FramePool;

// One frame's place in a FramePool and the world it holds, given back to the
// pool when the lease ends: after the frame is written, or when it is dropped
// on a failure. A stage that fills a world of a shape it learns as it goes
// may replace or empty it; the place stays taken until the lease ends.
class PooledWorld {
 public:
  PooledWorld() = default;
  PooledWorld(PooledWorld&& other) noexcept;
  PooledWorld& operator=(PooledWorld&& other) noexcept;
  PooledWorld(const PooledWorld&) = delete;
  PooledWorld& operator=(const PooledWorld&) = delete;
  ~PooledWorld() { Release(); }

  std::optional<standin::World>& world() { return world_; }
  const std::optional<standin::World>& world() const { return world_; }

 private:
  friend class FramePool;
  PooledWorld(FramePool* pool, std::optional<standin::World> world)
      : pool_(pool), world_(std::move(world)) {}
  void Release();

  FramePool* pool_ = nullptr;  // null: no place taken
  std::optional<standin::World> world_;
};

class FramePool {
 public:
  // At most `capacity` places out at once, and no more worlds held, out and
  // kept together, than that. Giving one back never allocates.
  explicit FramePool(std::size_t capacity) : capacity_(capacity) { kept_.reserve(capacity); }
  FramePool(const FramePool&) = delete;
  FramePool& operator=(const FramePool&) = delete;

  // A world of `width` x `height` at `depth` (the default layout): a kept one
  // of that shape, its pixels as its last frame left them, else a new one
  // (zero), which replaces a kept one of another shape when the pool is full.
  // Waits while every place is out.
  PooledWorld Take(A_long width, A_long height, standin::Depth depth);
  // A place for a stage that learns the shape as it fills it: with the world
  // kept last, when one is, which the stage reuses if it fits.
  PooledWorld TakeAny();

  std::size_t out() const;   // places taken and not yet given back
  std::size_t kept() const;  // worlds waiting for a frame

 private:
  friend class PooledWorld;
  // Waits for a free place and takes it.
  void Enter(std::unique_lock<std::mutex>& lock);
  void Give(std::optional<standin::World> world);

  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<standin::World> kept_;  // the last given back at the end
  std::size_t out_ = 0;
  const std::size_t capacity_;
  // The allocator's mapping threshold as kept worlds have set it (glibc's
  // default to begin with).
  std::size_t mapping_threshold_ = std::size_t{128} << 10;
};

}  // namespace qb::cli
