#include "farm/farm.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "farm/chunk.h"
#include "farm/farm_slurm.h"
#include "farm/frame_record.h"
#include "farm/utc_time.h"
#include "media/errors.h"
#include "media/image_io.h"
#include "media/library_messages.h"
#include "media/safe_file.h"

namespace qb::farm {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Words = std::vector<std::string>;

namespace {

constexpr char kFarmHelp[] = R"(quenvale farm: render over a Slurm cluster through its own commands.

  quenvale farm submit --slurm [--frames-per-task N | --tasks N] [--force]
                       [--simd-cycle T1,T2,...] [--json] [sbatch options] -- render ...
  quenvale farm status JOB [--json]
  quenvale farm resume JOB [--json] [sbatch options] [-- render ...]
  quenvale farm verify [--manifest FILE] -- render ...

submit writes one job script into the output folder's .quenvale/ (readable, and
resubmittable with sbatch by hand), submits it as a job array of chunks of the frames
(10 frames a task unless --frames-per-task or --tasks say otherwise) and a verification
job that runs once every task succeeded (--dependency=afterok). Options it does not know
go to sbatch as they are (-p main, --time=2:00:00, -c 8). Outputs must be on storage all
nodes share; folders under /tmp, /var/tmp, /dev/shm and /run are refused without --force.
--simd-cycle forces instruction-set targets task by task (to prove a mixed farm).

status shows frames done, running, failed and left, from the outputs and squeue (and
sacct where accounting works). resume resubmits the chunks with missing or stale frames;
with new render arguments (-- render ...) every frame whose settings changed renders again.
verify checks that every frame exists, reads back and carries the job's settings digest,
writes a manifest (default: quenvale-manifest.json beside the frames) and exits 3 listing
what is missing. JOB is a job id submitted from this account, or the job's record file
(OUTPUT_FOLDER/.quenvale/farm-JOB.json).
Exit codes: 0 done, 2 usage, 3 a file or the scheduler failed (squeue not answering
included: nothing is then counted or resubmitted), or frames are missing.)";

[[noreturn]] void Usage(const std::string& why) {
  throw media::UsageError("farm: " + why);
}
[[noreturn]] void Failed(const std::string& why) {
  throw media::InputOutputError("farm: " + why);
}

std::string SelfPath() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) Failed("cannot find this program's own path: " + ec.message());
  return self.string();
}

std::string Cwd() {
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  if (ec) Failed("cannot tell the current folder: " + ec.message());
  return cwd.string();
}

std::string UserName() {
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr) return pw->pw_name;
  return std::to_string(::getuid());
}

// "1-3,5,7-8" from sorted numbers.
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

// The render's plan, from the renderer itself (render ... --plan).
struct PlannedFrame {
  std::int64_t frame = 0;
  std::string output;
  bool current = false;
};
struct Planned {
  std::string digest;
  std::vector<PlannedFrame> frames;
};

void CheckRenderArgs(const Words& render) {
  if (render.empty() || render.front() != "render") {
    Usage("the words after -- must be a render command: -- render -o out.#.exr --frames 1-100 ...");
  }
  for (const std::string& w : render) {
    for (const char* own : {"--chunk", "--chunk-count", "--plan"}) {
      if (w == own || w.rfind(std::string(own) + "=", 0) == 0) {
        Usage(std::string(own) + " is set by the farm, not in the render command");
      }
    }
  }
}

// The plan as the render sees it from folder `cwd` (empty: this one), where
// its relative paths are.
Planned PlanOf(const std::string& self, const Words& render, const std::string& cwd = "") {
  CheckRenderArgs(render);
  if (std::error_code ec; !cwd.empty() && !fs::is_directory(cwd, ec)) {
    Failed("the job's folder \"" + cwd + "\" is gone: its relative paths have nothing to name");
  }
  Words argv{self};
  argv.insert(argv.end(), render.begin(), render.end());
  argv.push_back("--plan");
  const Ran r = RunProgram(argv, false, cwd);
  if (r.code != 0) {
    // The renderer's own one line, with its exit code.
    std::string line = media::OneLine(r.err);
    if (line.rfind("quenvale: ", 0) == 0) line = line.substr(10);
    if (r.code == media::kExitUsage) throw media::UsageError(line);
    if (r.code == media::kExitModule) throw media::ModuleSetupError(line);
    throw media::InputOutputError(line);
  }
  const Json j = Json::parse(r.out, nullptr, false);
  if (!j.is_object() || !j.contains("frames")) Failed("the renderer's plan did not parse");
  Planned p;
  p.digest = j.at("settings_digest").get<std::string>();
  for (const Json& f : j.at("frames")) {
    p.frames.push_back({f.at("frame").get<std::int64_t>(), f.at("output").get<std::string>(),
                        f.at("current").get<bool>()});
  }
  if (p.frames.empty()) Usage("the render has no frames");
  return p;
}

