// Runs a program the way the end-to-end tests run the built ones and the
// tools they check against: stdin empty; stdout and stderr each captured
// whole, discarded or handed to a descriptor of the test's; in a folder of the
// test's, with the test's environment and a few variables changed.
//
// Captures go to anonymous memory files and are read once the program has
// ended: nothing appears in the folder it runs in, and a daemon it leaves
// behind holding its streams cannot stall the test. Linux only.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace qb::test {

// Where stdout or stderr goes, when not to a descriptor of the test's (>= 0).
inline constexpr int kCapture = -1;  // into Result::out or Result::err
inline constexpr int kDiscard = -2;  // to /dev/null

// Resource limits of a run: a file size limit makes every write past it fail
// as on a full disk (EFBIG, with SIGXFSZ ignored); an address-space limit
// makes large allocations fail.
struct Limits {
  rlim_t file_size = RLIM_INFINITY;
  rlim_t address_space = RLIM_INFINITY;
};

// What to run and how. Every member has a default, so that a designated
// initializer names only what it changes.
struct Command {
  std::vector<std::string> argv = {};  // argv[0]: a path, or a name found on the test's PATH
  std::filesystem::path cwd = {};      // where it runs; empty: where the test runs
  std::vector<std::string> env = {};   // "NAME=value": replaces NAME in the test's environment
  int out = kCapture;
  int err = kCapture;
  Limits limits = {};
};

struct Result {
  int code = -1;           // the exit status, or 128 + the signal that ended it; -1: never ran
  int signal = 0;          // the signal that ended it; 0 when it exited
  bool timed_out = false;  // still running at the wait's limit, and killed
  std::string out, err;    // the captured streams
  long max_rss_kb = 0;     // the run's peak resident memory

  // The non-empty lines of stderr.
  std::vector<std::string> ErrLines() const {
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) lines.push_back(line);
    }
    return lines;
  }
};

// A program started and not yet waited for; ending the object kills and
// reaps a program still running.
class Child {
 public:
  Child() = default;
  Child(Child&& other) noexcept
      : pid_(std::exchange(other.pid_, 0)),
        ended_(other.ended_),
        status_(other.status_),
        usage_(other.usage_),
        out_(std::exchange(other.out_, -1)),
        err_(std::exchange(other.err_, -1)) {}
  Child& operator=(Child&&) = delete;
  ~Child() {
    if (Started() && !ended_) {
      ::kill(pid_, SIGKILL);
      Reap(0);
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
  }

  bool Started() const { return pid_ > 0; }

  void Signal(int sig) const {
    if (Started() && !ended_) ::kill(pid_, sig);
  }

  // True once it has ended; never blocks.
  bool Ended() { return !Started() || ended_ || Reap(WNOHANG); }

  // Its result once it has ended. With a limit, a program still running
  // after it is killed (SIGKILL) and the result is marked timed out.
  Result Wait(std::chrono::milliseconds limit = std::chrono::milliseconds::zero()) {
    Result r;
    if (!Started()) return r;
    if (limit > limit.zero()) {
      const auto deadline = std::chrono::steady_clock::now() + limit;
      while (!Ended() && !r.timed_out) {
        if (std::chrono::steady_clock::now() >= deadline) {
          ::kill(pid_, SIGKILL);
          r.timed_out = true;
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      }
    }
    if (!ended_) Reap(0);
    r.max_rss_kb = usage_.ru_maxrss;
    r.signal = WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
    r.code = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + r.signal;
    r.out = Captured(out_);
    r.err = Captured(err_);
    return r;
  }

 private:
  friend Child Start(const Command& command);

  bool Reap(int options) {
    pid_t got = 0;
    do {
      got = ::wait4(pid_, &status_, options, &usage_);
    } while (got < 0 && errno == EINTR);
    ended_ = got == pid_;
    return ended_;
  }

  static std::string Captured(int fd) {
    std::string text;
    if (fd < 0) return text;
    char buf[65536];
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(fd, buf, sizeof buf, at);
      if (n <= 0) break;
      text.append(buf, static_cast<std::size_t>(n));
      at += n;
    }
    return text;
  }

  pid_t pid_ = 0;
  bool ended_ = false;
  int status_ = 0;
  rusage usage_{};
  int out_ = -1, err_ = -1;  // the captures, or -1
};

// Starts `command`; a program that cannot start is a test failure, and the
// child is then not Started().
inline Child Start(const Command& command) {
  Child child;
  std::vector<std::string> env;
  const auto name = [](const std::string& entry) { return entry.substr(0, entry.find('=') + 1); };
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (std::none_of(command.env.begin(), command.env.end(),
                     [&](const std::string& over) { return name(over) == name(entry); })) {
      env.push_back(entry);
    }
  }
  env.insert(env.end(), command.env.begin(), command.env.end());
  std::vector<char*> argv, envp;
  for (const auto& a : command.argv) argv.push_back(const_cast<char*>(a.c_str()));
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  argv.push_back(nullptr);
  envp.push_back(nullptr);

