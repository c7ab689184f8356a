#include "standin/library.h"

#include <chrono>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
// After windows.h.
#include <tlhelp32.h>
#else
#include <dirent.h>
#include <dlfcn.h>
#endif

namespace qb::standin {

namespace {

#if defined(_WIN32)
std::string LastErrorText() {
  const DWORD code = GetLastError();
  char buffer[512] = {};
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, buffer, sizeof buffer, nullptr);
  std::string text(buffer, n);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return "error " + std::to_string(code) + (text.empty() ? "" : ": " + text);
}
#endif

}  // namespace

void* OpenLibrary(const std::string& path, std::string& why) {
#if defined(_WIN32)
  void* handle = static_cast<void*>(LoadLibraryA(path.c_str()));
  if (handle == nullptr) why = LastErrorText();
#else
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* text = dlerror();
    why = text ? text : "unknown";
  }
#endif
  return handle;
}

void CloseLibrary(void* handle) {
  if (handle == nullptr) return;
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(handle));
#else
  dlclose(handle);
#endif
}

void* LibrarySymbol(void* handle, const char* name) {
#if defined(_WIN32)
  const FARPROC proc = GetProcAddress(static_cast<HMODULE>(handle), name);
  return proc ? std::bit_cast<void*>(proc) : nullptr;
#else
  return dlsym(handle, name);
#endif
}

int ProcessThreads() {
#if defined(_WIN32)
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry;
  entry.dwSize = sizeof entry;
  int n = 0;
  const DWORD self = GetCurrentProcessId();
  for (BOOL ok = Thread32First(snapshot, &entry); ok; ok = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == self) ++n;
  }
  CloseHandle(snapshot);
  return n;
#else
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return -1;
  int n = 0;
  while (const dirent* e = readdir(dir)) n += e->d_name[0] != '.';
  closedir(dir);
  return n;
#endif
}

int ProcessThreadsSettledAt(int limit) {
  int n = ProcessThreads();
  const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  while (n > limit && std::chrono::steady_clock::now() < settled) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    n = ProcessThreads();
  }
  return n;
}

}  // namespace qb::standin
