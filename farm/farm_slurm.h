// Programs the farm runs (the renderer itself, Slurm's client commands):
// always as argument vectors, never through a shell.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qb::farm {

struct Ran {
  int code = -1;  // exit code; 127 when the program is not there
  std::string out, err;
};

// Runs argv[0] (searched on PATH when `search_path`) in folder `cwd` (empty:
// this one) with stdin empty and stdout and stderr caught, and SIGPIPE at its
// default. Never throws for the program's own failure.
Ran RunProgram(const std::vector<std::string>& argv, bool search_path, const std::string& cwd = "");

// True when `program` is an executable on PATH.
bool OnPath(const std::string& program);

// Job states by id ("123", and "123_4" for array tasks, each task on its
// own) of `user`'s jobs in the queue (squeue). Nothing, with squeue's own
// reason in `why`, when the queue cannot be read: an empty queue and an
// unreadable one are different answers.
std::optional<std::map<std::string, std::string>> QueueStates(const std::string& user,
                                                              std::string& why);

// Final states of array tasks of `jobs` from accounting (sacct), where the
// cluster keeps it; empty where it does not.
std::map<std::string, std::string> AccountedStates(const std::set<std::string>& jobs);

// Submits chunks `array` ("1-6", "2,5") of `script` and its verification,
// logs in `state`; on a failure of the second, cancels the first, so nothing
// is left half submitted. Returns {job, verify job}. Throws InputOutputError.
std::pair<std::string, std::string> SubmitArray(const std::filesystem::path& state,
                                                const std::filesystem::path& script,
                                                const std::string& array,
                                                const std::vector<std::string>& sbatch);

// Throws InputOutputError unless sbatch, squeue and scancel are on PATH.
void RequireSlurm();

}  // namespace qb::farm
