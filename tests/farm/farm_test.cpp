// quenvale farm on a real one-node Slurm cluster (scripts/slurm-local.sh),
// started once for the suite and stopped at its end. The frames are tiny; the
// cluster schedules, runs and cancels real array tasks.
#include "farm/farm.h"

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/read_file.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using qb::test::Result;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

Args operator+(Args a, const Args& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A build tree on node-local storage (a clone under /tmp) still runs the farm
// on this one node, where every task sees the same folder: forced there.
Args SharedStorage() {
  return qb::farm::IsNodeLocal(QB_FARM_WORK) ? Args{"--force"} : Args{};
}

using qb::test::ReadFile;

// Runs argv (a path, or a name found on PATH) in `cwd` with the test's
// environment plus `env` ("NAME=value" replaces NAME).
Result Spawn(const Args& args, const fs::path& cwd, const Args& env = {}) {
  return qb::test::Run({.argv = args, .cwd = cwd, .env = env});
}

fs::path g_cluster;         // the cluster's folder; empty when it did not start
std::string g_unavailable;  // why not

// Cheap settings and an animating look.
const Args kLook = {"--set",    "Detail=16", "--set",     "Complexity=1", "--set",
                    "Amount=6", "--set",     "Radius=12", "--set",        "Speed=100"};

class Farm : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/quenvale-slurm.XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) {
      g_unavailable = "cannot make a folder for the cluster";
      return;
    }
    const fs::path dir = tmpl;
    const Result r = Spawn({"bash", QB_SLURM_LOCAL, "start", dir.string()}, fs::current_path());
    if (r.code != 0) {
      g_unavailable = r.err.empty() ? "slurm-local.sh start failed" : r.err;
      fs::remove_all(dir);
      return;
    }
    g_cluster = dir;
    ::setenv("SLURM_CONF", (dir / "slurm.conf").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (dir / "index").c_str(), 1);
  }
  static void TearDownTestSuite() {
    if (g_cluster.empty()) return;
    Spawn({"bash", QB_SLURM_LOCAL, "stop", g_cluster.string()}, fs::current_path());
    fs::remove_all(g_cluster);
  }

  void SetUp() override {
    if (g_cluster.empty()) GTEST_SKIP() << "no local Slurm cluster: " << g_unavailable;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Outputs on the build tree, not on node-local /tmp.
    dir_ = fs::path(QB_FARM_WORK) / info->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!HasFailure() && !dir_.empty()) fs::remove_all(dir_);
  }

  Result Quenvale(const Args& args, const Args& env = {}) const {
    return Spawn(Args{QB_QUENVALE} + args, dir_, env);
  }

  // Frames 'frames' of a render slow enough (the whole frame melting on one
  // thread) for a test to act while its tasks run, to out/, as two tasks on
  // the targets of `simd_cycle`: the job's id, "" when submit failed.
  std::string SubmitSlow(const std::string& frames, const std::string& simd_cycle) const {
    const Args render = {"render",     "--size",      "96x72",     "--frames",    frames,
                         "-o",         "out/f.#.png", "--set",     "Radius=2000", "--set",
                         "Detail=256", "--set",       "Speed=100", "--threads",   "1"};
    fs::create_directories(dir_ / "out");
    const Result submit = Quenvale(
        Args{"farm", "submit", "--slurm", "--tasks", "2", "--simd-cycle", simd_cycle, "--json"} +
        SharedStorage() + Args{"--"} + render);
    EXPECT_EQ(submit.code, 0) << submit.err;
    return submit.code == 0 ? Json::parse(submit.out).at("job").get<std::string>() : "";
  }

  // Waits until the cluster's queue is empty.
  static void WaitForQueue(double seconds = 120) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
      const Result q = Spawn({"squeue", "--noheader"}, fs::current_path());
      if (q.code == 0 && q.out.empty()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "the queue did not empty within " << seconds << " s";
  }

  // Array-task render reports in the job folder's logs, by task ("7_2").
  std::map<std::string, Json> TaskReports(const fs::path& state) const {
    std::map<std::string, Json> reports;
    for (const auto& e : fs::directory_iterator(state)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("slurm-", 0) != 0) continue;
      const std::string log = ReadFile(e.path());
      const std::size_t brace = log.find("{\n");
      const Json j = brace == std::string::npos
                         ? Json()
                         : Json::parse(log.substr(brace), nullptr, false, true);
      reports[name.substr(6, name.size() - 10)] = j;
    }
    return reports;
  }

  fs::path dir_;
};

