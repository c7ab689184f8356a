// What OpenImageIO and the codecs under it say, made into one line of an
// error message: the library's per-thread error text, and whatever codecs
// print straight to stderr while a file is read or encoded.
#pragma once

#include <mutex>
#include <string>

namespace qb::media {

// Held while stderr is caught around image reads and writes (one thread at a
// time); hold it to print to stderr from another thread.
std::recursive_mutex& StderrLock();

// One line of at most a few hundred characters: library messages may span
// several lines and repeat themselves.
std::string OneLine(std::string text);

// "a; b", leaving out an empty part or one already said.
std::string Join(const std::string& a, const std::string& b);

// OpenImageIO's global error text as one line, fetched (so cleared): the
// library keeps errors per thread and complains at exit about any left.
std::string GlobalError();

// Codecs (libpng, libtiff, libjpeg) may print straight to stderr. While an
// image is read or encoded, stderr goes to an anonymous file instead, so what
// they say becomes part of the one line that reports the failure.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture() { Release(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Restores stderr; returns what was printed meanwhile, as one line.
  std::string Release();

 private:
  std::unique_lock<std::recursive_mutex> lock_;
  int file_ = -1;
  int saved_ = -1;
};

}  // namespace qb::media
