// The frame's chunks on threads the call creates and joins itself. Nothing is
// kept between frames and nothing is global: every thread a render starts has
// ended before the render returns, so the module never holds a thread when
// the host unloads it or exits. Creating a thread costs tens of microseconds,
// small beside a frame's chunks; a thread that cannot be created only leaves
// more chunks for the others, the calling thread always among them.
#include <windows.h>

#include <atomic>
#include <bit>

#include "render/row_pool.h"

namespace qb {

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

DWORD WINAPI Helper(LPVOID chunks) {
  TakeChunks(*static_cast<Chunks*>(chunks));
  return 0;
}

// Read into a buffer on the stack: GetEnvironmentVariableA allocates nothing.
std::int32_t ThreadsFromVariable(const char* name, bool list) {
  char value[64];
  const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
  if (n == 0 || n >= sizeof value) return 0;
  return ParseThreadCount(value, list);
}

// QUENVALE_THREADS, else OMP_NUM_THREADS (as the OpenMP builds read it), else
// the processors this process may run on.
std::int32_t FrameThreads() {
  if (const std::int32_t n = ThreadsFromVariable(kThreadsEnvironmentVariable, false); n > 0) {
    return n;
  }
  if (const std::int32_t n = ThreadsFromVariable("OMP_NUM_THREADS", true); n > 0) return n;
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    const int n = std::popcount(static_cast<std::uint64_t>(process));
    return n < kMaxFrameThreads ? n : kMaxFrameThreads;
  }
  return 1;
}

static_assert(kMaxFrameThreads - 1 <= MAXIMUM_WAIT_OBJECTS, "one wait joins every helper");

}  // namespace

void RunChunks(std::int32_t count, ChunkBody body, void* context) {
  if (count <= 0) return;
  Chunks chunks;
  chunks.count = count;
  chunks.body = body;
  chunks.context = context;
  const std::int32_t wanted = FrameThreads();
  const std::int32_t threads = wanted < count ? wanted : count;
  HANDLE helpers[kMaxFrameThreads - 1];
  DWORD started = 0;
  for (std::int32_t i = 1; i < threads; ++i) {
    HANDLE h = CreateThread(nullptr, 0, &Helper, &chunks, 0, nullptr);
    if (h == nullptr) break;
    helpers[started++] = h;
  }
  TakeChunks(chunks);
  // The chunks live in this frame: no helper may outlast it.
  if (started > 0 && WaitForMultipleObjects(started, helpers, TRUE, INFINITE) == WAIT_FAILED) {
    for (DWORD i = 0; i < started; ++i) WaitForSingleObject(helpers[i], INFINITE);
  }
  for (DWORD i = 0; i < started; ++i) CloseHandle(helpers[i]);
}

}  // namespace qb
