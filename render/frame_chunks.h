// A frame's work shared among threads: chunks 0..count-1 of the frame, taken
// one at a time by whichever thread comes next, the calling thread included.
// Which thread runs a chunk never changes what the chunk writes, so the bytes
// are the same for any number of threads.
//
// The helpers are threads the call creates itself, no more than the chunks
// not yet taken can keep busy, and joins before it returns, so no thread of
// the module outlives a render and no threading runtime has anything to tear
// down when the host exits or unloads the module.
#pragma once

#include <cstdint>

namespace qb {

// Threads a frame may use at most.
constexpr std::int32_t kMaxFrameThreads = 64;

// Asks for the number of threads a frame uses; OMP_NUM_THREADS is read when
// it is unset, then the processors the process may use.
constexpr const char* kThreadsEnvironmentVariable = "QUENVALE_THREADS";

// A thread count from an environment value: a positive decimal number with
// optional surrounding blanks, or with `list` the first number of a
// comma-separated list (as OMP_NUM_THREADS takes). Capped at kMaxFrameThreads;
// 0 when the text is null or says nothing usable.
std::int32_t ParseThreadCount(const char* text, bool list);

// The threads a frame uses at most: QUENVALE_THREADS, else OMP_NUM_THREADS
// (its first number), else the processors this process may run on.
std::int32_t FrameThreadCount();

using ChunkBody = void (*)(void* context, std::int32_t chunk);

// Runs body(context, c) for every c in [0, count), each exactly once, and
// returns when all have returned. Allocates nothing.
void RunChunks(std::int32_t count, ChunkBody body, void* context);

// RunChunks over a callable taking the chunk number.
template <class Body>
void ForEachChunk(std::int32_t count, const Body& body) {
  RunChunks(
      count, [](void* context, std::int32_t chunk) { (*static_cast<const Body*>(context))(chunk); },
      const_cast<Body*>(&body));
}

}  // namespace qb
