#include "farm/farm.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>
#include <utility>

#include "farm/chunk.h"
#include "farm/farm_errors.h"
#include "farm/farm_slurm.h"
#include "farm/frame_record.h"
#include "farm/job_record.h"
#include "farm/job_words.h"
#include "farm/plan_document.h"
#include "farm/utc_time.h"
#include "media/image_io.h"
#include "media/library_messages.h"
#include "media/safe_file.h"

namespace qb::farm {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

std::string SelfPath() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) ThrowFailed("cannot find this program's own path: " + ec.message());
  return self.string();
}

std::string Cwd() {
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  if (ec) ThrowFailed("cannot tell the current folder: " + ec.message());
  return cwd.string();
}

std::string UserName() {
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr) return pw->pw_name;
  return std::to_string(::getuid());
}

// The plan as the render sees it from folder `cwd` (empty: this one), where
// its relative paths are: from the renderer itself.
PlanDocument PlanOf(const std::string& self, const Words& render, const std::string& cwd = "") {
  if (render.empty() || render.front() != "render") {
    ThrowUsage(
        "the words after -- must be a render command: -- render -o out.#.exr --frames 1-100 ...");
  }
  if (const std::string own = FarmOwnedRenderWord(render); !own.empty()) {
    ThrowUsage(own + " is set by the farm, not in the render command");
  }
  if (std::error_code ec; !cwd.empty() && !fs::is_directory(cwd, ec)) {
    ThrowFailed("the job's folder \"" + cwd +
                "\" is gone: its relative paths have nothing to name");
  }
  const Ran r = RunProgram(PlanCommand(self, render), false, cwd);
  if (r.code != 0) {
    // The renderer's own one line, with its exit code.
    std::string line = media::OneLine(r.err);
    if (line.rfind("quenvale: ", 0) == 0) line = line.substr(10);
    throw RendererFailed(line, r.code);
  }
  std::optional<PlanDocument> plan = ReadPlan(r.out);
  if (!plan) ThrowFailed("the renderer's plan did not parse");
  if (plan->frames.empty()) ThrowUsage("the render has no frames");
  return std::move(*plan);
}

fs::path FolderOf(const std::string& output) {
  const fs::path p = fs::absolute(output).lexically_normal();
  return p.parent_path();
}

// The job's own folder beside the (first) outputs.
fs::path StateFolder(const PlanDocument& plan) {
  return FolderOf(plan.frames.front().output) / ".quenvale";
}

// A job script's name: its submission time and process, so none is reused.
std::string JobScriptName() {
  return "job-" + UtcTime("%Y%m%d-%H%M%S") + "-" + std::to_string(::getpid()) + ".sh";
}

void CheckSbatchArgs(const Words& sbatch) {
  if (const std::string own = FarmOwnedSbatchWord(sbatch); !own.empty()) {
    ThrowUsage(own + " is the farm's to set, not an sbatch option to pass");
  }
}

// The state of each chunk from the queue (and accounting where it works):
// the newest submission that holds the chunk decides.
struct ChunkState {
  std::string state;  // PENDING, RUNNING, ... ; "" once it left the queue unaccounted
  bool queued = false;
};

// The queue, read once a command. When squeue cannot answer, the chunks'
// states are unknown: nothing may be counted failed or resubmitted.
std::map<std::string, std::string> ReadQueue() {
  std::string why;
  auto queue = QueueStates(UserName(), why);
  if (!queue) {
    ThrowFailed("cannot read the queue (" + why +
                "): no chunk counted or resubmitted, the job's record unchanged; try again when "
                "squeue answers");
  }
  return std::move(*queue);
}

std::map<std::int64_t, ChunkState> ChunkStates(const Json& record,
                                               const std::map<std::string, std::string>& queue) {
  std::map<std::int64_t, std::string> job_of;  // chunk -> array job id
  for (const Json& sub : record.at("submissions")) {
    for (const Json& c : sub.at("chunks")) job_of[c.get<std::int64_t>()] = sub.at("job");
  }
  std::set<std::string> jobs;
  for (const auto& [chunk, job] : job_of) jobs.insert(job);
  const auto accounted = AccountedStates(jobs);
  std::map<std::int64_t, ChunkState> out;
  for (const auto& [chunk, job] : job_of) {
    const std::string task = job + "_" + std::to_string(chunk);
    ChunkState s;
    if (const auto q = queue.find(task); q != queue.end()) {
      s.state = q->second;
      s.queued = true;
    } else if (const auto a = accounted.find(task); a != accounted.end()) {
      s.state = a->second;
    }
    out[chunk] = s;
  }
  return out;
}

struct Tally {
  std::size_t done = 0, running = 0, failed = 0, left = 0;
  std::vector<std::int64_t> failed_chunks, missing_chunks;
  std::vector<ChunkRow> chunks;
};

