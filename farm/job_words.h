// Every command word the farm writes or passes on: the render's own flags in
// a job script and in the plan it asks for, and the words of Slurm's client
// commands. Held here alone, so that a renamed flag is changed in one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qb::farm {

using Words = std::vector<std::string>;

// The render's flags that name a chunk: in messages about them too.
extern const char kChunkFlag[];       // "I/N" or "env"
extern const char kChunkCountFlag[];  // N where the scheduler does not state it

// A word for a POSIX shell script: single-quoted, with every ' as '\''.
std::string ShellQuote(const std::string& word);

// What a job script runs: chunk $SLURM_ARRAY_TASK_ID of `tasks` of the
// render, or (with the word "verify") the job's verification.
struct JobScriptSpec {
  std::string self;  // this program
  std::string cwd;   // where the render's relative paths are
  Words render;      // "render" and its words
  std::size_t frames = 0;
  std::int64_t tasks = 0;
  Words simd_cycle;  // targets forced task by task; empty: none
};
std::string JobScript(const JobScriptSpec& spec);

// The words of `render` the farm sets itself ("" when there is none).
std::string FarmOwnedRenderWord(const Words& render);
// The sbatch option in `sbatch` the farm sets itself ("" when there is none).
std::string FarmOwnedSbatchWord(const Words& sbatch);

// `self` and `render`, asking for the plan only.
Words PlanCommand(const std::string& self, const Words& render);

// sbatch for chunks `array` ("1-6", "2,5") of `script`, logs in `state`.
Words SbatchArray(const std::filesystem::path& state, const std::filesystem::path& script,
                  const std::string& array, const Words& sbatch);
// sbatch for the verification of `script` once array job `job` succeeded.
Words SbatchVerify(const std::filesystem::path& state, const std::filesystem::path& script,
                   const std::string& job, const Words& sbatch);
// squeue for the states of `user`'s jobs and array tasks, as "ID|STATE".
Words SqueueStates(const std::string& user);
// sacct for the final states of the array tasks of `jobs` ("1,2"), as "ID|STATE".
Words SacctStates(const std::string& jobs);

}  // namespace qb::farm
