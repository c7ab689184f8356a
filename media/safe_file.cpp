#include "media/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

namespace qb::media {

OwnedFd::~OwnedFd() {
  if (fd >= 0) ::close(fd);
}

namespace fs = std::filesystem;

namespace {

// The temporary files being written, for the signal handler: fixed buffers,
// so the handler touches nothing that may be half-updated. A slot is armed
// only once its path is whole. Files may overlap (a preset written while a
// movie is), hence several slots.
struct PendingSlot {
  char path[4096];
  std::atomic<int> state{0};  // 0 free, 1 being filled, 2 armed
};
constexpr int kPendingSlots = 16;
PendingSlot g_pending[kPendingSlots];
static_assert(std::atomic<int>::is_always_lock_free);

// A slot for `path`, or -1 when none is free or the name does not fit (a name
// that long cannot be opened).
int Arm(const fs::path& path) {
  const std::string& s = path.native();
  if (s.size() >= sizeof g_pending[0].path) return -1;
  for (int i = 0; i < kPendingSlots; ++i) {
    int expected = 0;
    if (g_pending[i].state.compare_exchange_strong(expected, 1)) {
      std::memcpy(g_pending[i].path, s.c_str(), s.size() + 1);
      g_pending[i].state.store(2);
      return i;
    }
  }
  return -1;
}

void Disarm(int& slot) {
  if (slot >= 0) g_pending[slot].state.store(0);
  slot = -1;
}

// Signals that end the process by default and that it can catch.
std::vector<int> FatalSignals() {
  std::vector<int> s{SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2,
                     SIGPROF, SIGPOLL, SIGVTALRM, SIGXCPU, SIGXFSZ, SIGPWR,  SIGSTKFLT,
                     SIGSEGV, SIGBUS,  SIGFPE,    SIGILL,  SIGABRT, SIGSYS,  SIGTRAP};
  for (int rt = SIGRTMIN; rt <= SIGRTMAX; ++rt) s.push_back(rt);
  return s;
}

void OnFatalSignal(int sig, siginfo_t* info, void*) {
  const int saved = errno;
  for (PendingSlot& p : g_pending) {
    if (p.state.load() == 2) ::unlink(p.path);
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  errno = saved;
  // A fault the processor raised repeats when the handler returns, now to
  // the default action; a sent signal is sent again, delivered on return.
  const bool fault = sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL;
  if (!(fault && info != nullptr && info->si_code > 0)) ::raise(sig);
}

fs::path TemporaryBeside(const fs::path& target) {
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  return FolderOf(target) /
         (".quenvale-" + std::to_string(::getpid()) + "-" + std::to_string(stamp) + "-" +
          std::to_string(counter++) + target.extension().string());
}

}  // namespace

void FailWrite(const std::string& shown, const std::string& why) {
  throw InputOutputError("cannot write \"" + shown + "\": " + why);
}

std::string ErrnoText(int err) {
  return std::generic_category().message(err);
}

fs::path FolderOf(const fs::path& target) {
  return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

fs::path Resolve(const std::string& path) {
  fs::path p(path);
  std::error_code ec;
  for (int hops = 0; hops < 40 && fs::is_symlink(p, ec); ++hops) {
    const fs::path link = fs::read_symlink(p, ec);
    if (ec) break;
    p = link.is_absolute() ? link : FolderOf(p) / link;
  }
  return p;
}

std::string KindOfMode(unsigned mode) {
  if (S_ISDIR(mode)) return "it is a folder";
  if (S_ISFIFO(mode)) return "it is a FIFO, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a regular file";
  if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
  return "not a regular file";
}

void CheckReplaceable(const std::string& shown, const fs::path& target) {
  std::error_code ec;
  if (!fs::is_directory(FolderOf(target), ec)) {
    FailWrite(shown, "folder \"" + FolderOf(target).string() + "\" does not exist");
  }
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) FailWrite(shown, KindOfMode(st.st_mode));
    // Like cp: a file without write permission is not replaced, even by root.
    if ((st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0) {
      FailWrite(shown, "the file is read-only");
    }
  }
}

void CheckFolderTakesFiles(const std::string& shown, const fs::path& folder) {
  static std::mutex mutex;
  static std::set<std::string> checked;
  const std::lock_guard lock(mutex);
  if (checked.count(folder.string()) != 0) return;
  const fs::path probe = TemporaryBeside(folder / "probe");
  int slot = Arm(probe);
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int err = errno;
    Disarm(slot);
    FailWrite(shown, "folder \"" + folder.string() + "\" is not writable (" + ErrnoText(err) + ")");
  }
  ::close(fd);
  ::unlink(probe.c_str());
  Disarm(slot);
  checked.insert(folder.string());
}

bool WriteAllAt(int fd, const void* data, std::size_t size, std::int64_t offset) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    p += n;
    offset += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

SafeFile::SafeFile(const std::string& shown, const fs::path& target)
    : shown_(shown), target_(target), temp_(TemporaryBeside(target)) {
  struct stat st {};
  const bool existed = ::stat(target.c_str(), &st) == 0;
  slot_ = Arm(temp_);
  fd_ = ::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    const int err = errno;
    Disarm(slot_);
    FailWrite(shown, "cannot create a file in folder \"" + FolderOf(target).string() +
                         "\": " + ErrnoText(err));
  }
  if (existed && ::fchmod(fd_, st.st_mode & 07777) != 0) {
    const int err = errno;
    ::close(fd_);
    ::unlink(temp_.c_str());
    Disarm(slot_);
    FailWrite(shown, ErrnoText(err));
  }
}