  // What fds 1 and 2 become: a capture, a descriptor of the test's, or
  // (kDiscard) /dev/null.
  const auto target = [](int to, int& capture, const char* what) {
    if (to != kCapture) return to;
    capture = ::memfd_create(what, MFD_CLOEXEC);
    return capture;
  };
  const int to[2] = {target(command.out, child.out_, "stdout"),
                     target(command.err, child.err_, "stderr")};
  if (command.out == kCapture && child.out_ < 0) {
    ADD_FAILURE() << "cannot capture stdout: " << std::strerror(errno);
    return child;
  }
  if (command.err == kCapture && child.err_ < 0) {
    ADD_FAILURE() << "cannot capture stderr: " << std::strerror(errno);
    return child;
  }

  const Limits& limits = command.limits;
  if (limits.file_size == RLIM_INFINITY && limits.address_space == RLIM_INFINITY) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    for (int fd = 1; fd <= 2; ++fd) {
      if (to[fd - 1] == kDiscard) {
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0);
      } else {
        posix_spawn_file_actions_adddup2(&actions, to[fd - 1], fd);
      }
    }
    if (!command.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, command.cwd.c_str());
    const int spawned =
        posix_spawnp(&child.pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      child.pid_ = 0;
      ADD_FAILURE() << "cannot run " << command.argv[0] << ": " << std::strerror(spawned);
    }
    return child;
  }

  // Limits need a fork of their own: only async-signal-safe calls between
  // fork and exec.
  const pid_t pid = ::fork();
  if (pid == 0) {
    const rlimit fsize{limits.file_size, limits.file_size};
    const rlimit as{limits.address_space, limits.address_space};
    bool ready = ::dup2(::open("/dev/null", O_RDONLY), 0) == 0;
    for (int fd = 1; fd <= 2 && ready; ++fd) {
      const int from = to[fd - 1] == kDiscard ? ::open("/dev/null", O_WRONLY) : to[fd - 1];
      ready = ::dup2(from, fd) == fd;
    }
    ready = ready && (command.cwd.empty() || ::chdir(command.cwd.c_str()) == 0) &&
            (limits.file_size == RLIM_INFINITY || ::setrlimit(RLIMIT_FSIZE, &fsize) == 0) &&
            (limits.address_space == RLIM_INFINITY || ::setrlimit(RLIMIT_AS, &as) == 0);
    if (!ready) ::_exit(126);
    ::signal(SIGXFSZ, SIG_IGN);
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  if (pid < 0) {
    ADD_FAILURE() << "cannot fork: " << std::strerror(errno);
  } else {
    child.pid_ = pid;
  }
  return child;
}

// Runs `command` to its end; with a limit, see Child::Wait.
inline Result Run(const Command& command,
                  std::chrono::milliseconds limit = std::chrono::milliseconds::zero()) {
  return Start(command).Wait(limit);
}

}  // namespace qb::test