fs::path FolderOf(const std::string& output) {
  const fs::path p = fs::absolute(output).lexically_normal();
  return p.parent_path();
}

// The job's own folder beside the (first) outputs.
fs::path StateFolder(const Planned& plan) {
  return FolderOf(plan.frames.front().output) / ".quenvale";
}

// A job script's name: its submission time and process, so none is reused.
std::string JobScriptName() {
  return "job-" + UtcTime("%Y%m%d-%H%M%S") + "-" + std::to_string(::getpid()) + ".sh";
}

// The job script: render chunk $SLURM_ARRAY_TASK_ID of `tasks`, or verify.
std::string JobScript(const std::string& self, const std::string& cwd, const Words& render,
                      std::size_t frames, std::int64_t tasks, const Words& simd_cycle) {
  std::string render_words;
  for (const std::string& w : render) {
    render_words += ' ';
    render_words += ShellQuote(w);
  }
  const std::string n = std::to_string(tasks);
  std::string s = "#!/bin/sh\n";
  s += "# quenvale farm job: " + std::to_string(frames) + " frames in " + n +
       " chunks; array task I renders chunk I,\n"
       "# skipping frames already complete with these settings. Written by quenvale farm\n"
       "# submit, resubmitted by quenvale farm resume; by hand:\n"
       "#   sbatch --array=1-" +
       n +
       " THIS_SCRIPT                 (or some chunks: --array=2,5)\n"
       "#   sbatch --dependency=afterok:JOB THIS_SCRIPT verify\n"
       "set -eu\n";
  s += "cd " + ShellQuote(cwd) + "\n";
  s += "threads=${SLURM_CPUS_PER_TASK:-${SLURM_CPUS_ON_NODE:-}}\n"
       "if [ -n \"$threads\" ]; then OMP_NUM_THREADS=$threads; export OMP_NUM_THREADS; fi\n";
  s += "if [ \"${1-}\" = verify ]; then\n  exec " + ShellQuote(self) + " farm verify --" +
       render_words + "\nfi\n";
  s += "task=${SLURM_ARRAY_TASK_ID:?run as a Slurm array job: sbatch --array=1-" + n + "}\n";
  if (!simd_cycle.empty()) {
    s += "set --";
    for (const auto& t : simd_cycle) {
      s += ' ';
      s += ShellQuote(t);
    }
    s += "\nshift $(( (task - 1) % " + std::to_string(simd_cycle.size()) +
         " ))\nQUENVALE_SIMD=$1\nexport QUENVALE_SIMD\n";
  }
  // A render that asks for --skip-existing=content keeps it.
  const bool skips = std::any_of(render.begin(), render.end(), [](const std::string& w) {
    return w == "--skip-existing" || w.rfind("--skip-existing=", 0) == 0;
  });
  s += "exec " + ShellQuote(self) + render_words + " --chunk \"$task/" + n + "\"" +
       (skips ? "" : " --skip-existing") + " --json\n";
  return s;
}

fs::path IndexFolder() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/') {
    return fs::path(state) / "quenvale" / "farm";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    return fs::path(home) / ".local" / "state" / "quenvale" / "farm";
  }
  return {};
}

// Job ids point at their record file; a missing index is no failure (a
// record can always be named by its path).
void IndexJob(const std::string& job, const fs::path& record) {
  const fs::path folder = IndexFolder();
  if (folder.empty()) return;
  std::error_code ec;
  fs::create_directories(folder, ec);
  try {
    media::WriteTextFile((folder / (job + ".json")).string(),
                         Json{{"record", record.string()}}.dump());
  } catch (const media::InputOutputError& e) {
    std::fprintf(stderr, "quenvale: farm: note: job %s not indexed (%s)\n", job.c_str(), e.what());
  }
}

