#include "cli/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>

namespace qb::cli {

OwnedFd::~OwnedFd() {
  if (fd >= 0) ::close(fd);
}

namespace fs = std::filesystem;

namespace {

// The temporary file being written, for the interrupt handler: a fixed
// buffer, so the handler touches nothing that may be half-updated. Only one
// file is under construction at a time. A folder's probe file has its own.
char g_pending_path[4096];
volatile std::sig_atomic_t g_pending = 0;
char g_probe_path[4096];
volatile std::sig_atomic_t g_probe = 0;

void OnInterrupt(int sig) {
  if (g_pending != 0) ::unlink(g_pending_path);
  if (g_probe != 0) ::unlink(g_probe_path);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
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
  const std::string p = probe.string();
  // A name too long for the buffer is too long to open.
  if (p.size() < sizeof g_probe_path) {
    std::memcpy(g_probe_path, p.c_str(), p.size() + 1);
    g_probe = 1;
  }
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int err = errno;
    g_probe = 0;
    FailWrite(shown, "folder \"" + folder.string() + "\" is not writable (" + ErrnoText(err) + ")");
  }
  ::close(fd);
  ::unlink(probe.c_str());
  g_probe = 0;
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
  const std::string s = temp_.string();
  if (s.size() < sizeof g_pending_path) {
    g_pending = 0;
    std::memcpy(g_pending_path, s.c_str(), s.size() + 1);
    g_pending = 1;
  }
  fd_ = ::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    const int err = errno;
    g_pending = 0;
    FailWrite(shown, "cannot create a file in folder \"" + FolderOf(target).string() +
                         "\": " + ErrnoText(err));
  }
  if (existed && ::fchmod(fd_, st.st_mode & 07777) != 0) {
    const int err = errno;
    ::close(fd_);
    ::unlink(temp_.c_str());
    g_pending = 0;
    FailWrite(shown, ErrnoText(err));
  }
}

SafeFile::~SafeFile() {
  if (fd_ >= 0) ::close(fd_);
  g_pending = 0;
  if (!committed_) ::unlink(temp_.c_str());
}

void SafeFile::Commit() {
  if (::fsync(fd_) != 0) FailWrite(shown_, ErrnoText(errno));
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) FailWrite(shown_, ErrnoText(errno));
  if (::rename(temp_.c_str(), target_.c_str()) != 0) FailWrite(shown_, ErrnoText(errno));
  g_pending = 0;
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
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal ignored on entry (nohup, background jobs) stays ignored.
    if (std::signal(sig, OnInterrupt) == SIG_IGN) std::signal(sig, SIG_IGN);
  }
}

}  // namespace qb::cli
