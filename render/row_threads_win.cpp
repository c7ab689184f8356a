// Windows threads for the frame chunks.
#include <windows.h>

#include <bit>

#include "render/frame_chunks.h"
#include "render/row_threads.h"

namespace qb::row_threads {

static_assert(kMaxFrameThreads - 1 <= MAXIMUM_WAIT_OBJECTS, "one wait joins every helper");

namespace {

DWORD WINAPI Helper(LPVOID chunks) {
  HelperMain(chunks);
  return 0;
}

}  // namespace

bool Start(Handle& helper, void* chunks) {
  helper = CreateThread(nullptr, 0, &Helper, chunks, 0, nullptr);
  return helper != nullptr;
}

void JoinAll(Handle* helpers, std::int32_t count) {
  if (count <= 0) return;
  const DWORD n = static_cast<DWORD>(count);
  if (WaitForMultipleObjects(n, helpers, TRUE, INFINITE) == WAIT_FAILED) {
    for (DWORD i = 0; i < n; ++i) WaitForSingleObject(helpers[i], INFINITE);
  }
  for (DWORD i = 0; i < n; ++i) CloseHandle(helpers[i]);
}

// Read into a buffer on the stack: GetEnvironmentVariableA allocates nothing.
std::int32_t ThreadsFromVariable(const char* name, bool list) {
  char value[64];
  const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
  if (n == 0 || n >= sizeof value) return 0;
  return ParseThreadCount(value, list);
}

std::int32_t UsableProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    return std::popcount(static_cast<std::uint64_t>(process));
  }
  return 1;
}

}  // namespace qb::row_threads
