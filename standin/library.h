// A host's view of a shared library (Linux) or DLL (Windows): open it, find
// an export, close it; and how many threads the process runs, which a host
// compares before and after a plug-in's call.
#pragma once

#include <bit>
#include <string>

namespace qb::standin {

// The loader's handle, or null with the loader's reason in `why`.
void* OpenLibrary(const std::string& path, std::string& why);
void CloseLibrary(void* handle);
// The address of an export, or null.
void* LibrarySymbol(void* handle, const char* name);

template <typename Fn>
Fn LibraryFunction(void* handle, const char* name) {
  void* p = LibrarySymbol(handle, name);
  return p ? std::bit_cast<Fn>(p) : nullptr;
}

// Threads of this process now; -1 when they cannot be counted.
int ProcessThreads();

// Threads of this process once they number `limit` or fewer, or after 100 ms
// if they do not: a thread already joined may still be listed for a moment
// while the kernel finishes its exit, but one left running stays.
int ProcessThreadsSettledAt(int limit);

}  // namespace qb::standin
