#include "media/library_messages.h"

#include <OpenImageIO/imageio.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

namespace qb::media {

std::recursive_mutex& StderrLock() {
  static std::recursive_mutex lock;
  return lock;
}

std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  std::string out;
  for (char c : text) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  constexpr std::size_t kMax = 300;
  if (out.size() > kMax) out = out.substr(0, kMax) + "...";
  return out;
}

std::string Join(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty() || a.find(b) != std::string::npos) return a;
  return a + "; " + b;
}

std::string GlobalError() {
  return OneLine(OIIO::geterror());
}

StderrCapture::StderrCapture() : lock_(StderrLock()) {
  std::fflush(stderr);
  file_ = ::memfd_create("quenvale-stderr", MFD_CLOEXEC);
  if (file_ < 0) return;
  saved_ = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
  if (saved_ < 0 || ::dup2(file_, 2) < 0) {
    if (saved_ >= 0) ::close(saved_);
    ::close(file_);
    file_ = saved_ = -1;
  }
}

std::string StderrCapture::Release() {
  if (file_ < 0) {
    if (lock_.owns_lock()) lock_.unlock();
    return {};
  }
  std::fflush(stderr);
  ::dup2(saved_, 2);
  ::close(saved_);
  std::string text(4096, '\0');
  const ssize_t n = ::pread(file_, text.data(), text.size(), 0);
  ::close(file_);
  file_ = saved_ = -1;
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  lock_.unlock();
  return OneLine(text);
}

}  // namespace qb::media
