// The built effect module behind the stand-in host, loaded once per fuzzing
// process: QB_MODULE names it, else the module built alongside the target.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "standin/host.h"

namespace qb::fuzz {

inline const standin::Host& FuzzHost() {
  static const auto* host = [] {
    const char* path = std::getenv("QB_MODULE");
    if (path == nullptr || *path == '\0') path = QB_FUZZ_MODULE;
    const auto* module = new standin::Module(path);  // stays loaded: workers outlive calls
    auto* h = new standin::Host(*module);
    h->Params();
    return h;
  }();
  return *host;
}

// A broken contract: report it and die, so that the fuzzer keeps the input.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "contract broken: %s\n", what);
  std::abort();
}

// A folder of this process's own for the files a target hands to readers
// that take only paths: made afresh in the temporary folder (never a name
// another user could have laid down first) and removed, with what it holds,
// when the run ends.
class ScratchFolder {
 public:
  ScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string name =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/qb-fuzz-XXXXXX";
    if (mkdtemp(name.data()) == nullptr) Fail("cannot make a scratch folder");
    path_ = name;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // `name` inside the folder.
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline const ScratchFolder& Scratch() {
  static const ScratchFolder folder;
  return folder;
}

}  // namespace qb::fuzz
