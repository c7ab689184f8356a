// Sets QUENVALE_THREADS for the frames rendered in a scope and restores the
// process's previous value after it.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "render/frame_chunks.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace qb::test {

class ThreadSetting {
 public:
  explicit ThreadSetting(const char* value) {
    if (const char* old = std::getenv(kThreadsEnvironmentVariable)) saved_ = old;
    Set(value);
  }
  ~ThreadSetting() { Set(saved_ ? saved_->c_str() : nullptr); }
  ThreadSetting(const ThreadSetting&) = delete;
  ThreadSetting& operator=(const ThreadSetting&) = delete;

 private:
  // null unsets the variable.
  static void Set(const char* value) {
#if defined(_WIN32)
    SetEnvironmentVariableA(kThreadsEnvironmentVariable, value);
    _putenv_s(kThreadsEnvironmentVariable, value != nullptr ? value : "");
#else
    if (value != nullptr) {
      setenv(kThreadsEnvironmentVariable, value, 1);
    } else {
      unsetenv(kThreadsEnvironmentVariable);
    }
#endif
  }

  std::optional<std::string> saved_;
};

}  // namespace qb::test