struct Record {
  fs::path path;
  Json json;
};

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
      Failed("cannot read the job index \"" + index.string() + "\": " + why);
    }
  }
  if (path.empty()) {
    Usage("no record of job \"" + job.substr(0, 40) +
          "\" from this account: name its record file (OUTPUT_FOLDER/.quenvale/farm-JOB.json)");
  }
  std::string why;
  auto j = ReadJsonFile(path.string(), typed, why);
  if (j && why.empty()) why = RecordFault(*j);
  if (!j || !why.empty()) {
    Failed("cannot read the job record \"" + path.string() + "\"" +
           (why.empty() ? ": it is gone" : ": " + why));
  }
  return {fs::absolute(path), std::move(*j)};
}

void SaveRecord(const Record& r) {
  media::WriteTextFile(r.path.string(), r.json.dump(2) + "\n");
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
    Failed("cannot read the queue (" + why +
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
  Json chunks = Json::array();
};

Tally Count(const Planned& plan, std::int64_t tasks, const std::map<std::int64_t, ChunkState>& st) {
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
    t.chunks.push_back({{"chunk", c},
                        {"state", s.state.empty() ? (s.queued ? "QUEUED" : "ENDED") : s.state},
                        {"frames", r.end - r.begin},
                        {"done", done}});
  }
  return t;
}

std::string JobIdOf(const Ran& r, const std::string& what) {
  std::string id = r.out.substr(0, r.out.find_first_of(";\n"));
  // An sbatch that ignores --parsable (a site's wrapper) still queued the job
  // and says so in words.
  constexpr char kWords[] = "Submitted batch job ";
  if (const std::size_t at = r.out.find(kWords);
      r.code == 0 && at != std::string::npos &&
      (id.empty() || !std::all_of(id.begin(), id.end(), ::isdigit))) {
    const std::size_t from = at + sizeof kWords - 1;
    id = r.out.substr(from, r.out.find_first_not_of("0123456789", from) - from);
  }
  if (r.code != 0 || id.empty() || !std::all_of(id.begin(), id.end(), ::isdigit)) {
    const std::string why = media::OneLine(r.err.empty() ? r.out : r.err);
    Failed("sbatch refused the " + what + " (exit " + std::to_string(r.code) + ")" +
           (why.empty() ? "" : ": " + why));
  }
  return id;
}

// Submits chunks `array` ("1-6", "2,5") of `script` and its verification;
// on a failure of the second, cancels the first, so nothing is left half
// submitted. Returns {job, verify job}.
std::pair<std::string, std::string> SubmitArray(const fs::path& state, const fs::path& script,
                                                const std::string& array, const Words& sbatch) {
  Words job{"sbatch",
            "--parsable",
            "--array=" + array,
            "--job-name=quenvale",
            "--chdir=" + state.string(),
            "--output=slurm-%A_%a.log"};
  job.insert(job.end(), sbatch.begin(), sbatch.end());
  job.push_back(script.string());
  const std::string id = JobIdOf(RunProgram(job, true), "job array");
  Words verify{"sbatch",
               "--parsable",
               "--dependency=afterok:" + id,
               "--kill-on-invalid-dep=yes",
               "--job-name=quenvale-verify",
               "--chdir=" + state.string(),
               "--output=verify-%j.log"};
  verify.insert(verify.end(), sbatch.begin(), sbatch.end());
  verify.push_back(script.string());
  verify.push_back("verify");
  try {
    return {id, JobIdOf(RunProgram(verify, true), "verification job")};
  } catch (const media::InputOutputError&) {
    RunProgram({"scancel", id}, true);
    throw;
  }
}

void RequireSlurm() {
  for (const char* tool : {"sbatch", "squeue", "scancel"}) {
    if (!OnPath(tool)) {
      Failed(std::string(tool) +
             " is not on PATH: run farm commands on a Slurm submit host (Slurm's client "
             "commands installed and configured)");
    }
  }
}

Words SplitAtDashes(int argc, char** argv, int from, Words& after, bool& dashes) {
  Words before;
  dashes = false;
  for (int i = from; i < argc; ++i) {
    if (!dashes && std::strcmp(argv[i], "--") == 0) {
      dashes = true;
      continue;
    }
    (dashes ? after : before).push_back(argv[i]);
  }
  return before;
}

