// The farm's failures, in the classes of the files and words they concern;
// each text starts with "farm: ".
#pragma once

#include <stdexcept>
#include <string>

#include "media/errors.h"

namespace qb::farm {

[[noreturn]] inline void ThrowUsage(const std::string& why) {
  throw media::UsageError("farm: " + why);
}
[[noreturn]] inline void ThrowFailed(const std::string& why) {
  throw media::InputOutputError("farm: " + why);
}

// The renderer, run for a plan, failed: its own one line and exit code,
// which say what kind of failure it was.
struct RendererFailed : std::runtime_error {
  RendererFailed(const std::string& line, int code) : std::runtime_error(line), exit_code(code) {}
  int exit_code;
};

}  // namespace qb::farm
