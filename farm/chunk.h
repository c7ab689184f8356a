// Chunks of a frame list for farms: task I of N renders the I-th of N
// contiguous runs of the planned frames. I and N come from the command line
// ("3/10") or from the environment a scheduler gives each task of an array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qb::farm {

struct Chunk {
  std::int64_t index = 1;  // 1-based, like frame numbers
  std::int64_t count = 1;
  std::string source;  // where I and N came from, for reports: the flag, SLURM_ARRAY_TASK_ID, ...
};

// Looks a variable up; nullopt when unset. The process environment by default.
using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;
EnvLookup ProcessEnvironment();

// "I/N" with 1 <= I <= N, or "env": from the first scheduler whose variables
// are set, in this order:
//   Slurm job arrays: SLURM_ARRAY_TASK_ID, SLURM_ARRAY_TASK_MIN,
//     SLURM_ARRAY_TASK_COUNT (and SLURM_ARRAY_TASK_STEP when not 1);
//     I = (ID - MIN) / STEP + 1, N = COUNT.
//   Google Cloud Batch: BATCH_TASK_INDEX (from 0) and BATCH_TASK_COUNT.
//   Kubernetes indexed jobs: JOB_COMPLETION_INDEX (from 0), N by `count`.
//   AWS Batch array jobs: AWS_BATCH_JOB_ARRAY_INDEX (from 0), N by `count`.
// `count` (0: not given) overrides N where the scheduler states one and is
// required where it does not. Throws std::invalid_argument with one line.
Chunk ParseChunk(const std::string& text, std::int64_t count, const EnvLookup& env);

// The planned frames [begin, end) of chunk `c` among `frames`: chunk I holds
// frames floor((I-1)F/N) to floor(IF/N) - 1, so sizes differ by at most one
// and a chunk may be empty when N > F.
struct ChunkRange {
  std::size_t begin = 0, end = 0;
};
ChunkRange ChunkOf(std::size_t frames, const Chunk& c);

// The chunk count that gives about `per_task` frames a task (at least one).
std::int64_t ChunksFor(std::size_t frames, std::int64_t per_task);

}  // namespace qb::farm
