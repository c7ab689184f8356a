// The farm's work over a cluster scheduler's own commands (Slurm): split a
// render into chunks (render --chunk), write one job script beside the
// outputs, submit it as a job array with a dependent verification job,
// report progress from the outputs and the queue, resubmit the chunks whose
// frames are missing or stale, and verify the finished frames. Each returns
// what it did; the command line and its printing are the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qb::farm {

using Words = std::vector<std::string>;

struct SubmitRequest {
  Words render;  // "render" and its words
  Words sbatch;  // passed to sbatch as they are
  Words simd_cycle;
  std::int64_t frames_per_task = 0;  // 0: 10, unless `tasks`
  std::int64_t tasks = 0;            // 0: by frames_per_task
  bool force = false;                // outputs on node-local storage
};

struct Submitted {
  std::string job, verify_job;
  std::int64_t tasks = 0;
  std::size_t frames = 0;
  std::string script, record;
  std::vector<std::string> notes;  // lines for stderr
};

Submitted Submit(const SubmitRequest& request);

struct ChunkRow {
  std::int64_t chunk = 0;
  std::string state;  // the queue's, else QUEUED or ENDED
  std::size_t frames = 0, done = 0;
};

struct StatusReport {
  std::size_t frames = 0;
  std::int64_t tasks = 0;
  std::size_t done = 0, running = 0, failed = 0, left = 0;
  std::vector<std::int64_t> failed_chunks;  // missing or stale frames, no task queued
  std::vector<ChunkRow> chunks;
  std::string verify_job, verify_state;
};

// `job`: a job id submitted from this account, or its record file.
StatusReport Status(const std::string& job);

struct ResumeRequest {
  std::string job;
  Words sbatch;                 // empty: the job's own
  std::optional<Words> render;  // new render words: frames whose settings changed render again
};

struct Resumed {
  bool resubmitted = false;
  std::string job, verify_job;  // the new submission's
  std::vector<std::int64_t> chunks;
  std::size_t done = 0;
  std::size_t queued = 0;  // frames in tasks still queued
  std::vector<std::string> notes;
};

Resumed Resume(const ResumeRequest& request);

struct Verified {
  std::size_t frames = 0;
  std::string manifest;
};

// Writes the manifest (empty: quenvale-manifest.json beside the frames);
// throws InputOutputError listing the frames missing, unreadable or stale.
Verified Verify(const Words& render, const std::string& manifest);

// "1-3,5,7-8" from sorted numbers.
std::string RangeList(const std::vector<std::int64_t>& numbers);

// Outputs on node-local storage: /tmp, /var/tmp, /dev/shm, /run.
bool IsNodeLocal(const std::string& path);

}  // namespace qb::farm