Tally TallyChunks(const PlanDocument& plan, std::int64_t tasks,
                  const std::map<std::int64_t, ChunkState>& st) {
  Tally t;
  for (std::int64_t c = 1; c <= tasks; ++c) {
    const ChunkRange r = ChunkOf(plan.frames.size(), {c, tasks, ""});
    std::size_t done = 0;
    for (std::size_t i = r.begin; i < r.end; ++i) done += plan.frames[i].current ? 1 : 0;
    const std::size_t missing = (r.end - r.begin) - done;
    const auto it = st.find(c);
    const ChunkState s = it != st.end() ? it->second : ChunkState{};
    t.done += done;
    if (s.queued && (s.state == "RUNNING" || s.state == "COMPLETING" || s.state == "CONFIGURING")) {
      t.running += missing;
    } else if (s.queued) {
      t.left += missing;
    } else if (missing > 0) {
      t.failed += missing;
      t.failed_chunks.push_back(c);
    }
    if (missing > 0 && !s.queued) t.missing_chunks.push_back(c);
    t.chunks.push_back({.chunk = c,
                        .state = s.state.empty() ? (s.queued ? "QUEUED" : "ENDED") : s.state,
                        .frames = r.end - r.begin,
                        .done = done});
  }
  return t;
}

}  // namespace

Submitted Submit(const SubmitRequest& request) {
  CheckSbatchArgs(request.sbatch);
  RequireSlurm();
  const std::string self = SelfPath(), cwd = Cwd();
  const PlanDocument plan = PlanOf(self, request.render);
  std::set<fs::path> folders;
  for (const auto& f : plan.frames) folders.insert(FolderOf(f.output));
  for (const auto& folder : folders) {
    if (!request.force && IsNodeLocal(folder.string())) {
      ThrowUsage("output folder \"" + folder.string() +
                 "\" is on node-local storage: every node would write its own; put outputs on "
                 "storage all nodes share, or --force");
    }
  }
  const std::size_t frames = plan.frames.size();
  std::int64_t n =
      request.tasks != 0
          ? request.tasks
          : ChunksFor(frames, request.frames_per_task != 0 ? request.frames_per_task : 10);
  n = std::min<std::int64_t>(n, static_cast<std::int64_t>(frames));
  const fs::path state = StateFolder(plan);
  std::error_code ec;
  fs::create_directories(state, ec);
  if (ec) ThrowFailed("cannot create \"" + state.string() + "\": " + ec.message());
  const fs::path script = state / JobScriptName();
  media::WriteTextFile(script.string(), JobScript({.self = self,
                                                   .cwd = cwd,
                                                   .render = request.render,
                                                   .frames = frames,
                                                   .tasks = n,
                                                   .simd_cycle = request.simd_cycle}));
  fs::permissions(script, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add, ec);
  std::pair<std::string, std::string> ids;
  try {
    ids = SubmitArray(state, script, "1-" + std::to_string(n), request.sbatch);
  } catch (...) {
    fs::remove(script, ec);
    throw;
  }
  Json chunks = Json::array();
  for (std::int64_t c = 1; c <= n; ++c) chunks.push_back(c);
  Record record{state / ("farm-" + ids.first + ".json"), {}};
  record.json = {{"scheduler", "slurm"},
                 {"script", script.string()},
                 {"cwd", cwd},
                 {"quenvale", self},
                 {"render", request.render},
                 {"frames", frames},
                 {"tasks", n},
                 {"sbatch", request.sbatch},
                 {"simd_cycle", request.simd_cycle},
                 {"submissions",
                  Json::array({{{"job", ids.first}, {"verify", ids.second}, {"chunks", chunks}}})}};
  SaveRecord(record);
  Submitted done{.job = ids.first,
                 .verify_job = ids.second,
                 .tasks = n,
                 .frames = frames,
                 .script = script.string(),
                 .record = record.path.string(),
                 .notes = {}};
  if (auto note = IndexJob(ids.first, record.path)) done.notes.push_back(std::move(*note));
  return done;
}

StatusReport Status(const std::string& job) {
  const Record record = LoadRecord(job);
  const PlanDocument plan = PlanOf(SelfPath(), record.json.at("render").get<Words>(),
                                   record.json.value("cwd", std::string()));
  const std::int64_t tasks = record.json.at("tasks").get<std::int64_t>();
  const auto queue = ReadQueue();
  Tally t = TallyChunks(plan, tasks, ChunkStates(record.json, queue));
  const Json& last = record.json.at("submissions").back();
  StatusReport report{.frames = plan.frames.size(),
                      .tasks = tasks,
                      .done = t.done,
                      .running = t.running,
                      .failed = t.failed,
                      .left = t.left,
                      .failed_chunks = std::move(t.failed_chunks),
                      .chunks = std::move(t.chunks),
                      .verify_job = last.at("verify").get<std::string>(),
                      .verify_state = "ENDED"};
  if (const auto q = queue.find(report.verify_job); q != queue.end()) {
    report.verify_state = q->second;
  }
  return report;
}