std::map<std::string, fs::file_time_type> Times(const fs::path& folder) {
  std::map<std::string, fs::file_time_type> t;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.is_regular_file()) t[e.path().filename().string()] = e.last_write_time();
  }
  return t;
}

// Frames named as outputs are whole images (they read back), and anything
// else in the folder is the job's own: the manifest, or a temporary file
// (.quenvale-...) a killed task could not remove.
void ExpectNoPartialOutputs(const fs::path& folder) {
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("f.", 0) == 0) {
      auto in = OIIO::ImageInput::open(e.path().string());
      ASSERT_TRUE(in) << name << ": " << OIIO::geterror();
      std::vector<float> pixels(in->spec().image_pixels() * in->spec().nchannels);
      EXPECT_TRUE(
          in->read_image(0, 0, 0, in->spec().nchannels, OIIO::TypeDesc::FLOAT, pixels.data()))
          << name << ": " << in->geterror();
      EXPECT_FALSE(in->has_error()) << name << ": " << in->geterror();
    } else {
      EXPECT_TRUE(name == ".quenvale" || name == "quenvale-manifest.json" ||
                  name.rfind(".quenvale-", 0) == 0)
          << name;
    }
  }
}

// 24 frames as 6 tasks, each forced to another instruction-set target: every
// frame has the bytes of one local process's render, and the verification
// job's manifest lists all 24 with the target that made each.
TEST_F(Farm, MixedTargetsGiveTheBytesOfOneProcess) {
  const Args render =
      Args{"render", "--size", "64x48", "--frames", "1-24", "-o", "frames/f.#.png"} + kLook;
  fs::create_directories(dir_ / "frames");
  fs::create_directories(dir_ / "local");
  const auto local_start = Clock::now();
  ASSERT_EQ(
      Quenvale(Args{"render", "--size", "64x48", "--frames", "1-24", "-o", "local/f.#.png", "-q"} +
               kLook)
          .code,
      0);
  const double local_seconds = std::chrono::duration<double>(Clock::now() - local_start).count();

  const auto farm_start = Clock::now();
  const Result submit = Quenvale(Args{"farm", "submit", "--slurm", "--tasks", "6", "--simd-cycle",
                                      "scalar,sse2,avx2,auto,sse4,avx512", "--json"} +
                                 SharedStorage() + Args{"--"} + render);
  ASSERT_EQ(submit.code, 0) << submit.err;
  const Json ids = Json::parse(submit.out);
  WaitForQueue();
  const double farm_seconds = std::chrono::duration<double>(Clock::now() - farm_start).count();
  std::printf(
      "24 frames: one local process %.2f s; submit to verified on the local cluster %.2f s\n",
      local_seconds, farm_seconds);
  RecordProperty("local_seconds", std::to_string(local_seconds));
  RecordProperty("farm_seconds", std::to_string(farm_seconds));

  for (int f = 1; f <= 24; ++f) {
    char name[32];
    std::snprintf(name, sizeof name, "f.%04d.png", f);
    const std::string farm = ReadFile(dir_ / "frames" / name);
    ASSERT_FALSE(farm.empty()) << name;
    EXPECT_EQ(farm, ReadFile(dir_ / "local" / name)) << name;
  }
  const Json manifest = Json::parse(ReadFile(dir_ / "frames" / "quenvale-manifest.json"));
  EXPECT_EQ(manifest.at("complete"), true);
  ASSERT_EQ(manifest.at("frames").size(), 24u);
  std::set<std::string> targets;
  for (const Json& f : manifest.at("frames")) targets.insert(f.at("simd").get<std::string>());
  EXPECT_TRUE(targets.count("scalar") && targets.count("sse2")) << manifest.at("frames").dump();
  const fs::path state = dir_ / "frames" / ".quenvale";
  EXPECT_NE(ReadFile(state / ("verify-" + ids.at("verify_job").get<std::string>() + ".log"))
                .find("verified 24 frames"),
            std::string::npos);
  // Each task reports its chunk: 4 frames rendered, none skipped or failed.
  const auto reports = TaskReports(state);
  ASSERT_EQ(reports.size(), 6u);
  for (const auto& [task, report] : reports) {
    ASSERT_TRUE(report.is_object()) << task;
    EXPECT_EQ(report.at("rendered").size(), 4u) << task;
    EXPECT_EQ(report.at("skipped").size(), 0u) << task;
    EXPECT_EQ(report.at("failed").size(), 0u) << task;
  }
  const Json status =
      Json::parse(Quenvale({"farm", "status", ids.at("job").get<std::string>(), "--json"}).out);
  EXPECT_EQ(status.at("done"), 24);
  EXPECT_EQ(status.at("failed"), 0);

  // A setting changed on resume makes every frame stale: all render again,
  // and match a local render with the new setting.
  const auto before = Times(dir_ / "frames");
  const Result resume =
      Quenvale(Args{"farm", "resume", ids.at("job").get<std::string>(), "--json", "--"} + render +
               Args{"--set", "Seed=7"});
  ASSERT_EQ(resume.code, 0) << resume.err;
  EXPECT_EQ(Json::parse(resume.out).at("chunks").size(), 6u);
  WaitForQueue();
  ASSERT_EQ(Quenvale(Args{"render", "--size", "64x48", "--frames", "1-24", "-o", "local/s.#.png",
                          "-q", "--set", "Seed=7"} +
                     kLook)
                .code,
            0);
  const auto after = Times(dir_ / "frames");
  for (int f = 1; f <= 24; ++f) {
    char name[32], local[32];
    std::snprintf(name, sizeof name, "f.%04d.png", f);
    std::snprintf(local, sizeof local, "s.%04d.png", f);
    EXPECT_NE(before.at(name), after.at(name)) << name << " was not rendered again";
    EXPECT_EQ(ReadFile(dir_ / "frames" / name), ReadFile(dir_ / "local" / local)) << name;
  }
  EXPECT_EQ(Json::parse(ReadFile(dir_ / "frames" / "quenvale-manifest.json")).at("complete"), true);
}