std::int64_t Count(const std::string& name, const std::string& text) {
  std::size_t used = 0;
  long long v = 0;
  try {
    v = std::stoll(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || v < 1 || v > 1'000'000) {
    Usage(name + " takes a whole number from 1, got \"" + text.substr(0, 40) + "\"");
  }
  return v;
}

// Takes "--name value" or "--name=value" at i; true when it matched.
bool TakeValue(const Words& w, std::size_t& i, const std::string& name, std::string& value) {
  if (w[i] == name) {
    if (i + 1 >= w.size()) Usage(name + " needs a value");
    value = w[++i];
    return true;
  }
  if (w[i].rfind(name + "=", 0) == 0) {
    value = w[i].substr(name.size() + 1);
    return true;
  }
  return false;
}

void CheckSbatchArgs(const Words& sbatch) {
  for (const std::string& w : sbatch) {
    for (const char* own : {"--array", "-a", "--parsable", "--dependency", "-d", "--wrap"}) {
      if (w == own || w.rfind(std::string(own) + "=", 0) == 0) {
        Usage(std::string(own) + " is the farm's to set, not an sbatch option to pass");
      }
    }
  }
}

int Submit(int argc, char** argv) {
  Words render;
  bool dashes = false;
  const Words words = SplitAtDashes(argc, argv, 1, render, dashes);
  bool slurm = false, force = false, json = false;
  std::int64_t per_task = 0, tasks = 0;
  Words sbatch, simd_cycle;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string v;
    if (words[i] == "--slurm") {
      slurm = true;
    } else if (words[i] == "--force") {
      force = true;
    } else if (words[i] == "--json") {
      json = true;
    } else if (TakeValue(words, i, "--frames-per-task", v)) {
      per_task = Count("--frames-per-task", v);
    } else if (TakeValue(words, i, "--tasks", v)) {
      tasks = Count("--tasks", v);
    } else if (TakeValue(words, i, "--simd-cycle", v)) {
      std::stringstream in(v);
      for (std::string t; std::getline(in, t, ',');) {
        static const std::set<std::string> known{"scalar", "sse2",   "sse4",
                                                 "avx2",   "avx512", "auto"};
        if (known.count(t) == 0) Usage("--simd-cycle: \"" + t.substr(0, 20) + "\" is no target");
        simd_cycle.push_back(t);
      }
    } else {
      sbatch.push_back(words[i]);
    }
  }
  if (!slurm) {
    Usage(
        "submit needs a scheduler: --slurm (other farm managers run quenvale render --chunk "
        "env; see the README)");
  }
  if (!dashes || render.empty()) Usage("submit needs the render: ... -- render -o out.#.exr ...");
  if (per_task != 0 && tasks != 0) Usage("--frames-per-task or --tasks, not both");
  CheckSbatchArgs(sbatch);
  RequireSlurm();
  const std::string self = SelfPath(), cwd = Cwd();
  const Planned plan = PlanOf(self, render);
  std::set<fs::path> folders;
  for (const auto& f : plan.frames) folders.insert(FolderOf(f.output));
  for (const auto& folder : folders) {
    if (!force && IsNodeLocal(folder.string())) {
      Usage("output folder \"" + folder.string() +
            "\" is on node-local storage: every node would write its own; put outputs on "
            "storage all nodes share, or --force");
    }
  }
  const std::size_t frames = plan.frames.size();
  std::int64_t n = tasks != 0 ? tasks : ChunksFor(frames, per_task != 0 ? per_task : 10);
  n = std::min<std::int64_t>(n, static_cast<std::int64_t>(frames));
  const fs::path state = StateFolder(plan);
  std::error_code ec;
  fs::create_directories(state, ec);
  if (ec) Failed("cannot create \"" + state.string() + "\": " + ec.message());
  const fs::path script = state / JobScriptName();
  media::WriteTextFile(script.string(), JobScript(self, cwd, render, frames, n, simd_cycle));
  fs::permissions(script, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add, ec);
  std::pair<std::string, std::string> ids;
  try {
    ids = SubmitArray(state, script, "1-" + std::to_string(n), sbatch);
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
                 {"render", render},
                 {"frames", frames},
                 {"tasks", n},
                 {"sbatch", sbatch},
                 {"simd_cycle", simd_cycle},
                 {"submissions",
                  Json::array({{{"job", ids.first}, {"verify", ids.second}, {"chunks", chunks}}})}};
  SaveRecord(record);
  IndexJob(ids.first, record.path);
  if (json) {
    std::printf("%s\n", Json{{"job", ids.first},
                             {"verify_job", ids.second},
                             {"tasks", n},
                             {"frames", frames},
                             {"script", script.string()},
                             {"record", record.path.string()}}
                            .dump(2)
                            .c_str());
  } else {
    std::printf(
        "submitted job %s: %zu frames in %lld tasks; verification job %s runs when all succeed\n"
        "job script: %s\nprogress: quenvale farm status %s\n",
        ids.first.c_str(), frames, static_cast<long long>(n), ids.second.c_str(), script.c_str(),
        ids.first.c_str());
  }
  return media::kExitOk;
}

