// The frame's chunks on threads the call creates and joins itself. Nothing is
// kept between frames and nothing is global: every thread a render starts has
// ended before the render returns, so the module never holds a thread (nor a
// threading runtime's) when the host unloads it or exits. Starting a thread
// costs tens of microseconds, small beside a large frame's chunks but not
// beside a preview's cheap ones: a helper starts only while chunks are left
// for it. A thread that cannot start only leaves more chunks for the
// others, the calling thread always among them.
#include "render/frame_chunks.h"

#include <atomic>

#include "render/row_threads.h"

namespace qb {

std::int32_t ParseThreadCount(const char* text, bool list) {
  if (text == nullptr) return 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  std::int32_t n = 0;
  const char* digits = p;
  for (; *p >= '0' && *p <= '9'; ++p) {
    n = n * 10 + (*p - '0');
    if (n > kMaxFrameThreads) n = kMaxFrameThreads + 1;  // saturates: no overflow
  }
  if (p == digits) return 0;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p != '\0' && !(list && *p == ',')) return 0;
  return n > kMaxFrameThreads ? kMaxFrameThreads : n;
}

namespace {

struct Chunks {
  std::atomic<std::int32_t> next{0};
  std::int32_t count;
  ChunkBody body;
  void* context;
};

void TakeChunks(Chunks& chunks) {
  for (;;) {
    const std::int32_t c = chunks.next.fetch_add(1, std::memory_order_relaxed);
    if (c >= chunks.count) return;
    chunks.body(chunks.context, c);
  }
}

}  // namespace

std::int32_t FrameThreadCount() {
  if (const std::int32_t n = row_threads::ThreadsFromVariable(kThreadsEnvironmentVariable, false);
      n > 0) {
    return n;
  }
  if (const std::int32_t n = row_threads::ThreadsFromVariable("OMP_NUM_THREADS", true); n > 0) {
    return n;
  }
  const std::int32_t n = row_threads::UsableProcessors();
  return n < kMaxFrameThreads ? n : kMaxFrameThreads;
}

void row_threads::HelperMain(void* chunks) {
  TakeChunks(*static_cast<Chunks*>(chunks));
}

void RunChunks(std::int32_t count, ChunkBody body, void* context) {
  if (count <= 0) return;
  Chunks chunks;
  chunks.count = count;
  chunks.body = body;
  chunks.context = context;
  const std::int32_t wanted = FrameThreadCount();
  const std::int32_t threads = wanted < count ? wanted : count;
  row_threads::Handle helpers[kMaxFrameThreads - 1];
  std::int32_t started = 0;
  // The helpers started so far take chunks while the next one starts; once
  // fewer than two are left, this thread, already running, ends them sooner
  // than another thread would start.
  for (std::int32_t i = 1; i < threads; ++i) {
    if (count - chunks.next.load(std::memory_order_relaxed) < 2) break;
    if (!row_threads::Start(helpers[started], &chunks)) break;
    ++started;
  }
  TakeChunks(chunks);
  // The chunks live in this frame: no helper may outlast it.
  row_threads::JoinAll(helpers, started);
}

}  // namespace qb
