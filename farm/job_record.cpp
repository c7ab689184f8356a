#include "farm/job_record.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <system_error>

#include "farm/farm_errors.h"
#include "media/safe_file.h"

namespace qb::farm {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

fs::path IndexFolder() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/') {
    return fs::path(state) / "quenvale" / "farm";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    return fs::path(home) / ".local" / "state" / "quenvale" / "farm";
  }
  return {};
}

// Job records grow by a line or two a resubmission; anything this large is
// not one.
constexpr std::size_t kJobRecordMaxBytes = std::size_t{16} << 20;

// A JSON file the farm reads, from a folder others may write to: not
// blocking on a FIFO, not reading a device or a huge file, and (unless
// `follow`, for a path typed by the user) not through a symbolic link.
// `why` is empty when the file is not there.
std::optional<Json> ReadJsonFile(const std::string& path, bool follow, std::string& why) {
  std::string text;
  if (!media::ReadSmallFile(path, kJobRecordMaxBytes, follow, text, why)) return std::nullopt;
  Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded()) {
    why = "it is not JSON";
    return std::nullopt;
  }
  return j;
}

// What makes `j` no job record this program can act on, or "": every field
// status and resume read, of its type, and counts a loop over chunks can
// take (a record is a file anyone with the folder may edit).
std::string RecordFault(const Json& j) {
  const auto words = [](const Json& w) {
    return w.is_array() &&
           std::all_of(w.begin(), w.end(), [](const Json& x) { return x.is_string(); });
  };
  if (!j.is_object()) return "it is not a job record";
  for (const char* key : {"render", "sbatch"}) {
    if (!j.contains(key) || !words(j[key])) {
      return std::string("its \"") + key + "\" is not a list of words";
    }
  }
  if (!j.contains("script") || !j["script"].is_string() ||
      (j.contains("cwd") && !j["cwd"].is_string())) {
    return "its \"script\" or \"cwd\" is not a path";
  }
  if (j.contains("simd_cycle") && !words(j["simd_cycle"])) {
    return "its \"simd_cycle\" is not a list of targets";
  }
  const auto whole = [](const Json& v, std::int64_t most) {
    return v.is_number_integer() && v.get<std::int64_t>() >= 1 && v.get<std::int64_t>() <= most;
  };
  if (!j.contains("frames") || !whole(j["frames"], std::int64_t{1} << 40)) {
    return "its \"frames\" is not a whole number from 1";
  }
  const std::int64_t frames = j["frames"].get<std::int64_t>();
  if (!j.contains("tasks") || !whole(j["tasks"], std::min<std::int64_t>(frames, 1'000'000))) {
    return "its \"tasks\" is not a whole number from 1 to its frames (" + std::to_string(frames) +
           ")";
  }
  const std::int64_t tasks = j["tasks"].get<std::int64_t>();
  const Json* subs = j.contains("submissions") ? &j["submissions"] : nullptr;
  if (subs == nullptr || !subs->is_array() || subs->empty()) {
    return "it lists no submissions";
  }
  for (const Json& sub : *subs) {
    const auto id = [&](const char* key) {
      if (!sub.is_object() || !sub.contains(key) || !sub[key].is_string()) return false;
      const std::string v = sub[key].get<std::string>();
      return !v.empty() && v.size() <= 20 && std::all_of(v.begin(), v.end(), ::isdigit);
    };
    if (!id("job") || !id("verify") || !sub.contains("chunks") || !sub["chunks"].is_array() ||
        !std::all_of(sub["chunks"].begin(), sub["chunks"].end(),
                     [&](const Json& c) { return whole(c, tasks); })) {
      return "a submission is not a job, a verification job and chunks from 1 to its tasks";
    }
  }
  return "";
}

}  // namespace

Record LoadRecord(const std::string& job) {
  fs::path path;
  bool typed = false;  // named on the command line, not found through the index
  std::error_code ec;
  // Any file by that name, so that a FIFO or a device is refused, not searched
  // for in the index; a folder is no record.
  if (fs::exists(job, ec) && !fs::is_directory(job, ec)) {
    path = job;
    typed = true;
  } else if (!job.empty() && std::all_of(job.begin(), job.end(), ::isdigit)) {
    const fs::path index = IndexFolder() / (job + ".json");
    std::string why;
    const auto j = ReadJsonFile(index.string(), false, why);
    if (j && j->is_object() && j->contains("record") && (*j)["record"].is_string()) {
      path = (*j)["record"].get<std::string>();
    } else if (!why.empty()) {
      ThrowFailed("cannot read the job index \"" + index.string() + "\": " + why);
    }
  }
  if (path.empty()) {
    ThrowUsage(
        "no record of job \"" + job.substr(0, 40) +
        "\" from this account: name its record file (OUTPUT_FOLDER/.quenvale/farm-JOB.json)");
  }
  std::string why;
  auto j = ReadJsonFile(path.string(), typed, why);
  if (j && why.empty()) why = RecordFault(*j);
  if (!j || !why.empty()) {
    ThrowFailed("cannot read the job record \"" + path.string() + "\"" +
                (why.empty() ? ": it is gone" : ": " + why));
  }
  return {fs::absolute(path), std::move(*j)};
}

void SaveRecord(const Record& r) {
  media::WriteTextFile(r.path.string(), r.json.dump(2) + "\n");
}

std::optional<std::string> IndexJob(const std::string& job, const fs::path& record) {
  const fs::path folder = IndexFolder();
  if (folder.empty()) return std::nullopt;
  std::error_code ec;
  fs::create_directories(folder, ec);
  try {
    media::WriteTextFile((folder / (job + ".json")).string(),
                         Json{{"record", record.string()}}.dump());
  } catch (const media::InputOutputError& e) {
    return "farm: note: job " + job + " not indexed (" + e.what() + ")";
  }
  return std::nullopt;
}

}  // namespace qb::farm
