// The built effect module behind the stand-in host, loaded once per fuzzing
// process: QB_MODULE names it, else the module built alongside the target.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>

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

}  // namespace qb::fuzz
