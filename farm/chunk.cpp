#include "farm/chunk.h"

#include <cstdlib>
#include <stdexcept>

#include "farm/job_words.h"

namespace qb::farm {

namespace {

constexpr std::int64_t kMaxChunks = 1'000'000;

[[noreturn]] void Bad(const std::string& why) {
  throw std::invalid_argument(std::string(kChunkFlag) + ": " + why);
}

// A whole number of at most 7 digits, or nullopt.
std::optional<std::int64_t> Whole(const std::string& text) {
  if (text.empty() || text.size() > 7) return std::nullopt;
  std::int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

std::int64_t Variable(const EnvLookup& env, const std::string& name) {
  const auto value = env(name);
  if (!value) Bad(name + " is not set");
  const auto n = Whole(*value);
  if (!n) Bad(name + " is \"" + value->substr(0, 40) + "\", not a whole number");
  return *n;
}

Chunk Checked(std::int64_t index, std::int64_t count, const std::string& source) {
  const std::string from = source == kChunkFlag ? "" : source + ": ";
  if (count < 1 || count > kMaxChunks) {
    Bad(from + "the chunk count must be 1 to " + std::to_string(kMaxChunks) + ", got " +
        std::to_string(count));
  }
  if (index < 1 || index > count) {
    Bad(from + "chunk " + std::to_string(index) + " is not among chunks 1-" +
        std::to_string(count));
  }
  return {index, count, source};
}

// Schedulers that number tasks from 0 and do not say how many there are.
Chunk FromZeroBased(const EnvLookup& env, const std::string& name, std::int64_t count) {
  const std::int64_t index = Variable(env, name);
  if (count == 0) Bad(name + " is set but the task count is not: give --chunk-count N");
  return Checked(index + 1, count, name);
}

}  // namespace

EnvLookup ProcessEnvironment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

Chunk ParseChunk(const std::string& text, std::int64_t count, const EnvLookup& env) {
  if (count < 0 || count > kMaxChunks) {
    Bad(std::string(kChunkCountFlag) + " must be 1 to " + std::to_string(kMaxChunks));
  }
  // An unset variable in a job script (a chunk given as $TASK/$N or $SPEC)
  // would otherwise read as "every frame", in every task.
  if (text.empty()) Bad("is empty (an unset variable?): give I/N (such as 3/10) or env");
  if (text != "env") {
    const std::size_t slash = text.find('/');
    const auto i = slash == std::string::npos ? std::nullopt : Whole(text.substr(0, slash));
    const auto n = slash == std::string::npos ? std::nullopt : Whole(text.substr(slash + 1));
    if (!i || !n) Bad("takes I/N (such as 3/10) or env, got \"" + text.substr(0, 40) + "\"");
    if (count != 0 && count != *n)
      Bad(std::string(kChunkCountFlag) + " " + std::to_string(count) + " but " + text);
    return Checked(*i, *n, kChunkFlag);
  }
  if (env("SLURM_ARRAY_TASK_ID")) {
    const std::int64_t id = Variable(env, "SLURM_ARRAY_TASK_ID");
    const std::int64_t min = Variable(env, "SLURM_ARRAY_TASK_MIN");
    const std::int64_t step =
        env("SLURM_ARRAY_TASK_STEP") ? Variable(env, "SLURM_ARRAY_TASK_STEP") : 1;
    const std::int64_t n = count != 0 ? count : Variable(env, "SLURM_ARRAY_TASK_COUNT");
    if (step < 1 || id < min || (id - min) % step != 0) {
      Bad("SLURM_ARRAY_TASK_ID " + std::to_string(id) + " is not in an array from " +
          std::to_string(min) + " by " + std::to_string(step));
    }
    return Checked((id - min) / step + 1, n, "SLURM_ARRAY_TASK_ID");
  }
  if (env("BATCH_TASK_INDEX")) {
    const std::int64_t index = Variable(env, "BATCH_TASK_INDEX");
    return Checked(index + 1, count != 0 ? count : Variable(env, "BATCH_TASK_COUNT"),
                   "BATCH_TASK_INDEX");
  }
  if (env("JOB_COMPLETION_INDEX")) return FromZeroBased(env, "JOB_COMPLETION_INDEX", count);
  if (env("AWS_BATCH_JOB_ARRAY_INDEX")) {
    return FromZeroBased(env, "AWS_BATCH_JOB_ARRAY_INDEX", count);
  }
  Bad("env, but no scheduler's task variables are set (SLURM_ARRAY_TASK_ID, BATCH_TASK_INDEX, "
      "JOB_COMPLETION_INDEX, AWS_BATCH_JOB_ARRAY_INDEX)");
}

ChunkRange ChunkOf(std::size_t frames, const Chunk& c) {
  const auto f = static_cast<std::int64_t>(frames);
  // Frames and chunks are at most a million each: the products fit.
  return {static_cast<std::size_t>((c.index - 1) * f / c.count),
          static_cast<std::size_t>(c.index * f / c.count)};
}

std::int64_t ChunksFor(std::size_t frames, std::int64_t per_task) {
  if (frames == 0 || per_task < 1) return 1;
  const auto f = static_cast<std::int64_t>(frames);
  return (f + per_task - 1) / per_task;
}

}  // namespace qb::farm
