// quenvale farm status and resume on job records and queue answers that a
// cluster or a user can leave: a queue that cannot be read, records cut or
// edited by hand. Slurm's commands are small scripts on PATH here, standing
// in for a cluster in the states a live one reaches only by chance; the
// real cluster's stopped controller is in farm_test.cpp.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/read_file.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using Json = nlohmann::json;
using qb::test::ReadFile;
using qb::test::Result;

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class FarmRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(QB_FARM_WORK) / "records" / info->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "out" / ".quenvale");
    fs::create_directories(dir_ / "bin");
    record_ = dir_ / "out" / ".quenvale" / "farm-100.json";
    // sbatch and scancel note each call; neither may run while the queue is unknown.
    Tool("sbatch", "echo sbatch \"$@\" >> " + (dir_ / "calls").string() + "\necho 200");
    Tool("scancel", "echo scancel \"$@\" >> " + (dir_ / "calls").string());
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }

  // A program on the test's PATH running `body` under /bin/sh.
  void Tool(const std::string& name, const std::string& body) const {
    const fs::path p = dir_ / "bin" / name;
    WriteFile(p, "#!/bin/sh\n" + body + "\n");
    fs::permissions(p, fs::perms::owner_all);
  }

  // Four frames in two chunks, submitted as job 100 with verification 101.
  Json Record() const {
    return {{"scheduler", "slurm"},
            {"script", (dir_ / "out" / ".quenvale" / "job.sh").string()},
            {"cwd", dir_.string()},
            {"quenvale", QB_QUENVALE},
            {"render", {"render", "--size", "16x16", "--frames", "1-4", "-o", "out/f.#.png"}},
            {"frames", 4},
            {"tasks", 2},
            {"sbatch", Json::array()},
            {"simd_cycle", Json::array()},
            {"submissions", {{{"job", "100"}, {"verify", "101"}, {"chunks", {1, 2}}}}}};
  }

  Result Farm(const Args& args) const {
    Args argv{QB_QUENVALE, "farm"};
    argv.insert(argv.end(), args.begin(), args.end());
    return qb::test::Run(
        {.argv = argv,
         .cwd = dir_,
         .env = {"PATH=" + (dir_ / "bin").string(), "XDG_STATE_HOME=" + (dir_ / "index").string()}},
        std::chrono::seconds(60));
  }

  fs::path dir_, record_;
};

// While squeue cannot answer (the controller restarting, squeue missing),
// the chunks' states are unknown: status and resume say so and exit 3; no
// chunk is called failed, nothing is submitted or cancelled, and the record
// stays as it was. A queue that answers is counted as before.
TEST_F(FarmRecord, AnUnreadableQueueIsNeitherFailedNorResubmitted) {
  const struct {
    const char* name;
    const char* squeue;  // nullptr: not on PATH
    const char* message;
  } cases[] = {
      {"controller unreachable",
       "echo 'slurm_load_jobs error: Unable to contact slurm controller (connect failure)' >&2\n"
       "exit 1",
       "Unable to contact slurm controller"},
      {"timed out",
       "echo 'slurm_load_jobs error: Socket timed out on send/recv operation' >&2\nexit 1",
       "Socket timed out"},
      {"killed", "kill -9 $$", "squeue failed"},
      {"absent", nullptr, "squeue is not on PATH"},
  };
  const std::string record = Record().dump(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir_ / "bin" / "squeue");
    if (c.squeue != nullptr) Tool("squeue", c.squeue);
    WriteFile(record_, record);
    for (const Args& args :
         {Args{"status", record_.string()}, Args{"status", record_.string(), "--json"},
          Args{"resume", record_.string()}}) {
      SCOPED_TRACE(args[0]);
      const Result r = Farm(args);
      EXPECT_EQ(r.code, 3) << r.err;
      EXPECT_EQ(r.out, "");
      const auto lines = r.ErrLines();
      ASSERT_EQ(lines.size(), 1u) << r.err;
      // (resume asks for all of Slurm's commands first)
      if (c.squeue != nullptr || args[0] == "status") {
        EXPECT_NE(lines[0].find("cannot read the queue"), std::string::npos) << lines[0];
      }
      EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
      EXPECT_EQ(lines[0].find("failed,"), std::string::npos) << lines[0];
      EXPECT_FALSE(fs::exists(dir_ / "calls")) << ReadFile(dir_ / "calls");
      EXPECT_EQ(ReadFile(record_), record);
    }
  }

  // The same record with a queue that answers: one task running, one pending.
  Tool("squeue", "printf '100_1|RUNNING\\n100_2|PENDING\\n101|PENDING\\n'");
  const Result status = Farm({"status", record_.string(), "--json"});
  ASSERT_EQ(status.code, 0) << status.err;
  const Json j = Json::parse(status.out);
  EXPECT_EQ(j.at("running"), 2);
  EXPECT_EQ(j.at("left"), 2);
  EXPECT_EQ(j.at("failed"), 0);
  EXPECT_EQ(j.at("verify_state"), "PENDING");
  const Result resume = Farm({"resume", record_.string()});
  EXPECT_EQ(resume.code, 0) << resume.err;
  EXPECT_NE(resume.out.find("nothing to resume"), std::string::npos) << resume.out;
  EXPECT_FALSE(fs::exists(dir_ / "calls"));
}

