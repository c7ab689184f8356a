#include "cli/frame_pool.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace qb::cli {

using standin::Depth;
using standin::World;
using standin::WorldLayout;

namespace {

// A kept world serves a frame only as the one a new world would be.
bool Fits(const World& world, A_long width, A_long height, Depth depth) {
  const WorldLayout& have = world.layout();
  const WorldLayout want{width, height, depth};
  return have.width == want.width && have.height == want.height && have.depth == want.depth &&
         have.row_padding == want.row_padding && have.bottom_up == want.bottom_up &&
         have.guard_bytes == want.guard_bytes;
}

// glibc raises its threshold for mapping large blocks to the size of a mapped
// block when one is freed (up to 32 MiB), and its trim threshold to twice
// that, so that blocks of that size are reused from the heap from then on.
// A pooled world is never freed: keeping one tells the allocator the same,
// or the codecs' frame-sized buffers would be mapped and cleared afresh.
void RaiseMappingThreshold(const World& world, std::size_t& threshold) {
  constexpr std::size_t kMostThreshold = std::size_t{32} << 20;
  const std::size_t bytes = static_cast<std::size_t>(std::labs(world.rowbytes())) *
                            static_cast<std::size_t>(world.height());
  if (bytes <= threshold || bytes > kMostThreshold) return;
  threshold = bytes;
#if defined(__GLIBC__)
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes));
  ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * bytes));
#endif
}

}  // namespace

PooledWorld::PooledWorld(PooledWorld&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr)), world_(std::exchange(other.world_, {})) {}

PooledWorld& PooledWorld::operator=(PooledWorld&& other) noexcept {
  if (this != &other) {
    Release();
    pool_ = std::exchange(other.pool_, nullptr);
    world_ = std::exchange(other.world_, {});
  }
  return *this;
}

void PooledWorld::Release() {
  if (pool_ != nullptr) std::exchange(pool_, nullptr)->Give(std::exchange(world_, {}));
}

void FramePool::Enter(std::unique_lock<std::mutex>& lock) {
  freed_.wait(lock, [&] { return out_ < capacity_; });
  ++out_;
}

PooledWorld FramePool::Take(A_long width, A_long height, Depth depth) {
  std::unique_lock lock(mutex_);
  Enter(lock);
  const auto fit = std::find_if(kept_.rbegin(), kept_.rend(),
                                [&](const World& w) { return Fits(w, width, height, depth); });
  if (fit != kept_.rend()) {
    World world = std::move(*fit);
    kept_.erase(std::next(fit).base());
    return {this, std::move(world)};
  }
  // Out and kept together stay within the capacity: a world of another
  // shape goes before a new one is made.
  if (out_ + kept_.size() > capacity_) kept_.erase(kept_.begin());
  lock.unlock();  // the new world's memory is cleared outside the lock
  try {
    return {this, World(width, height, depth)};
  } catch (...) {
    Give({});
    throw;
  }
}

PooledWorld FramePool::TakeAny() {
  std::unique_lock lock(mutex_);
  Enter(lock);
  std::optional<World> world;
  if (!kept_.empty()) {
    world.emplace(std::move(kept_.back()));
    kept_.pop_back();
  }
  return {this, std::move(world)};
}

void FramePool::Give(std::optional<World> world) {
  // A world whose guards were overwritten failed its frame; it serves no
  // other.
  const bool keep = world && world->CheckGuards().ok();
  {
    const std::lock_guard lock(mutex_);
    --out_;
    if (keep) {
      RaiseMappingThreshold(*world, mapping_threshold_);
      kept_.push_back(std::move(*world));
    }
  }
  freed_.notify_one();
}

std::size_t FramePool::out() const {
  const std::lock_guard lock(mutex_);
  return out_;
}

std::size_t FramePool::kept() const {
  const std::lock_guard lock(mutex_);
  return kept_.size();
}

}  // namespace qb::cli