Resumed Resume(const ResumeRequest& request) {
  CheckSbatchArgs(request.sbatch);
  RequireSlurm();
  Record record = LoadRecord(request.job);
  Json& r = record.json;
  const Words sbatch = request.sbatch.empty() ? r.at("sbatch").get<Words>() : request.sbatch;
  const std::string self = SelfPath();
  const std::int64_t tasks = r.at("tasks").get<std::int64_t>();
  fs::path script = r.at("script").get<std::string>();
  const bool new_render = request.render.has_value();
  const Words render = new_render ? *request.render : r.at("render").get<Words>();
  // The render's relative paths are the job's, wherever resume is run from.
  const PlanDocument plan = PlanOf(self, render, r.value("cwd", std::string()));
  if (new_render && plan.frames.size() != r.at("frames").get<std::size_t>()) {
    ThrowUsage("resume keeps the job's frames (" +
               std::to_string(r.at("frames").get<std::size_t>()) +
               "); submit a new job for other frames");
  }
  const auto queue = ReadQueue();
  const Tally t = TallyChunks(plan, tasks, ChunkStates(r, queue));
  Resumed resumed;
  resumed.done = t.done;
  resumed.queued = t.running + t.left;
  if (t.missing_chunks.empty()) return resumed;
  const fs::path state = record.path.parent_path();
  if (new_render) {
    script = state / JobScriptName();
    media::WriteTextFile(script.string(),
                         JobScript({.self = self,
                                    .cwd = r.at("cwd").get<std::string>(),
                                    .render = render,
                                    .frames = plan.frames.size(),
                                    .tasks = tasks,
                                    .simd_cycle = r.value("simd_cycle", Words{})}));
    std::error_code ec;
    fs::permissions(script, fs::perms::owner_exec | fs::perms::group_exec, fs::perm_options::add,
                    ec);
  }
  // The verification waiting on a failed array would wait for ever.
  for (const Json& sub : r.at("submissions")) {
    const std::string v = sub.at("verify").get<std::string>();
    if (const auto q = queue.find(v); q != queue.end() && q->second == "PENDING") {
      RunProgram({"scancel", v}, true);
    }
  }
  const auto ids = SubmitArray(state, script, RangeList(t.missing_chunks), sbatch);
  r["script"] = script.string();
  r["render"] = render;
  r["submissions"].push_back(
      {{"job", ids.first}, {"verify", ids.second}, {"chunks", t.missing_chunks}});
  SaveRecord(record);
  resumed.resubmitted = true;
  resumed.job = ids.first;
  resumed.verify_job = ids.second;
  resumed.chunks = t.missing_chunks;
  if (auto note = IndexJob(ids.first, record.path)) resumed.notes.push_back(std::move(*note));
  return resumed;
}

Verified Verify(const Words& render, const std::string& manifest_path) {
  const PlanDocument plan = PlanOf(SelfPath(), render);
  std::string manifest = manifest_path;
  if (manifest.empty()) {
    manifest = (FolderOf(plan.frames.front().output) / "quenvale-manifest.json").string();
  }
  Json frames = Json::array();
  std::vector<std::int64_t> missing;
  for (const PlannedFrame& f : plan.frames) {
    const auto rec = f.current ? ReadFrameRecord(f.output) : std::nullopt;
    bool whole = rec.has_value();
    if (whole) {
      try {
        whole = DigestOfFile(f.output) == rec->digest;
        if (whole) media::ReadImage(f.output, std::int64_t{1} << 40);
      } catch (const media::InputOutputError&) {
        whole = false;
      }
    }
    if (!whole) {
      missing.push_back(f.frame);
      continue;
    }
    frames.push_back({{"frame", f.frame},
                      {"file", f.output},
                      {"size", rec->size},
                      {"digest", "fnv1a64:" + rec->digest},
                      {"simd", rec->simd},
                      {"host", rec->host}});
  }
  std::sort(missing.begin(), missing.end());
  media::WriteTextFile(manifest, Json{{"settings_digest", plan.settings_digest},
                                      {"expected", plan.frames.size()},
                                      {"complete", missing.empty()},
                                      {"missing", missing},
                                      {"frames", frames}}
                                         .dump(2) +
                                     "\n");
  if (!missing.empty()) {
    ThrowFailed("verify: " + std::to_string(missing.size()) + " of " +
                std::to_string(plan.frames.size()) + " frames missing, unreadable or stale: " +
                RangeList(missing) + " (manifest " + manifest + ")");
  }
  return {plan.frames.size(), manifest};
}

std::string RangeList(const std::vector<std::int64_t>& numbers) {
  std::string out;
  for (std::size_t i = 0; i < numbers.size();) {
    std::size_t j = i;
    while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
    if (!out.empty()) out += ",";
    out += std::to_string(numbers[i]);
    if (j > i) {
      out += '-';
      out += std::to_string(numbers[j]);
    }
    i = j + 1;
  }
  return out;
}

bool IsNodeLocal(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
  const std::string s = p.string();
  for (const char* local : {"/tmp", "/var/tmp", "/dev/shm", "/run"}) {
    const std::string prefix = local;
    if (s == prefix || s.rfind(prefix + "/", 0) == 0) return true;
  }
  return false;
}

}  // namespace qb::farm
