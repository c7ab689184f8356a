// The safe-file layer under every output: a file is made as a temporary file
// in its target's folder through checked writes, flushed to disk and renamed
// over the target only when whole, so a full disk or an interrupt leaves the
// previous file and no partial one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "media/errors.h"

namespace qb::media {

// A file descriptor closed when it goes out of scope (-1: none).
struct OwnedFd {
  int fd = -1;
  ~OwnedFd();
};

// "cannot write "<shown>": <why>" as an InputOutputError.
[[noreturn]] void FailWrite(const std::string& shown, const std::string& why);
// The system's message for an errno value.
std::string ErrnoText(int err);

std::filesystem::path FolderOf(const std::filesystem::path& target);

// The file a path writes to: symbolic links followed to their end, even when
// it does not exist yet (as a shell's redirection does).
std::filesystem::path Resolve(const std::string& path);

// What kind of non-regular file `mode` describes, for refusals.
std::string KindOfMode(unsigned mode);

// A file may be written at `target` (shown as `shown`): its folder exists,
// and whatever is there now is a regular file we may replace.
void CheckReplaceable(const std::string& shown, const std::filesystem::path& target);

// A file created and removed again shows the folder takes new files; checked
// once a folder.
void CheckFolderTakesFiles(const std::string& shown, const std::filesystem::path& folder);

// Every byte of `size` written at `offset`, retrying short writes; false with
// errno set when the system refuses (a full disk, a quota, an I/O error).
bool WriteAllAt(int fd, const void* data, std::size_t size, std::int64_t offset);

// A new file under construction. The temporary file (same folder, so the
// rename is atomic; same extension, which may pick a format) is removed
// unless Commit() succeeds, also when the process is interrupted
// (InstallInterruptCleanup). An existing target's permission bits are kept.
class SafeFile {
 public:
  SafeFile(const std::string& shown, const std::filesystem::path& target);
  ~SafeFile();
  SafeFile(const SafeFile&) = delete;
  SafeFile& operator=(const SafeFile&) = delete;

  int fd() const { return fd_; }
  const std::filesystem::path& temporary() const { return temp_; }
  // Flushes, closes, renames over the target and flushes the folder.
  void Commit();

 private:
  std::string shown_;
  std::filesystem::path target_;
  std::filesystem::path temp_;
  int fd_ = -1;
  int slot_ = -1;  // its place among the files a signal removes
  bool committed_ = false;
};

// Writes a new file's body through `body(fd)` and commits it; when `body`
// throws, the temporary file is removed and the previous target stays.
template <typename Body>
void CommitFile(const std::string& shown, const std::filesystem::path& target, Body&& body) {
  SafeFile file(shown, target);
  body(file.fd());
  file.Commit();
}

// Writes a text file atomically.
void WriteTextFile(const std::string& path, const std::string& text);

// True when both paths name the same file (existing or not), through
// symbolic links, hard links and "..".
bool SameFile(const std::string& a, const std::string& b);

// Removes the temporary files being written when a signal ends the process
// (any it can catch whose action is the default: SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, ..., and faults), then dies of the signal as it would have.
// SIGPIPE is ignored: a write to a closed pipe fails instead.
void InstallInterruptCleanup();

// Reads a small file that anyone with access to a shared folder may have put
// there: opened without blocking and, unless `follow`, without following a
// symbolic link; only a regular file of at most `limit` bytes is read. False
// when it is not read: `why` is empty when there is no such file, else says
// why it was not read.
bool ReadSmallFile(const std::string& path, std::size_t limit, bool follow, std::string& text,
                   std::string& why);

}  // namespace qb::media