SafeFile::~SafeFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(temp_.c_str());
  Disarm(slot_);
}

void SafeFile::Commit() {
  if (::fsync(fd_) != 0) FailWrite(shown_, ErrnoText(errno));
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) FailWrite(shown_, ErrnoText(errno));
  if (::rename(temp_.c_str(), target_.c_str()) != 0) FailWrite(shown_, ErrnoText(errno));
  Disarm(slot_);
  committed_ = true;
  // The rename is durable only once the folder is.
  const int dir = ::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    const int synced = ::fsync(dir);
    const int err = errno;
    ::close(dir);
    if (synced != 0 && err != EINVAL) FailWrite(shown_, "folder not flushed: " + ErrnoText(err));
  }
}

void WriteTextFile(const std::string& path, const std::string& text) {
  const fs::path target = Resolve(path);
  CheckReplaceable(path, target);
  CommitFile(path, target, [&](int fd) {
    if (!WriteAllAt(fd, text.data(), text.size(), 0)) FailWrite(path, ErrnoText(errno));
  });
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
  return fs::weakly_canonical(Resolve(a), ec) == fs::weakly_canonical(Resolve(b), ec);
}

void InstallInterruptCleanup() {
  struct sigaction act {};
  act.sa_sigaction = OnFatalSignal;
  act.sa_flags = SA_SIGINFO | SA_RESTART;
  ::sigfillset(&act.sa_mask);
  for (int sig : FatalSignals()) {
    // A signal ignored on entry (nohup, background jobs) stays ignored, and
    // one another layer handles (a sanitizer's fault report) stays theirs.
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 ||
        old.sa_handler != SIG_DFL) {
      continue;
    }
    ::sigaction(sig, &act, nullptr);
  }
  // A closed pipe on stderr (a log cut short by head) must not end a
  // render: the failed write is dropped instead.
  ::signal(SIGPIPE, SIG_IGN);
}

bool ReadSmallFile(const std::string& path, std::size_t limit, bool follow, std::string& text,
                   std::string& why) {
  text.clear();
  why.clear();
  // Without blocking, so that a FIFO cannot hold the caller; the type is
  // checked before a byte is read.
  OwnedFd f{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW))};
  if (f.fd < 0) {
    const int err = errno;
    if (err == ENOENT) return false;
    why = err == ELOOP && !follow ? "it is a symbolic link" : ErrnoText(err);
    return false;
  }
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) {
    why = ErrnoText(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    why = KindOfMode(st.st_mode);
    return false;
  }
  const std::string too_large = "it is larger than " + std::to_string(limit) + " bytes";
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > limit) {
    why = too_large;
    return false;
  }
  if (const int fl = ::fcntl(f.fd, F_GETFL); fl >= 0) ::fcntl(f.fd, F_SETFL, fl & ~O_NONBLOCK);
  // At most one byte past the limit, whatever the size said: a file may grow.
  text.resize(std::min(static_cast<std::size_t>(st.st_size) + 1, limit + 1));
  std::size_t got = 0;
  for (;;) {
    if (got == text.size()) {
      if (text.size() > limit) break;
      text.resize(std::min(text.size() * 2, limit + 1));
    }
    const ssize_t n = ::read(f.fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = ErrnoText(errno);
      text.clear();
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > limit) {
    why = too_large;
    text.clear();
    return false;
  }
  text.resize(got);
  return true;
}

}  // namespace qb::media