int Status(int argc, char** argv) {
  std::string job;
  bool json = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--json") == 0) {
      json = true;
    } else if (job.empty() && argv[i][0] != '-') {
      job = argv[i];
    } else {
      Usage(std::string("status: unexpected \"") + argv[i] + "\"");
    }
  }
  if (job.empty()) Usage("status needs a job: quenvale farm status JOB");
  const Record record = LoadRecord(job);
  const Planned plan = PlanOf(SelfPath(), record.json.at("render").get<Words>(),
                              record.json.value("cwd", std::string()));
  const std::int64_t tasks = record.json.at("tasks").get<std::int64_t>();
  const auto queue = ReadQueue();
  const Tally t = Count(plan, tasks, ChunkStates(record.json, queue));
  const Json& last = record.json.at("submissions").back();
  std::string verify = "ENDED";
  if (const auto q = queue.find(last.at("verify").get<std::string>()); q != queue.end()) {
    verify = q->second;
  }
  if (json) {
    std::printf("%s\n", Json{{"job", job},
                             {"frames", plan.frames.size()},
                             {"done", t.done},
                             {"running", t.running},
                             {"failed", t.failed},
                             {"left", t.left},
                             {"failed_chunks", t.failed_chunks},
                             {"chunks", t.chunks},
                             {"verify_job", last.at("verify")},
                             {"verify_state", verify}}
                            .dump(2)
                            .c_str());
    return media::kExitOk;
  }
  std::printf("job %s: %zu frames in %lld chunks: %zu done, %zu running, %zu failed, %zu left\n",
              job.c_str(), plan.frames.size(), static_cast<long long>(tasks), t.done, t.running,
              t.failed, t.left);
  if (!t.failed_chunks.empty()) {
    std::printf(
        "chunks with missing or stale frames and no task queued: %s (quenvale farm resume "
        "%s)\n",
        RangeList(t.failed_chunks).c_str(), job.c_str());
  }
  std::printf("verification job %s: %s\n", last.at("verify").get<std::string>().c_str(),
              verify.c_str());
  return media::kExitOk;
}

