// The frame's chunks on OpenMP's workers. The team is the runtime's default
// (OMP_NUM_THREADS, or the processors) unless QUENVALE_THREADS asks for a size;
// the runtime keeps its workers between frames.
#include <cstdlib>

#include "render/row_pool.h"

namespace qb {

void RunChunks(std::int32_t count, ChunkBody body, void* context) {
  if (count <= 0) return;
  const std::int32_t wanted = ParseThreadCount(std::getenv(kThreadsEnvironmentVariable), false);
  if (wanted > 0) {
#pragma omp parallel for schedule(dynamic, 1) num_threads(wanted)
    for (std::int32_t c = 0; c < count; ++c) body(context, c);
  } else {
#pragma omp parallel for schedule(dynamic, 1)
    for (std::int32_t c = 0; c < count; ++c) body(context, c);
  }
}

}  // namespace qb