// Records cut short or edited by hand: one line naming what is wrong, exit
// 3, in bounded time and memory, before any chunk is counted.
TEST_F(FarmRecord, MalformedRecordsAreRefusedInOneLine) {
  Tool("squeue", "exit 0");
  const struct {
    const char* name;  // the fault the row catches
    std::function<void(Json&)> edit;
    const char* message;
  } cases[] = {
      {"no submissions: the last one read past the end",
       [](Json& j) { j["submissions"] = Json::array(); }, "no submissions"},
      {"huge tasks: a loop over every chunk", [](Json& j) { j["tasks"] = 1'000'000'000'000; },
       "\"tasks\""},
      {"tasks 0", [](Json& j) { j["tasks"] = 0; }, "\"tasks\""},
      {"tasks -5: \"in -5 chunks\"", [](Json& j) { j["tasks"] = -5; }, "\"tasks\""},
      {"more tasks than frames", [](Json& j) { j["tasks"] = 5; }, "\"tasks\""},
      {"tasks as text: a raw JSON type error", [](Json& j) { j["tasks"] = "2"; }, "\"tasks\""},
      {"render as text", [](Json& j) { j["render"] = "render -o x.png"; }, "\"render\""},
      {"a job id as a number", [](Json& j) { j["submissions"][0]["job"] = 100; }, "submission"},
      {"a chunk outside the tasks",
       [](Json& j) {
         j["submissions"][0]["chunks"] = {1, 3};
       },
       "submission"},
      {"a list, not an object",
       [](Json& j) {
         j = Json::array({1, 2});
       },
       "not a job record"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json j = Record();
    c.edit(j);
    WriteFile(record_, j.dump());
    for (const char* what : {"status", "resume"}) {
      SCOPED_TRACE(what);
      const Result r = Farm({what, record_.string()});
      EXPECT_FALSE(r.timed_out);
      EXPECT_EQ(r.code, 3) << r.err;
      EXPECT_LT(r.max_rss_kb, 400 * 1024);
      const auto lines = r.ErrLines();
      ASSERT_EQ(lines.size(), 1u) << r.err;
      EXPECT_NE(lines[0].find("cannot read the job record"), std::string::npos) << lines[0];
      EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
      EXPECT_FALSE(fs::exists(dir_ / "calls"));
    }
  }
}

// The farm command's own words: its help, and words it cannot take, each
// answered before anything is read or submitted (no sbatch or scancel call).
TEST_F(FarmRecord, HelpAndUsageErrorsSubmitNothing) {
  WriteFile(record_, Record().dump());
  const struct {
    const char* name;  // the fault the row catches
    Args args;
    int code;
    const char* out;  // in stdout (help), or "" for none
    const char* err;  // in the one line on stderr, or "" for none
  } cases[] = {
      {"the farm's help lost to the parser's own",
       {"--help"},
       0,
       "quenvale farm submit --slurm",
       ""},
      {"help as a word", {"help"}, 0, "quenvale farm status JOB", ""},
      {"a command's help passed to sbatch",
       {"submit", "--slurm", "--help"},
       0,
       "--frames-per-task",
       ""},
      {"no command", {}, 2, "", "submit, status, resume or verify"},
      {"a misspelt command", {"statsu", "100"}, 2, "", "status"},
      {"an option missing its value", {"submit", "--slurm", "--tasks"}, 2, "", "--tasks"},
      {"a count that is none",
       {"submit", "--slurm", "--tasks=0", "--", "render"},
       2,
       "",
       "--tasks takes a whole number from 1"},
      {"a second job taken for the first", {"status", record_.string(), "101"}, 2, "", "101"},
      {"verify's unknown option passed on", {"verify", "--nope", "--", "render"}, 2, "", "--nope"},
      {"a farm's own sbatch option", {"resume", record_.string(), "--array=1"}, 2, "", "--array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = Farm(c.args);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    if (c.code == 0) {
      EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.out, "");
      const auto lines = r.ErrLines();
      ASSERT_EQ(lines.size(), 1u) << r.err;
      EXPECT_EQ(lines[0].rfind("quenvale: farm: ", 0), 0u) << lines[0];
      EXPECT_NE(lines[0].find(c.err), std::string::npos) << lines[0];
    }
    EXPECT_FALSE(fs::exists(dir_ / "calls")) << ReadFile(dir_ / "calls");
  }
}

}  // namespace