// A task cancelled halfway: its finished frames stay, status counts the rest
// as failed, and resume renders only the missing frames.
TEST_F(Farm, ResumeAfterACancelledTaskRendersOnlyMissingFrames) {
  // The second task's frames are slow enough (the scalar kernel) to be
  // caught halfway; the first task's take a vector target.
  const std::string job = SubmitSlow("1-8", "avx2,scalar");
  ASSERT_FALSE(job.empty());
  const fs::path records = dir_ / "out" / ".quenvale" / "frames";
  // Chunk 2 is frames 5-8: cancel its task once its first frame is recorded.
  const auto until = Clock::now() + std::chrono::seconds(60);
  while (!fs::exists(records / "f.0005.png.json") && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(fs::exists(records / "f.0005.png.json"));
  ASSERT_EQ(Spawn({"scancel", job + "_2"}, dir_).code, 0);
  WaitForQueue();
  ASSERT_FALSE(fs::exists(records / "f.0008.png.json")) << "the task ended before it was cancelled";
  ExpectNoPartialOutputs(dir_ / "out");

  // Status and resume find the job's relative outputs from any folder.
  const fs::path elsewhere = dir_ / "elsewhere";
  fs::create_directories(elsewhere);
  const Json status =
      Json::parse(Spawn({QB_QUENVALE, "farm", "status", job, "--json"}, elsewhere).out);
  const std::size_t done = status.at("done");
  EXPECT_EQ(status.at("failed").get<std::size_t>(), 8 - done);
  EXPECT_EQ(status.at("failed_chunks"), Json::array({2}));
  // The verification job never runs after a failed task, and says nothing.
  EXPECT_FALSE(fs::exists(dir_ / "out" / "quenvale-manifest.json"));

  std::set<std::int64_t> kept;
  for (int f = 5; f <= 8; ++f) {
    char name[32];
    std::snprintf(name, sizeof name, "f.%04d.png.json", f);
    if (fs::exists(records / name)) kept.insert(f);
  }
  const auto before = Times(dir_ / "out");
  const Result resume = Spawn({QB_QUENVALE, "farm", "resume", job, "--json"}, elsewhere);
  ASSERT_EQ(resume.code, 0) << resume.err;
  const Json resumed = Json::parse(resume.out);
  EXPECT_EQ(resumed.at("chunks"), Json::array({2}));
  WaitForQueue();
  // The resumed task skipped the frames that were whole and rendered the rest.
  const Json report =
      TaskReports(dir_ / "out" / ".quenvale").at(resumed.at("job").get<std::string>() + "_2");
  std::set<std::int64_t> skipped, rendered;
  for (const auto& f : report.at("skipped")) skipped.insert(f.get<std::int64_t>());
  for (const auto& f : report.at("rendered")) rendered.insert(f.get<std::int64_t>());
  EXPECT_EQ(skipped, kept);
  EXPECT_EQ(skipped.size() + rendered.size(), 4u);
  const auto after = Times(dir_ / "out");
  for (const auto& [name, time] : before) {
    if (name.rfind("f.", 0) == 0 && name.find(".png") != std::string::npos) {
      const int f = std::stoi(name.substr(2, 4));
      if (f <= 4 || kept.count(f)) {
        EXPECT_EQ(after.at(name), time) << name << " rendered again";
      }
    }
  }
  ExpectNoPartialOutputs(dir_ / "out");
  const Json manifest = Json::parse(ReadFile(dir_ / "out" / "quenvale-manifest.json"));
  EXPECT_EQ(manifest.at("complete"), true);
  EXPECT_EQ(manifest.at("frames").size(), 8u);
}

// The controller stops answering while tasks run (as while it restarts on a
// busy cluster): status and resume say the queue cannot be read and exit 3,
// within squeue's own time-out, calling no running chunk failed and
// submitting nothing; once it answers again, status counts the chunks.
TEST_F(Farm, AStoppedControllerIsNoFailedChunk) {
  const std::string job = SubmitSlow("1-4", "scalar");
  ASSERT_FALSE(job.empty());
  const auto until = Clock::now() + std::chrono::seconds(60);
  for (;;) {
    const Result q = Spawn({"squeue", "--noheader", "--array", "--format=%i|%T"}, dir_);
    if (q.out.find(job + "_1|RUNNING") != std::string::npos &&
        q.out.find(job + "_2|RUNNING") != std::string::npos) {
      break;
    }
    ASSERT_LT(Clock::now(), until) << "the tasks did not start: " << q.out << q.err;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const fs::path record = dir_ / "out" / ".quenvale" / ("farm-" + job + ".json");
  const std::string before = ReadFile(record);

  const pid_t controller = std::stoi(ReadFile(g_cluster / "slurmctld.pid"));
  ASSERT_EQ(::kill(controller, SIGSTOP), 0);
  struct Continue {
    pid_t pid;
    ~Continue() { ::kill(pid, SIGCONT); }
  } resume_controller{controller};
  for (const Args& args : {Args{"farm", "status", job}, Args{"farm", "resume", job}}) {
    SCOPED_TRACE(args[1]);
    const Result r =
        qb::test::Run({.argv = Args{QB_QUENVALE} + args, .cwd = dir_}, std::chrono::seconds(150));
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.code, 3) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    const auto lines = r.ErrLines();
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_NE(lines[0].find("cannot read the queue"), std::string::npos) << lines[0];
    EXPECT_EQ(ReadFile(record), before);
  }
  ::kill(controller, SIGCONT);

  const Json status = Json::parse(Quenvale({"farm", "status", job, "--json"}).out);
  EXPECT_EQ(status.at("failed"), 0) << status.dump();
  ASSERT_EQ(Spawn({"scancel", job}, dir_).code, 0);
  WaitForQueue();
  // Only the job submitted: resume submitted nothing while the queue was unknown.
  EXPECT_EQ(Json::parse(ReadFile(record)).at("submissions").size(), 1u);
}

// A site's sbatch wrapper that drops --parsable answers in words: the job it
// queued is the job submitted, recorded and counted, never left behind as a
// refusal.
TEST_F(Farm, AnSbatchAnsweringInWordsIsUnderstood) {
  const Result which = Spawn({"sh", "-c", "command -v sbatch"}, dir_);
  ASSERT_EQ(which.code, 0);
  const std::string sbatch = which.out.substr(0, which.out.find('\n'));
  fs::create_directories(dir_ / "bin");
  {
    std::ofstream(dir_ / "bin" / "sbatch")
        << "#!/bin/bash\na=()\nfor x in \"$@\"; do [ \"$x\" = --parsable ] || a+=(\"$x\"); done\n"
        << "exec " << sbatch << " \"${a[@]}\"\n";
  }
  fs::permissions(dir_ / "bin" / "sbatch", fs::perms::owner_all);
  fs::create_directories(dir_ / "out");
  const Args render =
      Args{"render", "--size", "16x16", "--frames", "1-4", "-o", "out/f.#.png"} + kLook;
  const Result submit = Quenvale(Args{"farm", "submit", "--slurm", "--tasks", "2", "--json"} +
                                     SharedStorage() + Args{"--"} + render,
                                 {"PATH=" + (dir_ / "bin").string() + ":" + std::getenv("PATH")});
  ASSERT_EQ(submit.code, 0) << submit.err;
  const Json ids = Json::parse(submit.out);
  const std::string job = ids.at("job");
  ASSERT_FALSE(job.empty());
  WaitForQueue();
  const Json status = Json::parse(Quenvale({"farm", "status", job, "--json"}).out);
  EXPECT_EQ(status.at("done"), 4) << status.dump();
  EXPECT_TRUE(fs::exists(dir_ / "out" / "quenvale-manifest.json"));
}

// Options farm does not know reach sbatch as they were typed, among the
// farm's own: a bare flag (-H, held), a short option and its value as two
// words (-t 7), a long one with a value of two words as two words, and one
// with =. Slurm itself shows what it took, for the array and its
// verification alike; resume passes its own the same way.
TEST_F(Farm, SbatchWordsReachSlurmAsTyped) {
  fs::create_directories(dir_ / "out");
  const Args render =
      Args{"render", "--size", "16x16", "--frames", "1-4", "-o", "out/f.#.png"} + kLook;
  const Result submit = Quenvale(Args{"farm", "submit", "-H", "--slurm", "-t", "7", "--tasks", "2",
                                      "--comment", "farm words", "--json", "--nice=5"} +
                                 SharedStorage() + Args{"--"} + render);
  ASSERT_EQ(submit.code, 0) << submit.err;
  const Json ids = Json::parse(submit.out);
  const std::string job = ids.at("job"), verify = ids.at("verify_job");
  const auto shown = [&](const std::string& id) {
    const Result r = Spawn({"scontrol", "--oneliner", "show", "job", id}, dir_);
    EXPECT_EQ(r.code, 0) << r.err;
    return r.out;
  };
  for (const std::string& id : {job, verify}) {
    SCOPED_TRACE(id);
    const std::string s = shown(id);
    EXPECT_NE(s.find("JobState=PENDING Reason=JobHeldUser"), std::string::npos) << s;
    EXPECT_NE(s.find("TimeLimit=00:07:00"), std::string::npos) << s;
    EXPECT_NE(s.find("Comment=farm words"), std::string::npos) << s;
    EXPECT_NE(s.find("Nice=5"), std::string::npos) << s;
  }
  EXPECT_NE(shown(job).find("ArrayTaskId=1-2"), std::string::npos);
  const Json status = Json::parse(Quenvale({"farm", "status", job, "--json"}).out);
  EXPECT_EQ(status.at("left"), 4) << status.dump();
  ASSERT_EQ(Spawn({"scancel", job, verify}, dir_).code, 0);
  WaitForQueue();

  // The chunks left by the cancelled array, resubmitted with other words.
  const Result resume =
      Quenvale({"farm", "resume", "-H", job, "--json", "--comment", "again", "-t", "9"});
  ASSERT_EQ(resume.code, 0) << resume.err;
  const Json again = Json::parse(resume.out);
  EXPECT_EQ(again.at("chunks"), Json::array({1, 2})) << again.dump();
  const std::string s = shown(again.at("job").get<std::string>());
  EXPECT_NE(s.find("Reason=JobHeldUser"), std::string::npos) << s;
  EXPECT_NE(s.find("TimeLimit=00:09:00"), std::string::npos) << s;
  EXPECT_NE(s.find("Comment=again"), std::string::npos) << s;
  ASSERT_EQ(Spawn({"scancel", again.at("job").get<std::string>(),
                   again.at("verify_job").get<std::string>()},
                  dir_)
                .code,
            0);
  WaitForQueue();
}

// Submissions that cannot work: one line, a non-zero exit, nothing in the
// queue and no job script left behind.
TEST_F(Farm, BadSubmissionsSubmitNothing) {
  fs::create_directories(dir_ / "out");
  const Args render =
      Args{"render", "--size", "16x16", "--frames", "1-4", "-o", "out/f.#.png"} + kLook;
  const Args submit = Args{"farm", "submit", "--slurm"} + SharedStorage() + Args{"--"};
  const struct {
    const char* name;
    Args args;
    Args env;
    int code;
    const char* message;
  } cases[] = {
      {"sbatch missing", submit + render, {"PATH=/nonexistent"}, 3, "sbatch is not on PATH"},
      {"sbatch failing",
       Args{"farm", "submit", "--slurm", "--partition=nosuch"} + SharedStorage() + Args{"--"} +
           render,
       {},
       3,
       "sbatch refused"},
      {"node-local output",
       Args{"farm", "submit", "--slurm", "--", "render", "--size", "16x16", "--frames", "1-4", "-o",
            "/tmp/quenvale-farm-refused/f.#.png"},
       {},
       2,
       "node-local"},
      {"chunk in the render", submit + render + Args{"--chunk", "1/2"}, {}, 2, "--chunk"},
      {"no scheduler", Args{"farm", "submit", "--"} + render, {}, 2, "--slurm"},
      {"bad render",
       submit + Args{"render", "-o", "out/f.#.png", "--set", "Sharpness=3"},
       {},
       2,
       "Sharpness"},
  };
  fs::create_directories("/tmp/quenvale-farm-refused");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = Quenvale(c.args, c.env);
    EXPECT_EQ(r.code, c.code) << r.err;
    const auto lines = r.ErrLines();
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
    EXPECT_EQ(r.out, "");
    const Result q = Spawn({"squeue", "--noheader"}, dir_);
    EXPECT_EQ(q.out, "");
    if (fs::exists(dir_ / "out" / ".quenvale")) {
      EXPECT_TRUE(fs::is_empty(dir_ / "out" / ".quenvale"));
    }
  }
  fs::remove_all("/tmp/quenvale-farm-refused");
}

}  // namespace