int Resume(int argc, char** argv) {
  Words render;
  bool dashes = false;
  const Words words = SplitAtDashes(argc, argv, 1, render, dashes);
  std::string job;
  bool json = false;
  Words sbatch;
  for (const std::string& w : words) {
    if (w == "--json") {
      json = true;
    } else if (job.empty() && !w.empty() && w[0] != '-') {
      job = w;
    } else {
      sbatch.push_back(w);
    }
  }
  if (job.empty()) Usage("resume needs a job: quenvale farm resume JOB");
  CheckSbatchArgs(sbatch);
  RequireSlurm();
  Record record = LoadRecord(job);
  Json& r = record.json;
  if (sbatch.empty()) sbatch = r.at("sbatch").get<Words>();
  const std::string self = SelfPath();
  const std::int64_t tasks = r.at("tasks").get<std::int64_t>();
  fs::path script = r.at("script").get<std::string>();
  const bool new_render = dashes && !render.empty();
  if (!new_render) render = r.at("render").get<Words>();
  // The render's relative paths are the job's, wherever resume is run from.
  const Planned plan = PlanOf(self, render, r.value("cwd", std::string()));
  if (new_render && plan.frames.size() != r.at("frames").get<std::size_t>()) {
    Usage("resume keeps the job's frames (" + std::to_string(r.at("frames").get<std::size_t>()) +
          "); submit a new job for other frames");
  }
  const auto queue = ReadQueue();
  const Tally t = Count(plan, tasks, ChunkStates(r, queue));
  if (t.missing_chunks.empty()) {
    if (json) {
      std::printf(
          "%s\n",
          Json{{"job", nullptr}, {"chunks", Json::array()}, {"done", t.done}}.dump(2).c_str());
    } else {
      std::printf("job %s: nothing to resume: %zu frames done, %zu in queued tasks\n", job.c_str(),
                  t.done, t.running + t.left);
    }
    return media::kExitOk;
  }
  const fs::path state = record.path.parent_path();
  if (new_render) {
    script = state / JobScriptName();
    media::WriteTextFile(script.string(),
                         JobScript(self, r.at("cwd").get<std::string>(), render, plan.frames.size(),
                                   tasks, r.value("simd_cycle", Words{})));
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
  const std::string array = RangeList(t.missing_chunks);
  const auto ids = SubmitArray(state, script, array, sbatch);
  r["script"] = script.string();
  r["render"] = render;
  r["submissions"].push_back(
      {{"job", ids.first}, {"verify", ids.second}, {"chunks", t.missing_chunks}});
  SaveRecord(record);
  IndexJob(ids.first, record.path);
  if (json) {
    std::printf("%s\n", Json{{"job", ids.first},
                             {"verify_job", ids.second},
                             {"chunks", t.missing_chunks},
                             {"done", t.done}}
                            .dump(2)
                            .c_str());
  } else {
    std::printf("resubmitted chunks %s of job %s as job %s; verification job %s\n", array.c_str(),
                job.c_str(), ids.first.c_str(), ids.second.c_str());
  }
  return media::kExitOk;
}

int Verify(int argc, char** argv) {
  Words render;
  bool dashes = false;
  const Words words = SplitAtDashes(argc, argv, 1, render, dashes);
  std::string manifest;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!TakeValue(words, i, "--manifest", manifest)) {
      Usage("verify: unexpected \"" + words[i].substr(0, 40) + "\"");
    }
  }
  if (!dashes || render.empty()) Usage("verify needs the render: ... -- render -o out.#.exr ...");
  const Planned plan = PlanOf(SelfPath(), render);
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
  media::WriteTextFile(manifest, Json{{"settings_digest", plan.digest},
                                      {"expected", plan.frames.size()},
                                      {"complete", missing.empty()},
                                      {"missing", missing},
                                      {"frames", frames}}
                                         .dump(2) +
                                     "\n");
  if (!missing.empty()) {
    Failed("verify: " + std::to_string(missing.size()) + " of " +
           std::to_string(plan.frames.size()) + " frames missing, unreadable or stale: " +
           RangeList(missing) + " (manifest " + manifest + ")");
  }
  std::printf("verified %zu frames: manifest %s\n", plan.frames.size(), manifest.c_str());
  return media::kExitOk;
}

}  // namespace

std::string ShellQuote(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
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

int RunFarm(int argc, char** argv) {
  try {
    if (argc < 1) Usage("what to do: submit, status, resume or verify (quenvale farm --help)");
    const std::string what = argv[0];
    if (what == "--help" || what == "-h" || what == "help") {
      std::printf("%s\n", kFarmHelp);
      return media::kExitOk;
    }
    if (what == "submit") return Submit(argc, argv);
    if (what == "status") return Status(argc, argv);
    if (what == "resume") return Resume(argc, argv);
    if (what == "verify") return Verify(argc, argv);
    Usage("unknown command \"" + what.substr(0, 40) + "\": submit, status, resume or verify");
  } catch (const media::UsageError& e) {
    std::fprintf(stderr, "quenvale: %s\n", e.what());
    return media::kExitUsage;
  } catch (const media::ModuleSetupError& e) {
    std::fprintf(stderr, "quenvale: %s\n", e.what());
    return media::kExitModule;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quenvale: %s\n", e.what());
    return media::kExitInputOutput;
  }
}

}  // namespace qb::farm
