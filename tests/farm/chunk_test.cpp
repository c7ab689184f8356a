#include "farm/chunk.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "farm/farm.h"
#include "farm/job_words.h"

namespace qb::farm {
namespace {

using Env = std::map<std::string, std::string>;

EnvLookup Lookup(const Env& env) {
  return [env](const std::string& name) -> std::optional<std::string> {
    const auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
}

TEST(Chunk, CommandLineAndSchedulerEnvironments) {
  const struct {
    const char* text;
    std::int64_t count;
    Env env;
    std::int64_t index, chunks;
  } cases[] = {
      {"3/10", 0, {}, 3, 10},
      {"1/1", 0, {}, 1, 1},
      {"10/10", 10, {}, 10, 10},
      // Slurm arrays from any first index, with a step.
      {"env",
       0,
       {{"SLURM_ARRAY_TASK_ID", "1"},
        {"SLURM_ARRAY_TASK_MIN", "1"},
        {"SLURM_ARRAY_TASK_COUNT", "6"}},
       1,
       6},
      {"env",
       0,
       {{"SLURM_ARRAY_TASK_ID", "5"},
        {"SLURM_ARRAY_TASK_MIN", "0"},
        {"SLURM_ARRAY_TASK_COUNT", "6"}},
       6,
       6},
      {"env",
       0,
       {{"SLURM_ARRAY_TASK_ID", "14"},
        {"SLURM_ARRAY_TASK_MIN", "10"},
        {"SLURM_ARRAY_TASK_STEP", "2"},
        {"SLURM_ARRAY_TASK_COUNT", "4"}},
       3,
       4},
      {"env", 0, {{"BATCH_TASK_INDEX", "0"}, {"BATCH_TASK_COUNT", "8"}}, 1, 8},
      {"env", 12, {{"JOB_COMPLETION_INDEX", "11"}}, 12, 12},
      {"env", 3, {{"AWS_BATCH_JOB_ARRAY_INDEX", "2"}}, 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Chunk chunk = ParseChunk(c.text, c.count, Lookup(c.env));
    EXPECT_EQ(chunk.index, c.index);
    EXPECT_EQ(chunk.count, c.chunks);
  }
}

TEST(Chunk, RefusesWhatCannotBeATask) {
  const struct {
    const char* text;
    std::int64_t count;
    Env env;
    const char* message;
  } cases[] = {
      {"0/4", 0, {}, "chunk 0 is not among chunks 1-4"},
      {"5/4", 0, {}, "chunk 5 is not among chunks 1-4"},
      {"1/0", 0, {}, "count"},
      {"3", 0, {}, "I/N"},
      {"", 0, {}, "empty"},
      {"-1/4", 0, {}, "I/N"},
      {"1/4x", 0, {}, "I/N"},
      {"2/4", 3, {}, "--chunk-count 3"},
      {"env", 0, {}, "no scheduler"},
      {"env", 0, {{"SLURM_ARRAY_TASK_ID", "3"}}, "SLURM_ARRAY_TASK_MIN is not set"},
      {"env",
       0,
       {{"SLURM_ARRAY_TASK_ID", "x"}, {"SLURM_ARRAY_TASK_MIN", "0"}},
       "not a whole number"},
      {"env",
       0,
       {{"SLURM_ARRAY_TASK_ID", "9"},
        {"SLURM_ARRAY_TASK_MIN", "0"},
        {"SLURM_ARRAY_TASK_COUNT", "4"}},
       "chunk 10 is not among chunks 1-4"},
      {"env", 0, {{"JOB_COMPLETION_INDEX", "0"}}, "--chunk-count"},
      {"env", 4, {{"AWS_BATCH_JOB_ARRAY_INDEX", "4"}}, "chunk 5 is not among chunks 1-4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      ParseChunk(c.text, c.count, Lookup(c.env));
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// The chunks of any split cover the frames once, in order, sizes within one.
TEST(Chunk, ChunksPartitionTheFrames) {
  for (std::size_t frames : {1u, 7u, 24u, 1000u}) {
    for (std::int64_t n : {1, 2, 3, 6, 7, 24, 30}) {
      std::size_t next = 0, smallest = frames, largest = 0;
      for (std::int64_t i = 1; i <= n; ++i) {
        const ChunkRange r = ChunkOf(frames, {i, n, ""});
        ASSERT_EQ(r.begin, next) << frames << " frames, chunk " << i << "/" << n;
        ASSERT_LE(r.begin, r.end);
        smallest = std::min(smallest, r.end - r.begin);
        largest = std::max(largest, r.end - r.begin);
        next = r.end;
      }
      EXPECT_EQ(next, frames);
      EXPECT_LE(largest - smallest, 1u);
    }
  }
  EXPECT_EQ(ChunksFor(24, 4), 6);
  EXPECT_EQ(ChunksFor(25, 4), 7);
  EXPECT_EQ(ChunksFor(3, 10), 1);
}

// Words quoted for the job script reach the program unchanged through sh.
TEST(FarmScript, ShellQuotingSurvivesTheShell) {
  const std::vector<std::string> words = {
      "plain",    "with space", "it's",      "'", "\"double\"", "$HOME", "`id`",
      "$(id)",    "a\\b",       "new\nline", "*", "; rm -rf /", "",      "--set=Center=50%,50%",
      "tab\there"};
  std::string script = "printf '%s\\0'";
  for (const auto& w : words) {
    script += ' ';
    script += ShellQuote(w);
  }
  std::FILE* p = ::popen(("sh -c " + ShellQuote(script)).c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[256];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ASSERT_EQ(::pclose(p), 0);
  std::vector<std::string> back;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find('\0', at);
    back.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  EXPECT_EQ(back, words);
}

TEST(FarmScript, NodeLocalFolders) {
  for (const char* local : {"/tmp", "/tmp/a/b", "/var/tmp/x", "/dev/shm/y", "/run/user/0/z"}) {
    EXPECT_TRUE(IsNodeLocal(local)) << local;
  }
  for (const char* shared : {"/srv/render/shot", "/mnt/nfs/tmp", "/home/a/tmpfiles", "/tmpx"}) {
    EXPECT_FALSE(IsNodeLocal(shared)) << shared;
  }
}

}  // namespace
}  // namespace qb::farm
