#include "farm/farm_slurm.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "farm/farm_errors.h"
#include "farm/job_words.h"
#include "media/library_messages.h"
#include "media/safe_file.h"

extern char** environ;

namespace qb::farm {

namespace {

std::string ReadBack(int fd) {
  std::string text;
  char buf[65536];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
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
    ThrowFailed("sbatch refused the " + what + " (exit " + std::to_string(r.code) + ")" +
                (why.empty() ? "" : ": " + why));
  }
  return id;
}

}  // namespace

Ran RunProgram(const std::vector<std::string>& argv, bool search_path, const std::string& cwd) {
  Ran r;
  if (argv.empty()) return r;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Output goes to anonymous files: no pipe to fill while we wait.
  media::OwnedFd out{::memfd_create("quenvale-out", MFD_CLOEXEC)},
      err{::memfd_create("quenvale-err", MFD_CLOEXEC)};
  if (out.fd < 0 || err.fd < 0) {
    r.err = "cannot make a buffer for the output of " + argv[0];
    return r;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err.fd, 2);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // This process ignores SIGPIPE; the programs it runs expect the default.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t dfl;
  sigemptyset(&dfl);
  sigaddset(&dfl, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &dfl);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int spawned = search_path
                          ? ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ)
                          : ::posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (spawned != 0) {
    r.code = 127;
    r.err = argv[0] + ": cannot run: " + std::string(std::strerror(spawned));
    return r;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = ReadBack(out.fd);
  r.err = ReadBack(err.fd);
  return r;
}

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::istringstream in(path);
  for (std::string dir; std::getline(in, dir, ':');) {
    if (dir.empty()) dir.push_back('.');
    std::string candidate = dir;
    candidate += '/';
    candidate += program;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return true;
    }
  }
  return false;
}

std::optional<std::map<std::string, std::string>> QueueStates(const std::string& user,
                                                              std::string& why) {
  std::map<std::string, std::string> states;
  if (!OnPath("squeue")) {
    why = "squeue is not on PATH";
    return std::nullopt;
  }
  const Ran r = RunProgram(SqueueStates(user), true);
  if (r.code != 0) {
    // squeue's own reason ("slurm_load_jobs error: Unable to contact slurm
    // controller (connect failure)").
    const std::string said = media::OneLine(r.err.empty() ? r.out : r.err);
    why = "squeue failed (exit " + std::to_string(r.code) + ")" + (said.empty() ? "" : ": " + said);
    return std::nullopt;
  }
  for (const std::string& line : Lines(r.out)) {
    const std::size_t bar = line.find('|');
    if (bar == std::string::npos) continue;
    states[line.substr(0, bar)] = line.substr(bar + 1);
  }
  return states;
}

std::map<std::string, std::string> AccountedStates(const std::set<std::string>& jobs) {
  std::map<std::string, std::string> states;
  if (jobs.empty()) return states;
  std::string list;
  for (const auto& j : jobs) list += (list.empty() ? "" : ",") + j;
  const Ran r = RunProgram(SacctStates(list), true);
  if (r.code != 0) return states;
  for (const std::string& line : Lines(r.out)) {
    const std::size_t bar = line.find('|');
    if (bar == std::string::npos) continue;
    // "CANCELLED by 0" -> "CANCELLED".
    std::string state = line.substr(bar + 1);
    state = state.substr(0, state.find(' '));
    states[line.substr(0, bar)] = state;
  }
  return states;
}

std::pair<std::string, std::string> SubmitArray(const std::filesystem::path& state,
                                                const std::filesystem::path& script,
                                                const std::string& array,
                                                const std::vector<std::string>& sbatch) {
  const std::string id =
      JobIdOf(RunProgram(SbatchArray(state, script, array, sbatch), true), "job array");
  try {
    return {id,
            JobIdOf(RunProgram(SbatchVerify(state, script, id, sbatch), true), "verification job")};
  } catch (const media::InputOutputError&) {
    RunProgram({"scancel", id}, true);
    throw;
  }
}

void RequireSlurm() {
  for (const char* tool : {"sbatch", "squeue", "scancel"}) {
    if (!OnPath(tool)) {
      ThrowFailed(std::string(tool) +
                  " is not on PATH: run farm commands on a Slurm submit host (Slurm's client "
                  "commands installed and configured)");
    }
  }
}

}  // namespace qb::farm
