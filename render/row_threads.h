// The platform's part of the frame chunks: helper threads started and joined by
// one render, and what the process asks for and may use. Nothing here
// allocates from the heap or keeps state between calls.
#pragma once

#include <cstdint>

namespace qb::row_threads {

#if defined(_WIN32)
using Handle = void*;  // HANDLE
#else
using Handle = unsigned long;  // pthread_t
#endif

// What every helper runs; defined by the frame chunks.
void HelperMain(void* chunks);

// Starts a helper running HelperMain(chunks); false when none could start.
bool Start(Handle& helper, void* chunks);

// Returns once every one of the `count` helpers has ended, and releases them.
void JoinAll(Handle* helpers, std::int32_t count);

// The variable's value read as a thread count (see ParseThreadCount); 0 when
// it is unset or says nothing usable.
std::int32_t ThreadsFromVariable(const char* name, bool list);

// The processors this process may run on; at least 1.
std::int32_t UsableProcessors();

}  // namespace qb::row_threads
