// POSIX threads for the frame chunks. A helper's stack is small and fixed: a
// chunk's deepest frame is a few tens of kilobytes, and the C library keeps
// the stacks of ended threads (40 MiB of them) for the next render's helpers,
// so with stacks of 512 KiB every helper a frame may have reuses one and
// starting it asks the heap for nothing.
#include <pthread.h>
#include <sched.h>

#include <cstdlib>
#include <type_traits>

#include "render/frame_chunks.h"
#include "render/row_threads.h"

namespace qb::row_threads {

static_assert(std::is_same_v<Handle, pthread_t>);

namespace {

constexpr std::size_t kHelperStack = std::size_t{512} << 10;

void* Helper(void* chunks) {
  HelperMain(chunks);
  return nullptr;
}

}  // namespace

bool Start(Handle& helper, void* chunks) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  const bool started = pthread_attr_setstacksize(&attr, kHelperStack) == 0 &&
                       pthread_create(&helper, &attr, &Helper, chunks) == 0;
  pthread_attr_destroy(&attr);
  return started;
}

void JoinAll(Handle* helpers, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) pthread_join(helpers[i], nullptr);
}

std::int32_t ThreadsFromVariable(const char* name, bool list) {
  return ParseThreadCount(std::getenv(name), list);
}

std::int32_t UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n > 0 ? n : 1;
}

}  // namespace qb::row_threads
