// quenvale under a per-user process limit (ulimit -u, as on shared login
// nodes), where a thread may fail to start at any point: each run ends in
// bounded time with the frame of an unlimited run, byte for byte, or with one
// line and exit 5; and no --threads makes more threads than a frame uses. Root ignores the limit,
// so the run drops to a user id of its own (no other process counts against it).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/read_file.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;
using qb::test::ReadFile;
using qb::test::Result;

TEST(ThreadLimit, RendersOnTheThreadsThatStartOrSaysSo) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as a user of no other processes";
  const fs::path dir = fs::temp_directory_path() / ("qb-nproc-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::all);
  const std::vector<std::string> render = {QB_QUENVALE,    "render", "-q",        "--size",
                                           "96x64",        "--set",  "Detail=16", "--set",
                                           "Complexity=1", "-o"};
  std::vector<std::string> ref = render;
  ref.insert(ref.end(), {"ref.png", "--threads", "4"});
  ASSERT_EQ(qb::test::Run({.argv = ref, .cwd = dir}).code, 0);
  const std::string reference = ReadFile(dir / "ref.png");
  // A user id per test process, so that runs beside this one count apart.
  const std::string uid = std::to_string(47000 + ::getpid() % 1000);
  int rendered = 0;
  for (const int limit : {5, 6, 8, 12, 16, 24}) {
    for (const char* threads : {"", "4", "64"}) {
      SCOPED_TRACE("ulimit -u " + std::to_string(limit) + " --threads " + threads);
      fs::remove(dir / "out.png");
      std::vector<std::string> argv = {"setpriv",        "--reuid=" + uid,
                                       "--regid=" + uid, "--clear-groups",
                                       "prlimit",        "--nproc=" + std::to_string(limit)};
      argv.insert(argv.end(), render.begin(), render.end());
      argv.push_back("out.png");
      if (*threads != 0) argv.insert(argv.end(), {"--threads", threads});
      const Result r = qb::test::Run({.argv = argv, .cwd = dir}, std::chrono::seconds(60));
      ASSERT_FALSE(r.timed_out) << "hung";
      ASSERT_TRUE(r.code == 0 || r.code == 5) << r.code << ": " << r.err;
      if (r.code == 5) {
        EXPECT_EQ(r.ErrLines().size(), 1u) << r.err;
        EXPECT_NE(r.err.find("ulimit -u"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "out.png"));
      } else {
        ++rendered;
        EXPECT_EQ(ReadFile(dir / "out.png"), reference);
      }
    }
  }
  // The larger limits leave threads enough for a render.
  EXPECT_GE(rendered, 9);

  // --threads asks for at most the 64 a frame uses, for the image library
  // too: under a limit of 200, 1024 renders without a note.
  std::vector<std::string> argv = {"setpriv",        "--reuid=" + uid, "--regid=" + uid,
                                   "--clear-groups", "prlimit",        "--nproc=200"};
  argv.insert(argv.end(), render.begin(), render.end());
  argv.insert(argv.end(), {"out.png", "--threads", "1024"});
  const Result many = qb::test::Run({.argv = argv, .cwd = dir}, std::chrono::seconds(60));
  EXPECT_EQ(many.code, 0) << many.err;
  EXPECT_EQ(many.err, "");
  fs::remove_all(dir);
}

}  // namespace
