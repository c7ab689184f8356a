// A farm job's record (OUTPUT_FOLDER/.quenvale/farm-JOB.json): its render,
// script, sbatch words and submissions, which status and resume act on; and
// the per-user index from job ids to records.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace qb::farm {

struct Record {
  std::filesystem::path path;
  nlohmann::json json;
};

// The record of `job`: a job id indexed from this account, or a record's
// path. Throws UsageError when there is none, InputOutputError when it
// cannot be read or is no record this program can act on.
Record LoadRecord(const std::string& job);

void SaveRecord(const Record& record);

// Indexes `job` as recorded at `record`. A missing index is no failure (a
// record can always be named by its path): a note says why, else nullopt.
std::optional<std::string> IndexJob(const std::string& job, const std::filesystem::path& record);

}  // namespace qb::farm
